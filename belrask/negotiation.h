// The options a read request asks for (block size, transfer size, window size) and what the
// server's option acknowledgement grants of them. No I/O.
#ifndef NEGOTIATION_H
#define NEGOTIATION_H

#include <cstddef>
#include <string>

struct optionRequest {
  int blockSize = 0;          // blksize asked for; 0 when not asked
  bool transferSize = false;  // tsize asked for
  int windowSize = 0;         // windowsize asked for; 0 when not asked
};

// Whether the request asks for any option, so that an acknowledgement may come first.
bool asksForOptions(optionRequest asked);

// What the read request carries after its mode: "blksize" and its decimal value, then
// "tsize" and "0", then "windowsize" and its decimal value, each ended by a zero byte, as
// asked; empty when nothing is asked.
std::string requestOptions(optionRequest asked);

struct optionGrant {
  bool valid;
  int blockSize;        // the block size from now on: the acknowledged one, else 512
  long long announced;  // the transfer size the server announced, or -1
  int windowSize;       // the window acknowledged, or 0: then one block at a time
};

// Reads an option acknowledgement: the whole datagram, opcode included. It is invalid when
// it names no option, an option not asked for or one twice, when a name or value lacks its
// zero byte, or when blksize is not digits between 8 and the size asked for, tsize not
// digits that fit 63 bits, or windowsize not digits between 1 and the window asked for.
// Names are compared without regard to case.
optionGrant readOptionAck(const unsigned char *datagram, std::size_t length, optionRequest asked);

#endif
