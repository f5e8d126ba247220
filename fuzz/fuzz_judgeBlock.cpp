// The strict block rule over any sequence of block numbers: the counted blocks are 1, 2,
// 3, ... (after 65535 comes 0), a block sent again is always the one counted last, and
// anything else ends the transfer; nothing is "again" before a block was counted.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "strict.h"

namespace {

[[noreturn]] void fail(const char *what, std::size_t at) {
  (void)std::fprintf(stderr, "judgeBlock at number %zu: %s\n", at, what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  uint16_t expected = 1;
  bool counted = false;
  unsigned long long count = 0;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    // Mostly a number near the expected one, so long runs come about.
    const int offset = static_cast<int>(data[i]) - 128;
    const auto number =
        static_cast<uint16_t>(data[i + 1] & 1 ? expected + offset : data[i] << 8 | data[i + 1]);
    const blockStep step = judgeBlock(number, expected, counted);
    const bool isNext = number == static_cast<uint16_t>((count + 1) % 65536);
    const bool isLast = count > 0 && number == static_cast<uint16_t>(count % 65536);
    if ((step == countBlock) != isNext) fail("counted the wrong block", i / 2);
    if ((step == blockAgain) != (isLast && !isNext)) fail("again, or not again", i / 2);
    if (step == wrongBlock) return 0;
    if (step == countBlock) {
      ++count;
      ++expected;
      counted = true;
    }
  }
  return 0;
}
