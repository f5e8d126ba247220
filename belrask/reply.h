// What one datagram from a TFTP server means for a read transfer. No I/O.
#ifndef REPLY_H
#define REPLY_H

#include <cstddef>
#include <cstdint>
#include <string>

// A receive buffer: 4 header bytes and a block of at most 512 data bytes.
const std::size_t replyBufferSize = 516;

struct replyVerdict {
  enum kindType {
    moreData,     // acknowledge block; a full block, so more follows
    lastData,     // acknowledge block; the file is complete
    serverError,  // anything but data: WARNING with text
    noReply       // nothing usable came: CRITICAL with text
  };
  kindType kind;
  uint16_t block;
  std::string text;
};

// The status-line text for a non-data reply: the error code as the
// character '0' + code, ": ", the message up to its first zero byte; any
// byte of these outside printable ASCII, and '|', shows as '?'.
std::string errorText(const unsigned char *datagram, std::size_t length);

// Judges the datagram's bytes; a failed receive is passed as length 0. A data block of
// blockSize bytes or more is a full one. Data is told by the opcode's low byte alone, or,
// with wholeOpcode (a strict transfer), by both of its bytes.
replyVerdict judgeReply(const unsigned char *datagram, std::size_t length,
                        std::size_t blockSize = 512, bool wholeOpcode = false);

// Whether the datagram's opcode is 6, an option acknowledgement, in both of its bytes.
bool isOptionAck(const unsigned char *datagram, std::size_t length);

#endif
