/*
 * Tests how parseRange turns a threshold text and a total into a pair of int bounds, and which of
 * two exceptions it throws otherwise. Accepted texts are compared bound by bound. Refused ones are
 * split by error: rangeException for a bad shape, reversed bounds or a result beyond int,
 * integerConversionException for a bound that is not a readable int.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "aux.h"
#include "range.h"

const char *servicename = "TEST";

namespace {

// One message serves malformed texts, reversed bounds and overflow alike, so the tests cannot tell
// these apart by what().
const char *const unsatisfiable = "Wrong range format or maximum and minimum are unsatisfiable";

struct accepted {
  std::string text;
  int total;
  int min, max;
};

struct refused {
  std::string text;
  int total;
};

// Catches both exception types so that the wrong one is reported with the text that caused it. The
// failures are not fatal, and the remaining rows still run.
void expectRangeException(const refused &c) {
  try {
    thresholdRange r = parseRange(c.text.c_str(), c.total);
    ADD_FAILURE() << '"' << c.text << "\" gave (" << r.min << ", " << r.max << ")";
  } catch (const rangeException &e) {
    EXPECT_STREQ(e.what(), unsatisfiable) << c.text;
  } catch (const integerConversionException &) {
    ADD_FAILURE() << '"' << c.text << "\" gave the conversion error";
  }
}

}  // namespace

TEST(rangeParse, givesTheBoundsOfEveryForm) {
  // A lone number is the upper bound, with -1 below it. A leading @ moves the written bounds
  // outward by one, so "@5:5" gives 4 and 6, while the implied -1 stays. A text counts as a
  // percentage only if it ends in '%': "5%0" is 5, but "~:20%x%" is 20% of 1000, or 200.
  const std::vector<accepted> cases = {
      {"500", 1000, -1, 500},
      {"500", 7, -1, 500},
      {"0", 1000, -1, 0},
      {"10%", 1000, -1, 100},
      {"29%", 100, -1, 28},
      {"50%", 3, -1, 1},
      {"@500", 1000, -1, 501},
      {"@10%", 1000, -1, 101},
      {"@0", 1000, -1, 1},
      {"@-1", 1000, -1, 0},
      {"100:500", 1000, 100, 500},
      {"0:500", 1000, 0, 500},
      {"10%:50%", 1000, 100, 500},
      {"10%:500", 1000, 100, 500},
      {"100:50%", 1000, 100, 500},
      {"5:5", 1000, 5, 5},
      {"@5:5", 1000, 4, 6},
      {"@10%:20%", 1000, 99, 201},
      {"~:300", 1000, -1, 300},
      {"~:30%", 1000, -1, 300},
      {"~:-5", 1000, -1, -5},
      {"150%", 1000, -1, 1500},
      {"-10%:10%", 1000, -100, 100},
      {"10%", 0, -1, 0},
      {" 7", 1000, -1, 7},
      {"12abc", 1000, -1, 12},
      {"~:1:2", 1000, -1, 1},
      {"5%0", 1000, -1, 5},
      {"~:20%x%", 1000, -1, 200},
      {"2147483647", 1, -1, INT_MAX},
      {"-2147483648:0", 1, INT_MIN, 0},
      {"100%", INT_MAX, -1, INT_MAX},
      {"-100%:0", INT_MAX, -INT_MAX, 0},
      {"@-2147483647:2147483646", 1, INT_MIN, INT_MAX},
  };
  for (const accepted &c : cases) {
    thresholdRange r = parseRange(c.text.c_str(), c.total);
    EXPECT_EQ(r.min, c.min) << '"' << c.text << "\" of " << c.total;
    EXPECT_EQ(r.max, c.max) << '"' << c.text << "\" of " << c.total;
  }
}

TEST(rangeParse, refusesMalformedAndUnsatisfiableTexts) {
  // Equal bounds such as "5:5" are accepted, reversed ones are not. "abc:x:y" belongs here
  // although "abc" alone is a conversion error: the surplus colon is noticed before any number is
  // read.
  const std::vector<refused> cases = {
      {"-1", 1000},   {"-5", 1000},     {"500:100", 1000}, {"1:2:3", 1000}, {"abc:x:y", 1000},
      {"::", 1000},   {"~", 1000},      {"~:", 1000},      {"~5", 1000},    {"~10", 1000},
      {"~abc", 1000}, {"10%:5%", 1000}, {"-10%", 1000},
  };
  for (const refused &c : cases) expectRangeException(c);
}

TEST(rangeParse, refusesBoundsBeyondTheIntRange) {
  // Here the numbers themselves fit an int and the arithmetic does not: 2147483647% of 1000 is far
  // too large, and @ would move 2147483647 up or -2147483648 down by one.
  const std::vector<refused> cases = {
      // The lower bound's product is refused before the upper text is read.
      {"2147483647%:x", 1000}, {"2147483647%", 1000}, {"-2147483648%:0", 1000},
      {"~:300%", INT_MAX},     {"@2147483647", 1000}, {"@-2147483648:0", 1000},
      {"@0:2147483647", 1000},
  };
  for (const refused &c : cases) expectRangeException(c);
}

TEST(rangeParse, letsTheConversionErrorOfABoundPass) {
  // "2147483648" fails while being read as an int, before any arithmetic, and so gives this error
  // and not the range error.
  for (const char *text : {"", "@", ":5", "5:", "%", "~:%", "abc", "@@5", "@~:5", "5:%", "%:5",
                           "2147483648", "~:x", "@:", "x%"}) {
    try {
      thresholdRange r = parseRange(text, 1000);
      ADD_FAILURE() << '"' << text << "\" gave (" << r.min << ", " << r.max << ")";
    } catch (const integerConversionException &e) {
      EXPECT_STREQ(e.what(), "Integer conversion error") << text;
    } catch (const rangeException &) {
      ADD_FAILURE() << '"' << text << "\" gave the range error";
    }
  }
}

TEST(rangeException, keepsItsMessageInCopies) {
  rangeException original(unsatisfiable);
  // The copy is what is under test: the exception is thrown and caught by value.
  // NOLINTNEXTLINE(performance-unnecessary-copy-initialization)
  rangeException copy = original;
  EXPECT_STREQ(copy.what(), unsatisfiable);
  EXPECT_STREQ(original.what(), unsatisfiable);
}
