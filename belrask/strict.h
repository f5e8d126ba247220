// The rules of a strict transfer, which any of -w, -c, -s, -b, -T and -S asks for: block
// numbers in order, and an end as soon as a full block shows the file too long. No I/O.
#ifndef STRICT_H
#define STRICT_H

#include <cstdint>
#include <string>

enum blockStep {
  countBlock,  // the expected block: counted and acknowledged
  blockAgain,  // the block before it, sent again: acknowledged again, not counted
  wrongBlock   // any other: the transfer ends
};

// What a data block numbered number means when block expected is due and counted says
// whether any block was counted yet. Block numbers wrap from 65535 to 0.
blockStep judgeBlock(uint16_t number, uint16_t expected, bool counted);

// Once a full block has taken the file to bytes: the text that ends the transfer because
// it is longer than size (-s) or than the size the server announced, size first; empty
// while it may go on. A limit that was not given is -1. name is shown as it is.
std::string sizeExceeded(const std::string &name, unsigned long long bytes, long long size,
                         long long announced);

#endif
