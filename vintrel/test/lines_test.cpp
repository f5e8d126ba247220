/*
 * Checks the helpers that cut printed output into lines, fields, labelled values and runs of
 * digits. Figures stay text throughout, so a number of any length passes unchanged, and
 * compareNumbers orders two of them without converting to an integer type. Helpers with an out
 * parameter report by their bool result whether they found something.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "lines.h"

TEST(nextLine, givesEveryLineWithoutItsNewline) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"", {}},
      {"\n", {""}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\r\nb\n", {"a\r", "b"}},
      {std::string("x\0y\n", 4), {std::string("x\0y", 3)}},
  };
  for (const auto &c : cases) {
    std::vector<std::string> found;
    // The caller owns the position: it starts at 0 and nextLine moves it on. For "a\n\nb" the
    // calls give "a", "" and "b", then false; a newline at the very end opens no further empty
    // line.
    std::string::size_type pos = 0;
    std::string_view line;
    while (nextLine(c.first, &pos, &line)) found.emplace_back(line);
    EXPECT_EQ(found, c.second) << c.first;
  }
}

TEST(leadingFields, splitsAtRunsOfBlanksOnly) {
  using fields = std::vector<std::string_view>;
  // The limit of 3 leaves out the fourth field, 100, and the leading blanks make no empty first
  // field.
  EXPECT_EQ(leadingFields("  5 Reallocated   0x0033 100", 3),
            (fields{"5", "Reallocated", "0x0033"}));
  // A tab does not separate fields, and a limit above the number of fields simply yields those
  // there are.
  EXPECT_EQ(leadingFields("a\tb  c ", 9), (fields{"a\tb", "c"}));
  EXPECT_EQ(leadingFields("   ", 2), fields{});
  EXPECT_EQ(firstField("  197 Current"), "197");
  EXPECT_EQ(firstField("198"), "198");
  EXPECT_EQ(firstField("  "), "");
}

TEST(labelledValue, isWhatFollowsTheColonAndTheBlanks) {
  std::string value = "stale";
  EXPECT_TRUE(labelledValue("Percentage Used:    3%", "Percentage Used:", &value));
  EXPECT_EQ(value, "3%");
  // The string still holds "3%" from the call before, so a bare label has to overwrite it with an
  // empty text and still count as found.
  EXPECT_TRUE(labelledValue("Percentage Used:", "Percentage Used:", &value));
  EXPECT_EQ(value, "");
  EXPECT_TRUE(labelledValue("Percentage Used:  3 % ", "Percentage Used:", &value));
  EXPECT_EQ(value, "3 % ");
  EXPECT_FALSE(labelledValue(" Percentage Used: 3%", "Percentage Used:", &value));
  EXPECT_FALSE(labelledValue("Percentage", "Percentage Used:", &value));
}

TEST(percentValue, readsTheDigitsBeforeThePercentSign) {
  const std::vector<std::pair<std::string, std::string>> numbers = {
      {"100%", "100"}, {"0%", "0"}, {"007%", "007"}, {"5%x", "5"}};
  for (const auto &c : numbers) {
    std::string digits;
    EXPECT_TRUE(percentValue(c.first, &digits)) << c.first;
    EXPECT_EQ(digits, c.second);
  }
  // The digits must start the text and the percent sign must follow them directly; what comes
  // after the sign does not matter, as "5%x" shows.
  for (const char *text : {"", "%", "100", " 5%", "5 %", "-5%", "1.5%", "x%"}) {
    std::string digits;
    EXPECT_FALSE(percentValue(text, &digits)) << text;
  }
}

TEST(compareNumbers, comparesDigitsOfAnyLengthAsNumbers) {
  EXPECT_LT(compareNumbers("9", "10"), 0);
  EXPECT_GT(compareNumbers("100", "99"), 0);
  EXPECT_EQ(compareNumbers("010", "10"), 0);
  EXPECT_EQ(compareNumbers("0", "000"), 0);
  // No digits at all rank equal to zero, just as leading zeros change nothing.
  EXPECT_EQ(compareNumbers("", "0"), 0);
  EXPECT_GT(compareNumbers("123456789012345678901234567890", "99999999999999999999"), 0);
}

TEST(leadingDigits, areTheDigitsAValueBeginsWith) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"36", "36"},
      {"40 C", "40"},
      {"0/5280540", "0"},
      {"3%", "3"},
      {"007", "007"},
      {"0x270f", "0"},
      {"1,234", "1"},
      {"", ""},
      {"-", ""},
      {" 5", ""},
      {"-5", ""},
      {"x1", ""},
      {"4294967295", "4294967295"},
  };
  for (const auto &c : cases) EXPECT_EQ(leadingDigits(c.first), c.second) << c.first;
}

TEST(leadingGroupedDigits, dropsTheSeparatorsBetweenDigits) {
  // A separator is dropped only when a digit follows it: "2,137" gives 2137, but "2,,1" stops at
  // 2.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"2,137", "2137"}, {"1.234.567", "1234567"}, {"1'234", "1234"}, {"0", "0"},
      {"17", "17"},      {"2,137 x", "2137"},      {"2,", "2"},       {"2,,1", "2"},
      {",1", ""},        {"2 137", "2"},           {"2;137", "2"},    {"", ""},
      {"x", ""},
  };
  for (const auto &c : cases) EXPECT_EQ(leadingGroupedDigits(c.first), c.second) << c.first;
}
