/*
 * Decides from plain numbers whether a strict transfer may go on, keeping no state between calls.
 */
#include "strict.h"

blockStep judgeBlock(uint16_t number, uint16_t expected, bool counted) {
  if (number == expected) return countBlock;
  // The subtraction is done in int, so the cast is what makes the wrap work: with 0 expected, -1
  // becomes 65535.
  if (counted && number == static_cast<uint16_t>(expected - 1)) return blockAgain;
  return wrongBlock;
}

std::string sizeExceeded(const std::string &name, unsigned long long bytes, long long size,
                         long long announced) {
  // Reaching a limit is allowed: 512 bytes pass a limit of 512.
  const auto past = [&](long long limit) {
    return limit >= 0 && bytes > static_cast<unsigned long long>(limit);
  };
  if (past(size))
    return name + " is more than " + std::to_string(size) + " bytes, expected " +
           std::to_string(size);
  if (past(announced))
    return name + " is more than " + std::to_string(announced) + " bytes, server announced " +
           std::to_string(announced);
  return "";
}
