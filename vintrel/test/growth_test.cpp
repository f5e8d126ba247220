/*
 * Checks how judgeGrowth turns a counter's last history, its present value, the time and a number
 * of days into the history to keep and a verdict on whether the counter is quiet. The first test
 * runs a table of cases with a limit of 7 days, and the second moves the limit itself. Time is a
 * fixed number, so the expected since values are exact.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "growth.h"

namespace {

const long long day = secondsPerDay;
const long long now = 1800000000;

// The name is the same throughout, and the comparisons below leave it out.
std::optional<counterHistory> was(unsigned long long value, long long since, bool grew = true) {
  return counterHistory{"reallocated", value, since, grew};
}

struct growthCase {
  const char *what;
  std::optional<counterHistory> last;
  std::optional<unsigned long long> value;
  std::optional<counterHistory> history;
  bool quiet;
};

}  // namespace

// An unchanged counter turns quiet at exactly 7 days; one second less is too early. A fall is
// quiet at once, unless it ends at zero, which is not quiet at any age. A missing value keeps the
// history but is not quiet.
TEST(judgeGrowth, judgesACounterOnlyWhileItGrows) {
  const std::vector<growthCase> cases = {
      {"first sight above zero", std::nullopt, 8, was(8, now), false},
      {"first sight at zero", std::nullopt, 0, was(0, now), false},
      {"unchanged within days", was(8, now - 7 * day + 1), 8, was(8, now - 7 * day + 1), false},
      {"unchanged for days", was(8, now - 7 * day), 8, was(8, now - 7 * day), true},
      {"unchanged for years", was(8, 0), 8, was(8, 0), true},
      {"zero for years", was(0, 0), 0, was(0, 0), false},
      {"grown after years", was(8, 0), 9, was(9, now), false},
      {"grown from zero", was(0, 0), 1, was(1, now), false},
      {"went down", was(8, now - day), 5, was(5, now, false), true},
      {"went down to zero", was(8, now - day), 0, was(0, now, false), false},
      {"down, then unchanged", was(5, now - day, false), 5, was(5, now - day, false), true},
      {"down, then grown", was(5, now - day, false), 6, was(6, now), false},
      {"missing keeps history", was(8, now - day), std::nullopt, was(8, now - day), false},
      {"missing, quiet history", was(8, 0), std::nullopt, was(8, 0), false},
      {"missing on first sight", std::nullopt, std::nullopt, std::nullopt, false},
      {"grew in the future", was(8, now + day), 8, was(8, now + day), false},
  };
  for (const growthCase &c : cases) {
    const growth result = judgeGrowth(c.last, c.value, now, 7);
    EXPECT_EQ(result.quiet, c.quiet) << c.what;
    // An assertion that ends the test, because the lines below dereference result.history, which
    // must not be empty there.
    ASSERT_EQ(result.history.has_value(), c.history.has_value()) << c.what;
    if (!c.history) continue;
    EXPECT_EQ(result.history->value, c.history->value) << c.what;
    EXPECT_EQ(result.history->since, c.history->since) << c.what;
    EXPECT_EQ(result.history->grew, c.history->grew) << c.what;
  }
}

TEST(judgeGrowth, countsDaysAsGiven) {
  // The limit is inclusive at both ends of the range tried: 3649 days are too few for 3650, and
  // one day less a second is too little for 1.
  EXPECT_FALSE(judgeGrowth(was(8, now - 3649 * day), 8, now, 3650).quiet);
  EXPECT_TRUE(judgeGrowth(was(8, now - 3650 * day), 8, now, 3650).quiet);
  EXPECT_TRUE(judgeGrowth(was(8, now - day), 8, now, 1).quiet);
  EXPECT_FALSE(judgeGrowth(was(8, now - day + 1), 8, now, 1).quiet);
}
