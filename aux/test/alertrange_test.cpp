/*
 * Checks readAlertRange and inAlert together: a threshold text is read into a range, and the range
 * is then asked about single values. The first test walks a table of accepted forms, the second a
 * list of texts that must be refused with the caller's range left as it was.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alertrange.h"

namespace {

// For each text: the values just inside and outside its bounds, with whether each alerts.
struct rangeCase {
  const char *text;
  std::vector<std::pair<double, bool>> values;
};

}  // namespace

TEST(readAlertRange, eachFormAlertsWhereItSays) {
  // Both bounds belong to the range, and a lone number runs from 0: "10" alerts at -1 and 10.5 but
  // not at 0 or 10. A leading @ turns the answer round, so "@10" alerts at 0 and 10.
  const std::vector<rangeCase> cases = {
      {"10", {{-1, true}, {0, false}, {10, false}, {10.5, true}}},
      {"0", {{0, false}, {1, true}, {-0.1, true}}},
      {"10:", {{9.99, true}, {10, false}, {1e12, false}}},
      {"~:10", {{-1e12, false}, {10, false}, {11, true}}},
      {"5:10", {{4, true}, {5, false}, {10, false}, {11, true}}},
      {"@5:10", {{4, false}, {5, true}, {10, true}, {11, false}}},
      {"@10", {{-1, false}, {0, true}, {10, true}, {11, false}}},
      {"-20:-5", {{-21, true}, {-20, false}, {-5, false}, {-4, true}}},
      {"-5.5:2.25", {{-5.6, true}, {-5.5, false}, {2.25, false}, {2.26, true}}},
      {"@~:0", {{-1, true}, {0, true}, {0.1, false}}},
      {"~:", {{-1e300, false}, {1e300, false}}},
      {"@-3:", {{-4, false}, {-3, true}, {1e9, true}}},
      {"7:7", {{7, false}, {6.9, true}, {7.1, true}}},
      {"4294967295", {{4294967295.0, false}, {4294967296.0, true}}},
      {"007:010", {{6, true}, {7, false}, {10, false}}},
  };
  for (const rangeCase &c : cases) {
    alertRange range;
    // A refused text ends the test here, before inAlert is asked about a range that was not read.
    ASSERT_TRUE(readAlertRange(c.text, &range)) << c.text;
    for (const auto &value : c.values)
      EXPECT_EQ(inAlert(range, value.first), value.second) << c.text << " at " << value.first;
  }
}

TEST(readAlertRange, refusesAnythingElseAndKeepsTheRange) {
  const char *texts[] = {"",    "@",   ":",   "@:",    "~",   "~10", "10:5",  "@10:5", "-1", "+1",
                         "1e3", ".5",  "1.",  "1.2.3", " 1",  "1 ",  "1:2:3", "@@1",   "1@", "0x10",
                         "inf", "nan", "10%", "a",     "1,2", "~:~", "5:~",   "--1",   "-",  "1:-"};
  for (const char *text : texts) {
    alertRange range;
    // Marks to find again afterwards: a reader that stored a bound before it met the error would
    // change them.
    range.low = 42;
    range.inside = true;
    EXPECT_FALSE(readAlertRange(text, &range)) << '"' << text << '"';
    EXPECT_EQ(range.low, 42);
    EXPECT_TRUE(range.inside);
  }
  alertRange range;
  EXPECT_FALSE(readAlertRange(std::string(400, '9'), &range)) << "a bound beyond a double";
}
