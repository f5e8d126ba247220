// The window rules over any sequence of block numbers and stalls, for any window: the
// counted blocks are 1, 2, 3, ... (after 65535 comes 0); a window's last block is
// acknowledged when the window is full, counted from the last acknowledgement of any
// kind; a recovery comes at most once until a block is counted or the window stalls, and
// never more than the bound in a row; a transfer ends only on a block outside the last
// window and the next, or past the bounds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "window.h"

namespace {

[[noreturn]] void fail(const char *what, std::size_t at) {
  (void)std::fprintf(stderr, "judgeWindowBlock at event %zu: %s\n", at, what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  windowState state;
  state.size = 1 + (data[0] << 8 | data[1]) % 65535;
  if (data[0] & 0x80) state.size = 1 + data[1] % 16;  // mostly small windows
  unsigned long long count = 0;                       // blocks counted
  int sinceAck = 0;                                   // counted since the last acknowledgement
  int recoveries = 0;                                 // in a row
  bool askedAgain = false;  // a recovery since the last block counted or stall
  for (std::size_t i = 2; i + 1 < size; i += 2) {
    const auto next = static_cast<uint16_t>((count + 1) % 65536);
    if (data[i] == 0xff) {
      const windowStep step = windowStalled(&state);
      if (step == tooManyRecoveries) {
        if (recoveries < recoveryBound) fail("gave up on a stall too soon", i / 2);
        return 0;
      }
      if (step != ackInOrder) fail("a stall is answered with the last block in order", i / 2);
      ++recoveries;
      sinceAck = 0;
      askedAgain = true;
      continue;
    }
    const int offset = static_cast<int>(data[i]) - 128;
    const auto number =
        static_cast<uint16_t>(data[i + 1] & 1 ? next + offset : data[i] << 8 | data[i + 1]);
    const unsigned ahead = static_cast<uint16_t>(number - next);
    const unsigned behind = static_cast<uint16_t>(next - number);
    const auto lastWindow = static_cast<unsigned>(std::min<unsigned long long>(count, state.size));
    const bool inReach =
        ahead < static_cast<unsigned>(state.size) || (behind >= 1 && behind <= lastWindow);
    const windowStep step = judgeWindowBlock(&state, number);
    if (step == countInWindow || step == countAndAck) {
      if (number != next) fail("counted the wrong block", i / 2);
      ++count;
      recoveries = 0;
      askedAgain = false;
      const bool full = ++sinceAck == state.size;
      if (full) sinceAck = 0;
      if ((step == countAndAck) != full) fail("acknowledged other than a full window", i / 2);
    } else if (number == next) {
      fail("did not count the next block", i / 2);
    } else if (step == wrongWindowBlock) {
      if (inReach) fail("ended on a block of the last window or the next", i / 2);
      return 0;
    } else if (!inReach) {
      fail("took a block outside the last window and the next", i / 2);
    } else if (step == ackInOrder) {
      if (askedAgain) fail("recovered twice without a block or stall between", i / 2);
      ++recoveries;
      sinceAck = 0;
      askedAgain = true;
    } else if (step == tooManyRecoveries) {
      return 0;
    }
    if (recoveries > recoveryBound) fail("more recoveries in a row than the bound", i / 2);
    if (state.expected != static_cast<uint16_t>((count + 1) % 65536))
      fail("the expected block", i / 2);
  }
  return 0;
}
