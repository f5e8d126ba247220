/*
 * Checks that writeState and readState undo each other on well-formed input, and that readState
 * returns false for text that strays from the format. A text is a version line, a disk line and
 * then zero or more counter lines. The round trips compare written text, which checks all the
 * written fields at once.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "statefile.h"

namespace {

const char *const good =
    "vintrel-state 1\ndisk wwn_5000c500a1b2c3d4\nreallocated 8 1700000000 grew\n"
    "uncorrectable 0 1700000000 grew\n";

}  // namespace

TEST(readState, readsWhatWriteStateWrote) {
  diskState state;
  ASSERT_TRUE(readState(good, &state));
  EXPECT_EQ(state.identity, "wwn_5000c500a1b2c3d4");
  ASSERT_EQ(state.counters.size(), 2U);
  EXPECT_EQ(state.counters[0].name, "reallocated");
  EXPECT_EQ(state.counters[0].value, 8U);
  EXPECT_EQ(state.counters[0].since, 1700000000);
  EXPECT_TRUE(state.counters[0].grew);
  EXPECT_EQ(writeState(state), std::string(good));

  // The figures sit at the ends of their ranges: 18446744073709551615 is 2^64-1 and
  // 2305843009213693951 is 2^61-1. One more of either is refused in the next test.
  const diskState every = {"M_S",
                           {{"media_errors", 18446744073709551615ULL, 0, false},
                            {"grown_defects", 0, 2305843009213693951LL, true},
                            {"reallocated", 1, 5, true},
                            {"uncorrectable", 2, 6, false}}};
  diskState back;
  ASSERT_TRUE(readState(writeState(every), &back));
  EXPECT_EQ(writeState(back), writeState(every));
  // back still holds four counters here, so the empty list also shows that readState drops old
  // counters instead of adding to them.
  EXPECT_TRUE(readState("vintrel-state 1\ndisk x\n", &back));
  EXPECT_TRUE(back.counters.empty());
}

TEST(readState, refusesAnythingNotInTheFormat) {
  const std::vector<std::string> bad = {
      "",
      "vintrel-state 1\n",
      "vintrel-state 2\ndisk x\n",
      "vintrel-state 1\ndisk x",
      "vintrel-state 1\ndisk \n",
      "vintrel-state 1\ndisk a b\n",
      "vintrel-state 1\ndisk ../x\n",
      "vintrel-state 1\ndisk " + std::string(256, 'x') + "\n",
      "vintrel-state 1\r\ndisk x\n",
      "vintrel-state 1\ndisk x\n\n",
      "vintrel-state 1\ndisk x\npending 0 1 grew\n",
      "vintrel-state 1\ndisk x\nreallocated 1 1 grew\nreallocated 1 1 grew\n",
      "vintrel-state 1\ndisk x\nreallocated 1 1\n",
      "vintrel-state 1\ndisk x\nreallocated 1 1 grew \n",
      "vintrel-state 1\ndisk x\nreallocated  1 1 grew\n",
      "vintrel-state 1\ndisk x\nreallocated 01 1 grew\n",
      "vintrel-state 1\ndisk x\nreallocated -1 1 grew\n",
      "vintrel-state 1\ndisk x\nreallocated 18446744073709551616 1 grew\n",
      "vintrel-state 1\ndisk x\nreallocated 1 2305843009213693952 grew\n",
      "vintrel-state 1\ndisk x\nreallocated 1 -1 grew\n",
      "vintrel-state 1\ndisk x\nreallocated 1 1 rose\n",
      std::string("vintrel-state 1\ndisk x\0\n", 23),
      std::string(good) + std::string(4096, '#'),
  };
  for (const std::string &text : bad) {
    diskState state;
    // The message is cut to 200 characters because the last text is over 4096 bytes long.
    EXPECT_FALSE(readState(text, &state)) << text.substr(0, 200);
  }
  // An identity of 255 characters is still accepted, while 256 is refused above. The largest value
  // and time must be readable together with it.
  const diskState longest = {std::string(255, 'x'),
                             {{"reallocated", 18446744073709551615ULL, 2305843009213693951LL, true},
                              {"uncorrectable", 1, 1, false}}};
  diskState state;
  EXPECT_TRUE(readState(writeState(longest), &state));
}
