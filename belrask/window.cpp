#include "window.h"

#include <algorithm>

namespace {

windowStep recover(windowState *state) {
  if (++state->recoveries > recoveryBound) return tooManyRecoveries;
  state->sinceAck = 0;
  state->resent = true;
  return ackInOrder;
}

windowStep drop(windowState *state) {
  // After each recovery at most a window of stale blocks and a window sent again
  // may come in before the expected one.
  if (++state->dropped > 2 * state->size * (recoveryBound + 1)) return tooManyRecoveries;
  return dropBlock;
}

}  // namespace

windowStep judgeWindowBlock(windowState *state, uint16_t number) {
  const unsigned ahead = static_cast<uint16_t>(number - state->expected);
  const unsigned behind = static_cast<uint16_t>(state->expected - number);
  const auto lastWindow =
      static_cast<unsigned>(std::min<unsigned long long>(state->counted, state->size));
  if (ahead == 0) {
    ++state->expected;
    ++state->counted;
    state->resent = false;
    state->recoveries = 0;
    state->dropped = 0;
    if (++state->sinceAck < state->size) return countInWindow;
    state->sinceAck = 0;
    return countAndAck;
  }
  const bool lastInOrder = behind == 1 && lastWindow > 0;
  const bool lost = ahead < static_cast<unsigned>(state->size);
  if (!lastInOrder && !lost && behind > lastWindow) return wrongWindowBlock;
  // Once the last block in order was acknowledged to recover, the server has what it needs
  // to send the expected one; answering more would only make it start over more often.
  if ((lastInOrder || lost) && !state->resent) return recover(state);
  return drop(state);
}

windowStep windowStalled(windowState *state) { return recover(state); }
