/*
 * Plays scripts of arriving block numbers and stalls against the window rules and compares the
 * steps they give. A windowState carries everything from one event to the next, so a case is a
 * starting state, a script and a string with one letter for each step. Further tests check the
 * bound on dropped blocks and the fields of the state itself.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "window.h"

namespace {

// No block number can be negative, which is why scripts hold int and a number is narrowed to 16
// bits only when it is judged.
const int stall = -1;  // in a script: nothing came for a while

// Plays a script of block numbers and stalls and shows each step as a letter: c counted,
// A counted and acknowledged, r the last block in order acknowledged, d dropped, W a wrong
// block, X too many recoveries. A script ends at W or X.
std::string play(windowState state, const std::vector<int> &script) {
  std::string steps;
  for (const int event : script) {
    const windowStep step = event == stall ? windowStalled(&state)
                                           : judgeWindowBlock(&state, static_cast<uint16_t>(event));
    // The step's numeric value picks the letter, so the letters must stand in the order of
    // windowStep's enumerators; a new or moved one needs a change here.
    steps += "cArdWX"[step];
    if (step == wrongWindowBlock || step == tooManyRecoveries) break;
  }
  return steps;
}

windowState window(int size, uint16_t expected = 1, unsigned long long counted = 0) {
  windowState state;
  // The other fields keep their initial values. A large counted starts a case in mid-transfer,
  // where blocks from before a wrap can have been seen; with 0 counted, nothing lies behind block
  // 1.
  state.size = size;
  state.expected = expected;
  state.counted = counted;
  return state;
}

std::vector<int> repeated(std::vector<int> script, const std::vector<int> &part, int times) {
  for (int i = 0; i < times; ++i) script.insert(script.end(), part.begin(), part.end());
  return script;
}

}  // namespace

TEST(judgeWindowBlock, whatEachBlockAndStallMeans) {
  // In the case of a block lost inside a window, 1 is counted, 3 is ahead and has block 1
  // acknowledged again, and 4 is dropped because that answer is already out. The window starts
  // anew from there, so 2, 3 and 4 are counted and 5, the fourth, is acknowledged. With a window
  // of 4, a block up to 3 ahead of the expected one is tolerated and 4 ahead is wrong; behind it,
  // 4 is tolerated and 5 is wrong.
  struct {
    const char *what;
    windowState state;
    std::vector<int> script;
    std::string steps;
  } const cases[] = {
      {"exact windows", window(4), {1, 2, 3, 4, 5, 6, 7, 8, 9}, "cccAcccAc"},
      {"a window of one is lock-step", window(1), {1, 2, 2, 3}, "AArA"},
      {"a window of one: again after a stall", window(1), {1, 1, stall, 1, 2}, "ArrdA"},
      {"a window of one has no block ahead", window(1), {1, 3}, "AW"},
      {"a block lost inside a window", window(4), {1, 3, 4, 2, 3, 4, 5}, "crdcccA"},
      {"a window that stops short", window(4), {1, 2, 3, stall, 4, 5, 6, 7}, "cccrcccA"},
      {"the first block lost", window(4), {2, 3, 1, 2}, "rdcc"},
      {"nothing of the first window", window(4), {stall, 1, 2, 3, 4}, "rcccA"},
      {"reordered blocks", window(4), {1, 3, 2, 4, 2, 3, 4, 5}, "crcrdccc"},
      {"a window sent again: its last block acknowledged again",
       window(4),
       {1, 2, 3, 4, 1, 2, 3, 4, 5},
       "cccAdddrc"},
      {"the last one sent again, answered once", window(4), {1, 2, 3, 4, 4, 4, 5}, "cccArdc"},
      {"a window the server shrinks",
       window(4),
       {1, 2, stall, 3, 4, stall, 5, 6, 7, 8},
       "ccrccrcccA"},
      {"a block a whole window ahead", window(4), {1, 2, 6, 7}, "ccrW"},
      {"further back than the last window", window(4), {1, 2, 3, 4, 5, 6, 1}, "cccAccW"},
      {"nothing before block 1", window(4), {0}, "W"},
      {"nothing before block 1, far", window(4), {65535}, "W"},
      {"only as far back as blocks were counted", window(4), {1, 2, 0}, "ccW"},
      {"numbers wrap from 65535 to 0", window(4, 65534, 100000), {65534, 65535, 0, 1, 2}, "cccAc"},
      {"behind across the wrap", window(4, 1, 100000), {0, 65535, 65533, 65532}, "rddW"},
      {"ahead across the wrap", window(4, 65535, 100000), {1, 65535}, "rc"},
      {"eight recoveries in a row, then no more", window(4), repeated({1}, {stall}, 9),
       "crrrrrrrrX"},
      {"a block counted makes a fresh start", window(4),
       repeated(repeated({1}, {stall}, 8), {2, stall, stall}, 1), "crrrrrrrrcrr"},
      {"a lost block that never comes", window(4), repeated({1}, {3, 4, stall}, 8),
       "crdrddrddrddrddrddrddrddX"},
      {"the last one sent again after each stall", window(4), repeated({1, 2, 3, 4}, {4, stall}, 5),
       "cccArrdrdrdrdr"},
  };
  for (const auto &c : cases) EXPECT_EQ(play(c.state, c.script), c.steps) << c.what;
}

TEST(judgeWindowBlock, blocksDroppedWithoutEndAreBoundedToo) {
  // After one recovery, block 3 again and again: each is dropped, up to twice a window
  // for each recovery the bound allows.
  const std::string steps = play(window(2), repeated({1, 3}, {3}, 100));
  // The drops add up over the recoveries allowed and one more. With eight recoveries, as the table
  // above shows, that is 2 * 2 * 9 = 36 blocks dropped, and the next one ends the transfer.
  EXPECT_EQ(steps, "cr" + std::string(std::size_t{2} * 2 * (recoveryBound + 1), 'd') + "X");
}

TEST(judgeWindowBlock, theStateItLeaves) {
  windowState state = window(3);
  // Block 3 fills the window and is acknowledged, which sets sinceAck back to 0; block 4 makes it
  // 1.
  for (int number : {1, 2, 3, 4}) judgeWindowBlock(&state, static_cast<uint16_t>(number));
  EXPECT_EQ(state.expected, 5);
  EXPECT_EQ(state.counted, 4U);
  EXPECT_EQ(state.sinceAck, 1);
  // Block 5 is due, so 7 is two ahead and within the window of 3: block 4 is acknowledged again.
  // resent then keeps block 6 from drawing a second answer.
  EXPECT_EQ(judgeWindowBlock(&state, 7), ackInOrder);
  EXPECT_EQ(state.sinceAck, 0);
  EXPECT_TRUE(state.resent);
  EXPECT_EQ(state.recoveries, 1);
  EXPECT_EQ(judgeWindowBlock(&state, 6), dropBlock);
  EXPECT_EQ(state.dropped, 1);
  // The block that was due ends the recovery: counting it clears resent, recoveries and dropped
  // together, so the bounds apply to one stretch without progress and not to the whole transfer.
  EXPECT_EQ(judgeWindowBlock(&state, 5), countInWindow);
  EXPECT_FALSE(state.resent);
  EXPECT_EQ(state.recoveries, 0);
  EXPECT_EQ(state.dropped, 0);
  EXPECT_EQ(state.expected, 6);
}
