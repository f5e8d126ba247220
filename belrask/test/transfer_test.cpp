/*
 * Checks how thresholds are read from text, how times are printed, and how a finished transfer is
 * judged. Times are whole nanoseconds throughout, so that comparisons are exact and only the
 * printed form is rounded. The judgeTransfer tables compare the complete status line, so they fix
 * the order in which the limits are tested, the wording and the performance data together.
 */
#include <gtest/gtest.h>

#include <string>

#include "aux.h"
#include "transfer.h"

// aux's str2int needs one, though nothing here prints it.
const char *servicename = "TFTP";

namespace {

// As a long long it keeps products such as 7000 * ms from overflowing an int.
const long long ms = 1000000;  // nanoseconds

// Leaves the digest as transferLimits sets it up; a test that needs one adds it afterwards.
transferLimits limits(long long warning, long long critical, long long size) {
  transferLimits l;
  l.warning = warning;
  l.critical = critical;
  l.size = size;
  return l;
}

}  // namespace

// The fraction counts from the left, so "0.5" is 500000000 nanoseconds and not 5. Digits after the
// ninth are dropped, not rounded: "1.0000000019" stays at 1000000001. The largest value, just
// under 2147483648 seconds, still fits 63 bits. Leading zeros do not count towards any limit on
// length.
TEST(parseSeconds, decimalSecondsWithAnOptionalFraction) {
  struct {
    const char *text;
    long long nanoseconds;
  } const cases[] = {
      {"0", 0},
      {"2", 2000000000},
      {"0.5", 500 * ms},
      {"1.25", 1250 * ms},
      {"0.012", 12 * ms},
      {"007", 7000000000},
      {"00.50", 500 * ms},
      {"0.000000001", 1},
      {"1.000000001", 1000000001},
      // Past the ninth decimal nothing can tip a comparison with whole nanoseconds.
      {"1.0000000019", 1000000001},
      {"0.99999999999999999999", 999999999},
      {"2147483647", 2147483647000000000},
      {"2147483647.999999999", 2147483647999999999},
      {"000000000000000000000000002147483647", 2147483647000000000},
  };
  for (const auto &c : cases) EXPECT_EQ(parseSeconds(c.text), c.nanoseconds) << c.text;
}

// Stricter than parseSize below: signs, spaces and trailing characters are all refused, even "-0".
// A point needs digits on both sides, and 2147483648 is the first whole number of seconds that is
// too large.
TEST(parseSeconds, anythingElseIsAnInvalidTimeThreshold) {
  for (const std::string text : {"",
                                 "-1",
                                 "-0",
                                 "+1",
                                 " 1",
                                 "1 ",
                                 "\t1",
                                 "1.",
                                 ".5",
                                 ".",
                                 "1..5",
                                 "1.2.3",
                                 "1e3",
                                 "1E3",
                                 "0x10",
                                 "abc",
                                 "2s",
                                 "1,5",
                                 "nan",
                                 "NaN",
                                 "inf",
                                 "infinity",
                                 "-inf",
                                 "2147483648",
                                 "2147483648.0",
                                 "99999999999999999999",
                                 "1\n",
                                 "5;9"}) {
    // Caught by hand and not with EXPECT_THROW, because the message is part of what is checked.
    try {
      parseSeconds(text);
      ADD_FAILURE() << "accepted \"" << text << "\"";
    } catch (const optionValueException &e) {
      EXPECT_STREQ(e.what(), "Invalid time threshold") << text;
    }
  }
  // Kept out of the list because a plain literal would end at the zero byte. With the length
  // given, the text is two characters long and the second is not a digit.
  EXPECT_THROW(parseSeconds(std::string("1\0", 2)), optionValueException);
}

// A leading space or plus sign and trailing letters are accepted here, so "12abc" is 12.
TEST(parseSize, readLikeAnIntAndNeverNegative) {
  struct {
    const char *text;
    long long size;
  } const cases[] = {{"0", 0},    {"512", 512},  {"+1000", 1000},
                     {" 42", 42}, {"12abc", 12}, {"2147483647", 2147483647},
                     {"-0", 0},   {"007", 7}};
  for (const auto &c : cases) EXPECT_EQ(parseSize(c.text), c.size) << c.text;

  // These are readable ints, refused for being negative, and get the message about the file size.
  for (const char *text : {"-1", "-2147483648"}) {
    try {
      parseSize(text);
      ADD_FAILURE() << "accepted " << text;
    } catch (const optionValueException &e) {
      EXPECT_STREQ(e.what(), "Invalid file size") << text;
    }
  }
  // Here there is no int to read, or it is one too large, so the exception is that of the integer
  // conversion.
  for (const char *text : {"", "abc", "2147483648", "-"})
    EXPECT_THROW(parseSize(text), integerConversionException) << text;
}

// Rounding up keeps a time just over a limit from being shown as equal to one in whole
// milliseconds: 12 ms and one nanosecond gives 0.013. The carry must reach the seconds, as in 999
// ms and one nanosecond, and the last row carries to a number of seconds beyond an int.
TEST(formatSeconds, threeDecimalsRoundedUp) {
  struct {
    long long nanoseconds;
    const char *text;
  } const cases[] = {
      {0, "0.000"},           {1, "0.001"},          {12 * ms, "0.012"},
      {12 * ms + 1, "0.013"}, {999 * ms, "0.999"},   {999 * ms + 1, "1.000"},
      {1250 * ms, "1.250"},   {5000000000, "5.000"}, {2147483647999999999, "2147483648.000"},
  };
  for (const auto &c : cases) EXPECT_EQ(formatSeconds(c.nanoseconds), c.text) << c.nanoseconds;
}

// Performance data follows the plugin format: value, warning, critical, minimum, maximum, with a
// field left empty when it has no limit. The verdict compares nanoseconds and not the printed
// text: 1 ms against a limit of 500000 ns is a warning, although both print as 0.001.
TEST(judgeTransfer, sizeThenCriticalThenWarningThenOk) {
  // Not the same as 0, which is a real limit that 10 ms already exceeds.
  const long long no = notGiven;
  struct {
    transferMeasure measured;
    transferLimits limits;
    int status;
    std::string text;
  } const cases[] = {
      // Without limits the line is the plain one, without performance data.
      {{1500 * ms, 1000}, limits(no, no, no), STATE_OK, "f retrieved successfully"},
      // Each limit alone; the others show empty.
      {{1500 * ms, 1000},
       limits(1000 * ms, no, no),
       STATE_WARNING,
       "f retrieved in 1.500 s |time=1.500s;1.000;;0; size=1000B;;;0;"},
      {{1500 * ms, 1000},
       limits(no, 1000 * ms, no),
       STATE_CRITICAL,
       "f retrieved in 1.500 s |time=1.500s;;1.000;0; size=1000B;;;0;"},
      {{1500 * ms, 1000},
       limits(no, no, 1000),
       STATE_OK,
       "f retrieved successfully |time=1.500s;;;0; size=1000B;;;0;"},
      {{1500 * ms, 1000},
       limits(no, no, 999),
       STATE_CRITICAL,
       "f is 1000 bytes, expected 999 |time=1.500s;;;0; size=1000B;;;0;"},
      // The size comes first, then -c, then -w.
      {{10 * ms, 0},
       limits(0, 0, 512),
       STATE_CRITICAL,
       "f is 0 bytes, expected 512 |time=0.010s;0.000;0.000;0; size=0B;;;0;"},
      {{10 * ms, 512},
       limits(0, 0, 512),
       STATE_CRITICAL,
       "f retrieved in 0.010 s |time=0.010s;0.000;0.000;0; size=512B;;;0;"},
      {{10 * ms, 512},
       limits(0, 9 * ms, 512),
       STATE_CRITICAL,
       "f retrieved in 0.010 s |time=0.010s;0.000;0.009;0; size=512B;;;0;"},
      {{10 * ms, 512},
       limits(0, 10 * ms, 512),
       STATE_WARNING,
       "f retrieved in 0.010 s |time=0.010s;0.000;0.010;0; size=512B;;;0;"},
      {{10 * ms, 512},
       limits(10 * ms, 10 * ms, 512),
       STATE_OK,
       "f retrieved successfully |time=0.010s;0.010;0.010;0; size=512B;;;0;"},
      // A warning above the critical limit: the critical one is met first.
      {{7000 * ms, 1},
       limits(9000 * ms, 5000 * ms, no),
       STATE_CRITICAL,
       "f retrieved in 7.000 s |time=7.000s;9.000;5.000;0; size=1B;;;0;"},
      {{5000 * ms, 1},
       limits(9000 * ms, 5000 * ms, no),
       STATE_OK,
       "f retrieved successfully |time=5.000s;9.000;5.000;0; size=1B;;;0;"},
      // "Above" is exact: one nanosecond over is over, though both show alike.
      {{2000 * ms + 1, 3},
       limits(2000 * ms, no, no),
       STATE_WARNING,
       "f retrieved in 2.001 s |time=2.001s;2.000;;0; size=3B;;;0;"},
      {{2000 * ms, 3},
       limits(2000 * ms, no, no),
       STATE_OK,
       "f retrieved successfully |time=2.000s;2.000;;0; size=3B;;;0;"},
      {{1 * ms, 3},
       limits(500000, no, no),
       STATE_WARNING,
       "f retrieved in 0.001 s |time=0.001s;0.001;;0; size=3B;;;0;"},
      // Sizes beyond an int are reported as they are.
      {{5 * ms, 5000000000ULL},
       limits(no, no, 2147483647),
       STATE_CRITICAL,
       "f is 5000000000 bytes, expected 2147483647 |time=0.005s;;;0; size=5000000000B;;;0;"},
  };
  for (const auto &c : cases) {
    // Called without the fourth argument, so neither an announced size nor a received digest plays
    // a part in these rows.
    const transferVerdict v = judgeTransfer("f", c.measured, c.limits);
    EXPECT_EQ(v.status, c.status) << c.text;
    EXPECT_EQ(v.text, c.text);
  }
}

// Goes through the four forms of the line, since each one puts the name in.
TEST(judgeTransfer, everyLineShowsTheFileNameMasked) {
  const std::string name = "a\nb|c\xc3\xa9";
  // Newline and bar are replaced, but the two UTF-8 bytes stay, unlike in the text of a server's
  // error.
  const std::string shown = "a?b?c\xc3\xa9";
  const transferMeasure measured = {3 * ms, 10};
  EXPECT_EQ(judgeTransfer(name, measured, transferLimits()).text,
            shown + " retrieved successfully");
  EXPECT_EQ(judgeTransfer(name, measured, limits(notGiven, notGiven, 9)).text,
            shown + " is 10 bytes, expected 9 |time=0.003s;;;0; size=10B;;;0;");
  // A critical limit of 0 is exceeded by the 3 ms measured.
  EXPECT_EQ(judgeTransfer(name, measured, limits(notGiven, 0, notGiven)).text,
            shown + " retrieved in 0.003 s |time=0.003s;;0.000;0; size=10B;;;0;");
  EXPECT_EQ(judgeTransfer(name, measured, limits(0, notGiven, notGiven)).text,
            shown + " retrieved in 0.003 s |time=0.003s;0.000;;0; size=10B;;;0;");
}

// The measured transfer has 10 bytes and takes 3 ms. In the first row everything is wrong at once
// and the expected size wins; each later step appears only when those before it agree. An
// announced size must match exactly, so 11 fails as well as 9, while a strict transfer under way
// stops only for too many bytes.
TEST(judgeTransfer, sizeThenAnnouncedSizeThenDigestThenTheTimes) {
  // 32 raw bytes, the form parseDigest returns, not hexadecimal text.
  const std::string right(32, '\x5a');
  const std::string wrong(32, '\x5b');
  // With both time limits at 0 the time is always critical, so any other text shows that an
  // earlier test decided.
  transferLimits l = limits(0, 0, 10);
  l.digest = right;
  struct {
    long long size;
    long long announced;
    std::string digest;
    int status;
    std::string text;
  } const cases[] = {
      {9, 9, wrong, STATE_CRITICAL, "f is 10 bytes, expected 9"},
      {10, 9, wrong, STATE_CRITICAL, "f is 10 bytes, server announced 9"},
      {10, 11, wrong, STATE_CRITICAL, "f is 10 bytes, server announced 11"},
      {10, 10, wrong, STATE_CRITICAL, "f content does not match the digest"},
      {10, notGiven, "", STATE_CRITICAL, "f content does not match the digest"},
      {10, 10, right, STATE_CRITICAL, "f retrieved in 0.003 s"},
  };
  for (const auto &c : cases) {
    // Only the size changes from row to row; the time limits and the wanted digest stay.
    l.size = c.size;
    transferContent content;
    content.announced = c.announced;
    // One row has no received digest at all. As one was asked for, that counts as a mismatch and
    // not as nothing to compare.
    content.digest = c.digest;
    const transferVerdict v = judgeTransfer("f", {3 * ms, 10}, l, content);
    EXPECT_EQ(v.status, c.status) << c.text;
    // The performance data is the same in each row, whichever test decided.
    EXPECT_EQ(v.text, c.text + " |time=0.003s;0.000;0.000;0; size=10B;;;0;");
  }
  // Without -w, -c and -s: no performance data; the digest and announced size alone.
  transferLimits digestOnly;
  digestOnly.digest = right;
  transferContent content;
  content.digest = right;
  // The whole line is compared, so a digest limit that brought performance data with it would fail
  // here.
  EXPECT_EQ(judgeTransfer("f", {3 * ms, 10}, digestOnly, content).text, "f retrieved successfully");
  content.announced = 10;
  // No digest is asked for in these limits, so the received one does not matter, and the announced
  // 10 equals the bytes measured.
  EXPECT_EQ(judgeTransfer("f", {3 * ms, 10}, transferLimits(), content).status, STATE_OK);
  // An announced 0 is a size like any other and not a sign that none was announced.
  content.announced = 0;
  // The announced-size line masks the name too, and without time or size limits it carries no
  // performance data even when critical.
  EXPECT_EQ(judgeTransfer("a|b", {3 * ms, 10}, transferLimits(), content).text,
            "a?b is 10 bytes, server announced 0");
}
