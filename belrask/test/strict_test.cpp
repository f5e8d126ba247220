/*
 * Tables for the two strict rules: how a block number relates to the one expected, and when a
 * growing file is too long. Both functions depend on their arguments alone, so each row stands by
 * itself and the order of rows does not matter.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "strict.h"

// The pair 0 and 1 appears with both values of counted: before any block it is wrong, after the
// wrap it is a repeat. Only the direct predecessor counts as a repeat, so 65535 with 1 expected,
// two steps back, is wrong.
TEST(judgeBlock, theExpectedCountsTheOneBeforeIsAgainAnyOtherIsWrong) {
  struct {
    uint16_t number;
    uint16_t expected;
    bool counted;
    blockStep step;
  } const cases[] = {
      {1, 1, false, countBlock},
      // Nothing came before the first block: block 0 is no copy of anything.
      {0, 1, false, wrongBlock},
      {2, 1, false, wrongBlock},
      {5, 1, false, wrongBlock},
      {2, 2, true, countBlock},
      {1, 2, true, blockAgain},
      {3, 2, true, wrongBlock},
      {0, 2, true, wrongBlock},
      // Around the wrap from 65535 to 0.
      {65535, 65535, true, countBlock},
      {65534, 65535, true, blockAgain},
      {0, 0, true, countBlock},
      {65535, 0, true, blockAgain},
      {1, 0, true, wrongBlock},
      {1, 1, true, countBlock},
      {0, 1, true, blockAgain},
      {65535, 1, true, wrongBlock},
  };
  for (const auto &c : cases)
    EXPECT_EQ(judgeBlock(c.number, c.expected, c.counted), c.step)
        << c.number << " expecting " << c.expected << (c.counted ? " after a block" : "");
}

// A limit of 0 is a real limit; only a negative one means none. With 1024 bytes against 100 and
// 1000 both are passed and the -s text wins; against 2000 and 1000 only the announced size is.
TEST(sizeExceeded, theExpectedSizeFirstThenTheAnnouncedOne) {
  struct {
    unsigned long long bytes;
    long long size;
    long long announced;
    std::string text;
  } const cases[] = {
      {512, -1, -1, ""},
      {512, 512, -1, ""},
      {512, 511, -1, "f is more than 511 bytes, expected 511"},
      {512, 0, -1, "f is more than 0 bytes, expected 0"},
      {512, -1, 512, ""},
      {512, -1, 100, "f is more than 100 bytes, server announced 100"},
      {1024, 100, 1000, "f is more than 100 bytes, expected 100"},
      {1024, 2000, 1000, "f is more than 1000 bytes, server announced 1000"},
      {5000000000ULL, 2147483647, -1, "f is more than 2147483647 bytes, expected 2147483647"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(sizeExceeded("f", c.bytes, c.size, c.announced), c.text) << c.bytes;
}
