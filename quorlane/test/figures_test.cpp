/*
 * Table-driven tests of the path a memory reading takes: text or kernel counters become numbers,
 * those become whole megabytes with a percentage, and the result is judged against two ranges and
 * written as one status line. Rows pair an input with the expected answer, and the true or false a
 * parser returns tells whether its output may be read at all. Outputs are preset to -1 before the
 * parsers run, so one that reports success without storing its figures is noticed. Many limits are
 * tested from both sides, with the last value that fits and the first that does not.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "aux.h"
#include "figures.h"
#include "range.h"
#include "status.h"
#include "testdata.h"

// Kept outside the unnamed namespace: a pointer that is not itself const has external linkage
// there, so other translation units can refer to it. A program can hold just one such definition,
// so this file cannot be linked together with another test file that defines the same name.
const char *servicename = "TEST";

namespace {

using namespace std::string_literals;

// The text is a std::string rather than a C string so that a row can hold zero bytes.
struct number {
  std::string text;
  int64_t value;
};

struct sysctlCase {
  const char *what;
  // physmem and pagesize are in bytes; inactive, cache and freePages are counts of pages, to be
  // multiplied by pagesize.
  int64_t physmem, pagesize, inactive, cache, freePages;
  // The return value expected. When it is false the three figures after it are placeholders and
  // are not compared.
  bool readable;
  int freeMB, totalMB;
  // Wider than int because free memory may exceed the total: INT_MAX MB free of 1 MB is
  // 214748364700 percent.
  int64_t percentFree;
};

struct meminfoCase {
  const char *what;
  std::string text;
  bool readable;
  int freeMB, totalMB;
  int64_t percentFree;
};

// Takes the figures as text so that rows can also pass signs, letters or forty digits. MemFree
// stays at 1000 kB, which matches no expected figure, so a parser that took it for MemAvailable
// would fail.
std::string meminfo(const std::string &totalKB, const std::string &availableKB) {
  return "MemTotal:       " + totalKB +
         " kB\nMemFree:        1000 kB\nMemAvailable:   " + availableKB + " kB\n";
}

void expectFigures(const char *what, bool readable, bool gotReadable, const memoryFigures &got,
                   int freeMB, int totalMB, int64_t percentFree) {
  // A fatal assertion leaves only this helper, so the caller's loop still goes on to its next row.
  // Stopping here keeps figures from being compared when the return value was already wrong.
  ASSERT_EQ(gotReadable, readable) << what;
  if (!readable) return;
  EXPECT_EQ(got.freeMB, freeMB) << what;
  EXPECT_EQ(got.totalMB, totalMB) << what;
  EXPECT_EQ(got.percentFree, percentFree) << what;
}

}  // namespace

// Leading blanks and one sign are accepted and reading stops at the first byte that cannot
// continue the number. Text without a leading number gives 0, the same as a real "0", so callers
// cannot tell the two apart. Values beyond 64 bits stop at INT64_MAX or INT64_MIN instead of
// wrapping.
TEST(leadingNumber, readsTheNumberTheOutputStartsWith) {
  // The s suffix keeps the bytes after a zero byte, where a plain literal would end the string.
  // Those literals are split in two because "\012" in one piece would be an octal escape for a
  // newline, not a zero byte followed by "12".
  const std::vector<number> cases = {
      {"1073741824\n", 1073741824},
      {"4096", 4096},
      {"  \t\n 42 kB", 42},
      {"+7", 7},
      {"-5\n", -5},
      {"-0", 0},
      {"12abc", 12},
      {"1073741824.9", 1073741824},
      {"1073741824 2147483648", 1073741824},
      {"", 0},
      {"\n", 0},
      {"abc 12", 0},
      {"- 5", 0},
      {"12\0"
       "34"s,
       12},
      {"\0"
       "12"s,
       0},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", INT64_MAX},
      {"99999999999999999999999999", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"-99999999999999999999999999", INT64_MIN},
      {std::string(3000, '0') + "17", 17},
  };
  for (const number &c : cases) EXPECT_EQ(leadingNumber(c.text), c.value) << '"' << c.text << '"';
}

// In the first row 51234 + 1000 + 28700 = 80934 pages of 4096 bytes, at 256 pages to the megabyte,
// are 316.1 and so 316 MB; 316 of 1024 MB is 30.9 and so 30 percent. Both results are cut off, not
// rounded.
TEST(sysctlFigures, givesWholeMegabytesAndTheirPercentage) {
  const int64_t mib = 1048576;
  // A small amount of free memory differs from an absent figure: 255 pages are a valid 0 MB, while
  // zero pages in all three counts are refused. The 64-bit rows guard the arithmetic, as INT64_MAX
  // pages times 4096 does not fit in int64_t, and the 2^31 rows guard the narrowing to int.
  const std::vector<sysctlCase> cases = {
      {"1024 MB, 316 MB free", 1024 * mib, 4096, 51234, 1000, 28700, true, 316, 1024, 30},
      {"16 GB, beyond 32 bits", 16384 * mib, 4096, 612352, 0, 411648, true, 4000, 16384, 24},
      {"odd bytes of the total dropped", 1024 * mib + 1023, 4096, 0, 0, 256, true, 1, 1024, 0},
      {"less than a megabyte free", 1024 * mib, 4096, 0, 0, 255, true, 0, 1024, 0},
      // 29 / 100 * 100 is a little under 29 in doubles: an integer division would say 29.
      {"29 MB of 100", 100 * mib, 4096, 7424, 0, 0, true, 29, 100, 28},
      {"28 MB of 100", 100 * mib, 4096, 7168, 0, 0, true, 28, 100, 28},
      {"more free than total", 1 * mib, 4096, 0, 0, 512, true, 2, 1, 200},
      {"the largest that fit", INT_MAX * mib, 1048576, INT_MAX, 0, 0, true, INT_MAX, INT_MAX, 100},
      {"free far above total", 1 * mib, 1048576, INT_MAX, 0, 0, true, INT_MAX, 1,
       int64_t{INT_MAX} * 100},
      {"pages of 64 KiB", 1024 * mib, 65536, 16, 0, 0, true, 1, 1024, 0},
      {"total below 1 MB", mib - 1, 4096, 0, 0, 100, false, 0, 0, 0},
      {"page size 0", 1024 * mib, 0, 0, 0, 100, false, 0, 0, 0},
      {"negative page size", 1024 * mib, -4096, 0, 0, 100, false, 0, 0, 0},
      {"no pages in any queue", 1024 * mib, 4096, 0, 0, 0, false, 0, 0, 0},
      {"negative physmem", -1024 * mib, 4096, 0, 0, 100, false, 0, 0, 0},
      {"negative inactive", 1024 * mib, 4096, -1, 0, 100, false, 0, 0, 0},
      {"negative cache", 1024 * mib, 4096, 0, -1, 100, false, 0, 0, 0},
      {"negative free", 1024 * mib, 4096, 0, 0, -1, false, 0, 0, 0},
      {"every figure missing", 0, 0, 0, 0, 0, false, 0, 0, 0},
      {"physmem at the 64-bit limit", INT64_MAX, 4096, 0, 0, 100, false, 0, 0, 0},
      {"free pages at the 64-bit limit", 1024 * mib, 4096, 0, 0, INT64_MAX, false, 0, 0, 0},
      {"free MB of 2^31", 1024 * mib, 1048576, 0, 0, int64_t{INT_MAX} + 1, false, 0, 0, 0},
      {"total MB of 2^31", (int64_t{INT_MAX} + 1) * mib, 4096, 0, 0, 100, false, 0, 0, 0},
  };
  for (const sysctlCase &c : cases) {
    // Made anew for each row, so figures from an earlier row cannot satisfy a later one.
    memoryFigures got = {-1, -1, -1};
    const bool readable =
        sysctlFigures(c.physmem, c.pagesize, c.inactive, c.cache, c.freePages, &got);
    expectFigures(c.what, c.readable, readable, got, c.freeMB, c.totalMB, c.percentFree);
  }
}

TEST(meminfoFigures, readsTheKernelsFiles) {
  memoryFigures got = {-1, -1, -1};
  // MemTotal 24678064 kB, MemAvailable 24130884 kB.
  ASSERT_TRUE(meminfoFigures(testData("meminfo/linux-7.3-vm.meminfo"), &got));
  // 24130884 / 1024 is 23565.3 and 24678064 / 1024 is 24099.7; 23565 of 24099 is 97.8 percent, cut
  // to 97.
  EXPECT_EQ(got.freeMB, 23565);
  EXPECT_EQ(got.totalMB, 24099);
  EXPECT_EQ(got.percentFree, 97);
  // Before Linux 3.14 there is no MemAvailable, and MemFree alone is not what can be used.
  EXPECT_FALSE(meminfoFigures(testData("meminfo/linux-3.2-no-available.meminfo"), &got));
}

TEST(meminfoFigures, takesMemTotalAndMemAvailableInKilobytes) {
  // Neither line is one the parser needs, and the second has no kB, so a missing unit must not
  // spoil the reading.
  const std::string tail = "Buffers:            6052 kB\nHugePages_Total:       0\n";
  // The percentage is taken from the whole megabytes, not the kilobytes: 1023 of 2047 kB becomes 0
  // of 1 MB and so 0 percent, where the kilobytes would give 49. The largest figure is
  // 2199023255551 kB, which divided by 1024 and cut is exactly INT_MAX. After the first line of a
  // name, later ones are ignored even when malformed.
  const std::vector<meminfoCase> cases = {
      {"16 GB", meminfo("16396116", "7795608"), true, 7612, 16011, 47},
      {"any order", "MemAvailable:    7795608 kB\nMemFree: 1 kB\nMemTotal:       16396116 kB\n",
       true, 7612, 16011, 47},
      {"no newline at the end", "MemTotal: 16396116 kB\nMemAvailable: 7795608 kB", true, 7612,
       16011, 47},
      {"other fields and a field without unit", meminfo("16396116", "7795608") + tail, true, 7612,
       16011, 47},
      {"tabs and no unit", "MemTotal:\t2048\nMemAvailable:\t\t1024\t\n", true, 1, 2, 50},
      {"the odd kilobytes dropped", meminfo("2047", "1023"), true, 0, 1, 0},
      {"1 MB in total", meminfo("1024", "1024"), true, 1, 1, 100},
      {"nothing available", meminfo("16396116", "0"), true, 0, 16011, 0},
      {"29 MB of 100", meminfo("102400", "29696"), true, 29, 100, 28},
      {"more available than total", meminfo("1024", "10240"), true, 10, 1, 1000},
      {"the largest that fit", meminfo("2199023255551", "2199023255551"), true, INT_MAX, INT_MAX,
       100},
      {"leading zeros", meminfo("000016396116", "07795608"), true, 7612, 16011, 47},
      {"the first of two", meminfo("16396116", "7795608") + "MemTotal: x\nMemAvailable: 1 kB\n",
       true, 7612, 16011, 47},
      {"garbage in a field not read", "MemFree: lots\n" + meminfo("16396116", "7795608"), true,
       7612, 16011, 47},
      {"garbage and zero bytes in other lines",
       std::string(100000, 'x') + "\n\0\xff\n"s + meminfo("16396116", "7795608") + "\0\0"s, true,
       7612, 16011, 47},
  };
  for (const meminfoCase &c : cases) {
    memoryFigures got = {-1, -1, -1};
    const bool readable = meminfoFigures(c.text, &got);
    expectFigures(c.what, c.readable, readable, got, c.freeMB, c.totalMB, c.percentFree);
  }
}

TEST(meminfoFigures, refusesWhatIsNotTheKernelsFigures) {
  // One kilobyte more than the largest accepted figure, 2199023255552, makes 2^31 MB and no longer
  // fits an int. Unlike leadingNumber, this parser takes no sign and no trailing text, and a
  // number too large is refused rather than held at the limit.
  const std::vector<meminfoCase> cases = {
      {"empty", "", false, 0, 0, 0},
      {"no MemAvailable", "MemTotal: 16396116 kB\nMemFree: 7795608 kB\n", false, 0, 0, 0},
      {"no MemTotal", "MemFree: 16396116 kB\nMemAvailable: 7795608 kB\n", false, 0, 0, 0},
      {"total below 1 MB", meminfo("1023", "512"), false, 0, 0, 0},
      {"total 0", meminfo("0", "0"), false, 0, 0, 0},
      {"available MB of 2^31", meminfo("16396116", "2199023255552"), false, 0, 0, 0},
      {"total MB of 2^31", meminfo("2199023255552", "7795608"), false, 0, 0, 0},
      {"64-bit limit", meminfo("9223372036854775807", "7795608"), false, 0, 0, 0},
      {"beyond 64 bits", meminfo("9223372036854775808", "7795608"), false, 0, 0, 0},
      {"forty digits", meminfo(std::string(40, '9'), "7795608"), false, 0, 0, 0},
      {"negative", meminfo("16396116", "-7795608"), false, 0, 0, 0},
      {"a plus sign", meminfo("+16396116", "7795608"), false, 0, 0, 0},
      {"not a number", meminfo("lots", "7795608"), false, 0, 0, 0},
      {"digits then letters", meminfo("16396116x", "7795608"), false, 0, 0, 0},
      {"hexadecimal", meminfo("0x10000", "7795608"), false, 0, 0, 0},
      {"a fraction", meminfo("16396116.5", "7795608"), false, 0, 0, 0},
      {"two numbers", meminfo("16396116 16", "7795608"), false, 0, 0, 0},
      {"another unit", "MemTotal: 16011 MB\nMemAvailable: 7612 MB\n", false, 0, 0, 0},
      {"text after the unit", "MemTotal: 16396116 kBx\nMemAvailable: 7795608 kB\n", false, 0, 0, 0},
      {"no number", "MemTotal: kB\nMemAvailable: 7795608 kB\n", false, 0, 0, 0},
      {"nothing after the colon", "MemTotal:\nMemAvailable: 7795608 kB", false, 0, 0, 0},
      {"a zero byte in the number",
       "MemTotal: 1639\0"
       "6116 kB\nMemAvailable: 7795608 kB\n"s,
       false, 0, 0, 0},
      {"a carriage return", "MemTotal: 16396116 kB\r\nMemAvailable: 7795608 kB\r\n", false, 0, 0,
       0},
      // Names are matched whole, from the start of the line.
      {"names not at the line start", " MemTotal: 16396116 kB\n MemAvailable: 7795608 kB\n", false,
       0, 0, 0},
      {"names in other case", "memtotal: 16396116 kB\nmemavailable: 7795608 kB\n", false, 0, 0, 0},
      {"longer names", "MemTotalX: 16396116 kB\nMemAvailableX: 7795608 kB\n", false, 0, 0, 0},
      {"a blank before the colon", "MemTotal : 16396116 kB\nMemAvailable : 7795608 kB\n", false, 0,
       0, 0},
      {"binary bytes only", "\xff\xfe\0\x01:\x7f\n"s, false, 0, 0, 0},
  };
  for (const meminfoCase &c : cases) {
    memoryFigures got = {-1, -1, -1};
    // Only the return value is tested here; what a refused text leaves in got is not part of the
    // check.
    EXPECT_FALSE(meminfoFigures(c.text, &got)) << c.what;
  }
}

TEST(statusText, judgesAndWritesTheFigures) {
  memoryFigures figures = {-1, -1, -1};
  // Fatal, because the ranges below are computed from figures.totalMB.
  ASSERT_TRUE(meminfoFigures(meminfo("16396116", "7795608"), &figures));
  // Percentages are resolved against the total in megabytes: 10% of 16011 is 1601 and 5% is 800,
  // the two thresholds in the expected text.
  const thresholdRange warning = parseRange("10%", figures.totalMB);
  const thresholdRange critical = parseRange("5%", figures.totalMB);
  // 7612 MB free lies above both upper bounds, 1601 and 800, so neither range matches.
  EXPECT_EQ(memoryStatus(figures, warning, critical), STATE_OK);
  EXPECT_EQ(statusText(figures, warning, critical),
            "47% free (7612 MB out of 16011 MB) |memory=7612MB;1601;800;0;16011");
}

// A status applies when the free megabytes lie strictly between the bounds of its range. With 99
// free both (0, 200) and (0, 100) match and critical wins; with 100 free only the warning range
// does.
TEST(memoryStatus, testsCriticalFirstAndBothBoundsExclusive) {
  struct row {
    int freeMB;
    thresholdRange warning, critical;
    int status;
  };
  // At 0 free a range starting at 0 does not match, which is why a lower bound of -1 is needed to
  // cover it. The last row puts -1 on the upper bound of critical, leaving warning alone to match.
  const std::vector<row> cases = {
      {100, {0, 200}, {0, 100}, STATE_WARNING},  {200, {0, 200}, {0, 100}, STATE_OK},
      {99, {0, 200}, {0, 100}, STATE_CRITICAL},  {0, {0, 200}, {0, 100}, STATE_OK},
      {300, {0, 500}, {0, 400}, STATE_CRITICAL}, {300, {100, 350}, {310, 320}, STATE_WARNING},
      {100, {100, 350}, {0, 50}, STATE_OK},      {-1, {-2, 0}, {INT_MIN, -1}, STATE_WARNING},
  };
  for (const row &c : cases) {
    // The total and the percentage are the same in all rows, so the free megabytes and the ranges
    // alone account for the different results.
    const memoryFigures figures = {c.freeMB, 1024, 0};
    EXPECT_EQ(memoryStatus(figures, c.warning, c.critical), c.status) << c.freeMB;
  }
}

TEST(arcstatsFigures, readsTheSizeAndMinimumRows) {
  int64_t size = -1;
  int64_t minimum = -1;
  ASSERT_TRUE(arcstatsFigures(testData("arcstats/openzfs-2.1-16g.arcstats"), &size, &minimum));
  EXPECT_EQ(size, 6979321856);
  EXPECT_EQ(minimum, 536870912);

  // Two heading lines precede the rows, and the parser has to pass over them without taking them
  // for figures.
  const std::string head = "13 1 0x01 2 224 5187513062 1297158214869\nname type data\n";
  struct row {
    const char *what;
    std::string text;
    bool readable;
    int64_t size, minimum;
  };
  // Names are compared whole, so compressed_size does not stand in for size, nor c_max for c_min.
  // A row needs name, type and figure, and the figure must be a non-negative number that fits
  // int64_t with nothing after it. The order of the rows is free and the first of a name counts.
  const std::vector<row> cases = {
      {"two rows", head + "c_min 4 536870912\nsize 4 6979321856\n", true, 6979321856, 536870912},
      {"the first of two", head + "size 4 1\nc_min 4 2\nsize 4 3\nc_min 4 4\n", true, 1, 2},
      {"no final newline", head + "size 4 1\nc_min 4 2", true, 1, 2},
      {"no size", head + "c_min 4 536870912\ncompressed_size 4 1\n", false, 0, 0},
      {"no c_min", head + "size 4 6979321856\nc_max 4 1\nc 4 1\n", false, 0, 0},
      {"no type", head + "size 6979321856\nc_min 4 536870912\n", false, 0, 0},
      {"a negative figure", head + "size 3 -5\nc_min 4 536870912\n", false, 0, 0},
      {"beyond 63 bits", head + "size 4 18446744073709551615\nc_min 4 1\n", false, 0, 0},
      {"text after the figure", head + "size 4 1 kB\nc_min 4 1\n", false, 0, 0},
      {"empty", "", false, 0, 0},
  };
  for (const row &c : cases) {
    size = -1;
    minimum = -1;
    // Unlike in expectFigures, a fatal failure here ends the whole test at the first wrong row.
    ASSERT_EQ(arcstatsFigures(c.text, &size, &minimum), c.readable) << c.what;
    if (!c.readable) continue;
    EXPECT_EQ(size, c.size) << c.what;
    EXPECT_EQ(minimum, c.minimum) << c.what;
  }
}

// What the ARC holds above its minimum is added to free memory: 1800 + (6656 - 512) = 7944 MB. At
// or below the minimum nothing is added, and nothing is taken away either.
TEST(withArc, countsTheArcAboveItsMinimumAsFreeUpToTheTotal) {
  const int64_t mib = 1048576;
  struct row {
    const char *what;
    int64_t free, total, size, minimum;
    bool readable;
    int64_t freeAfter;
  };
  // The sum is capped at the total, so 20000 MB free drops to 16011 when there is an ARC but stays
  // as it is when size and minimum are 0. With a size of INT64_MAX a plain addition would
  // overflow, yet the answer must still be the total.
  const std::vector<row> cases = {
      {"a 16 GB host", 1800 * mib, 16011 * mib, 6656 * mib, 512 * mib, true, 7944 * mib},
      {"at its minimum", 1800 * mib, 16011 * mib, 512 * mib, 512 * mib, true, 1800 * mib},
      {"below its minimum", 1800 * mib, 16011 * mib, 100 * mib, 512 * mib, true, 1800 * mib},
      {"up to the total", 1800 * mib, 16011 * mib, 15000 * mib, 512 * mib, true, 16011 * mib},
      {"free already above the total", 20000 * mib, 16011 * mib, 1024 * mib, 512 * mib, true,
       16011 * mib},
      {"no ARC at all", 20000 * mib, 16011 * mib, 0, 0, true, 20000 * mib},
      {"the 64-bit limit", 1800 * mib, 16011 * mib, INT64_MAX, 0, true, 16011 * mib},
      {"a negative size", 1800 * mib, 16011 * mib, -1, 0, false, 0},
      {"a negative minimum", 1800 * mib, 16011 * mib, 6656 * mib, -1, false, 0},
  };
  for (const row &c : cases) {
    memoryBytes bytes = {c.free, c.total};
    ASSERT_EQ(withArc(c.size, c.minimum, &bytes), c.readable) << c.what;
    if (!c.readable) continue;
    EXPECT_EQ(bytes.free, c.freeAfter) << c.what;
    // Only free may change; the total has to come back as it went in.
    EXPECT_EQ(bytes.total, c.total) << c.what;
  }
}
