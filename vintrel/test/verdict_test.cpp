/*
 * Runs canned smartctl output and hand-made child results through the threshold, health, judgement
 * and report functions, and compares states and texts exactly. No smartctl is started: the helpers
 * below build the attribute table, the finished child and the parsed ranges that the tests share.
 * The cases of judgeReading join those pieces, while makeReport is given disk results filled in by
 * hand.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "health.h"
#include "perfdata.h"
#include "report.h"
#include "tables.h"
#include "thresholds.h"
#include "verdict.h"

namespace {

// The expectations of judgeReading rest on these raw values: reallocated 8, temperature 61,
// pending 0 and uncorrectable 0. Changing one changes states, texts and figures further down.
std::string table() {
  return "ID# ATTRIBUTE_NAME          FLAG     VALUE WORST THRESH TYPE      UPDATED  WHEN_FAILED "
         "RAW_VALUE\n"
         "  5 Reallocated_Sector_Ct   0x0033   100   100   010    Pre-fail  Always       -       "
         "8\n"
         "194 Temperature_Celsius     0x0022   100   100   000    Old_age   Always       -       "
         "61\n"
         "197 Current_Pending_Sector  0x0012   100   100   000    Old_age   Always       -       "
         "0\n"
         "198 Offline_Uncorrectable   0x0010   100   100   000    Old_age   Offline      -       "
         "0\n";
}

// Status is the exit code, with smartctl's result bits in it. The signalled and timedOut fields
// keep their defaults, so judgeReading takes the child as one that ended by itself.
runningChild exited(int status, const std::string &output) {
  runningChild child;
  child.finished = true;
  child.status = status;
  child.output = output;
  return child;
}

// A nullptr stands for an option not given, which differs from "", a list that is refused. EXPECT
// is used because gtest's ASSERT macros need a function returning void.
thresholdSet thresholds(const char *warn, const char *crit) {
  thresholdSet set;
  if (warn != nullptr) {
    EXPECT_TRUE(readThresholdList(warn, false, &set)) << warn;
  }
  if (crit != nullptr) {
    EXPECT_TRUE(readThresholdList(crit, true, &set)) << crit;
  }
  return set;
}

}  // namespace

TEST(readThresholdList, readsItemsAndRefusesTheRestWhole) {
  thresholdSet set;
  ASSERT_TRUE(readThresholdList("pending=5,temperature=50", false, &set));
  ASSERT_TRUE(readThresholdList("temperature=60,temperature=@0:10", true, &set));
  // The set is built up over both calls: pending comes from the first list alone, temperature from
  // both.
  EXPECT_EQ(set.named, metricBit(metric::pending) | metricBit(metric::temperature));
  EXPECT_EQ(set.ranges[static_cast<int>(metric::temperature)].warnText, "50");
  EXPECT_EQ(set.ranges[static_cast<int>(metric::temperature)].critText, "@0:10");
  // In "reallocated=1,bogus=1" the first item is good, so this list shows that nothing of a
  // refused list is kept. The others cover empty items, a missing or second '=', a range that
  // starts above its end, and a name in the wrong case.
  for (const char *list : {"", ",", "pending=5,", "reallocated=1,bogus=1", "pending", "=1",
                           "pending=1=2", "pending=5:1", "PENDING=1"}) {
    thresholdSet kept = set;
    EXPECT_FALSE(readThresholdList(list, false, &kept)) << list;
    EXPECT_EQ(kept.named, set.named) << list;
    EXPECT_EQ(kept.ranges[static_cast<int>(metric::temperature)].warnText, "50") << list;
  }
}

TEST(judgeMetric, criticalFirstThenWarning) {
  const thresholdSet set = thresholds("temperature=50", "temperature=60");
  const metricRanges &ranges = set.ranges[static_cast<int>(metric::temperature)];
  // A bare 50 means 0 to 50 with both ends included, so 50 is OK and 51 warns. 60 is outside the
  // warning range but still inside the critical one. -1 lies below both, and the critical range is
  // tested first.
  const std::vector<std::pair<const char *, int>> cases = {
      {"0", STATE_OK},       {"50", STATE_OK},       {"51", STATE_WARNING},
      {"60", STATE_WARNING}, {"61", STATE_CRITICAL}, {"-1", STATE_CRITICAL}};
  for (const auto &c : cases) EXPECT_EQ(judgeMetric(ranges, c.first), c.second) << c.first;
  // With no critical range given, 6 can reach no more than WARNING.
  const thresholdSet onlyWarn = thresholds("pending=5", nullptr);
  EXPECT_EQ(judgeMetric(onlyWarn.ranges[static_cast<int>(metric::pending)], "6"), STATE_WARNING);
}

TEST(readHealth, theFirstVerdictLineOfEitherKind) {
  struct healthCase {
    std::string output;
    bool found;
    bool failing;
    std::string result;
  };
  // A result other than PASSED or OK counts as failing, even an empty one. Trailing blanks and
  // '\r' are dropped, '|' and control characters become '?', and the text is cut at 40 characters.
  // A line that starts with a space or lacks the full wording is not a verdict.
  const std::vector<healthCase> cases = {
      {"SMART overall-health self-assessment test result: PASSED\n", true, false, "PASSED"},
      {"SMART overall-health self-assessment test result: PASSED \r\n", true, false, "PASSED"},
      {"SMART overall-health self-assessment test result: FAILED!\n", true, true, "FAILED!"},
      {"SMART Health Status: OK\n", true, false, "OK"},
      {"SMART Health Status: FAILURE PREDICTION THRESHOLD EXCEEDED [asc=5d, ascq=10]\n", true, true,
       "FAILURE PREDICTION THRESHOLD EXCEEDED [a"},
      {"SMART Health Status: OK|x\x01\n", true, true, "OK?x?"},
      {"SMART Health Status:\n", true, true, ""},
      {"SMART Health Status: OK\nSMART Health Status: BAD\n", true, false, "OK"},
      {" SMART Health Status: BAD\nSMART overall-health: FAILED!\n", false, false, ""},
      {"", false, false, ""},
  };
  for (const healthCase &c : cases) {
    const healthVerdict v = readHealth(c.output);
    EXPECT_EQ(v.found, c.found) << c.output;
    EXPECT_EQ(v.failing, c.failing) << c.output;
    EXPECT_EQ(v.result, c.result) << c.output;
  }
}

TEST(smartctlReason, theFirstLineAfterTheBannerThatIsNotBlank) {
  // Blank lines are skipped with or without a banner, a long line is cut at 100 characters, and a
  // banner with nothing after it counts as no output.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"smartctl 7.3 x\nCopyright (C)\n\nRead Device Identity failed: Invalid argument\n\nmore\n",
       "Read Device Identity failed: Invalid argument"},
      {"smartctl 7.3 x\n\n  \n/dev/sdz: Unable to detect device type\n",
       "/dev/sdz: Unable to detect device type"},
      {"\n\nno banner | here\x1b\r\n", "no banner ? here?"},
      {std::string(150, 'x'), std::string(100, 'x')},
      {"smartctl 7.3 x\nCopyright (C)\n", "no output"},
      {"", "no output"},
  };
  for (const auto &c : cases) EXPECT_EQ(smartctlReason(c.first), c.second) << c.first;
}

TEST(judgeReading, rulesOfEachKindOfReading) {
  struct readingCase {
    const char *name;
    runningChild smartctl;
    verdictRules rules;
    int state;
    std::string text;
  };
  verdictRules plain;
  verdictRules health;
  health.health = true;
  verdictRules extendedHealth = health;
  extendedHealth.extended = true;
  verdictRules ranged;
  // The table's 8 and 0 lie within 10 and 0, so the WARNING of this case comes from temperature
  // alone: 61 is above 60.
  ranged.thresholds = thresholds("reallocated=10,temperature=60", "pending=0");
  verdictRules cold = ranged;
  // This replaces the whole set, so reallocated falls back to the table's rule, which warns at 8.
  // "70:" alerts below 70, and the CRITICAL it gives for 61 outranks that warning.
  cold.thresholds = thresholds(nullptr, "temperature=70:");
  const std::string failed =
      "SMART overall-health self-assessment test result: FAILED!\n\n" + table();
  const std::string counts = " reallocated_count:8 current_pending:0 offline_uncorrectable:0";
  // A failed health verdict sets CRITICAL outright, so it even replaces the UNKNOWN of a disk
  // without a table. A missing verdict adds its text and leaves the state as it was. An unreadable
  // disk is settled before its health line is looked at.
  const std::vector<readingCase> cases = {
      {"today's rule", exited(0, table()), plain, STATE_WARNING, counts},
      {"ranges alone", exited(0, table()), ranged, STATE_WARNING, counts + " temperature:61"},
      {"below a range", exited(0, table()), cold, STATE_CRITICAL, counts + " temperature:61"},
      {"health failed", exited(0, failed), health, STATE_CRITICAL, counts + " health:FAILED!"},
      {"no health line", exited(0, table()), health, STATE_WARNING, counts + " health:unavailable"},
      {"bit 3 with -H", exited(8, failed), health, STATE_CRITICAL, counts + " health:FAILED!"},
      {"no table, failed", exited(0, "SMART Health Status: BAD\n"), extendedHealth, STATE_CRITICAL,
       " status UNKNOWN health:BAD"},
      {"unreadable", exited(2, failed), extendedHealth, STATE_UNKNOWN, " status UNREADABLE"},
  };
  for (const readingCase &c : cases) {
    // The reading holds a pointer to the child, which must outlive the call.
    const diskResult r = judgeReading({"/dev/sda", &c.smartctl}, c.rules);
    EXPECT_FALSE(r.readFailed) << c.name;
    EXPECT_EQ(r.state, c.state) << c.name;
    EXPECT_EQ(r.text, "/dev/sda" + c.text) << c.name;
  }
  // With health on, only bits 0 to 2 mean a failed read: 12 & 7 is 4, while the 8 of the table
  // above gives 0 and is judged.
  for (int status : {1, 2, 4, 12}) {
    const runningChild child = exited(status, failed);
    EXPECT_TRUE(judgeReading({"/dev/sda", &child}, health).readFailed) << status;
  }
  // Without health, any status but 0 is a failed read, 8 included.
  const runningChild withBit3 = exited(8, table());
  EXPECT_TRUE(judgeReading({"/dev/sda", &withBit3}, plain).readFailed);
}

TEST(judgeReading, figuresCarryTheRangesOfTheMetricsNamed) {
  verdictRules rules;
  rules.thresholds = thresholds("pending=5", nullptr);
  const runningChild child = exited(0, table());
  const diskResult r = judgeReading({"/dev/sda", &child}, rules);
  // The figures appear although performance is off, because a named metric is enough to collect
  // them. Naming pending replaces both its limits, so its critical field is empty; the other
  // metrics keep the ones they came with.
  EXPECT_EQ(performanceData(r.figures),
            " |reallocated=8;0;;0; pending=0;5;;0; uncorrectable=0;;0;0; temperature=61;;;;");
}

TEST(makeReport, oneLineADiskWithThoseNotOkFirst) {
  std::vector<diskResult> results(4);
  const char *names[] = {"/dev/a", "/dev/b", "/dev/c", "/dev/d"};
  const int states[] = {STATE_OK, STATE_CRITICAL, STATE_OK, STATE_WARNING};
  for (int i = 0; i < 4; ++i) {
    results[i].shown = names[i];
    results[i].state = states[i];
    results[i].text = std::string(names[i]) + " x:" + std::to_string(i);
    results[i].figures = {{"x", std::to_string(i), "", "", "", "", ""}};
  }
  results[1].reason = "why";
  // The last label differs from the disk's name, which shows that the data is labelled from this
  // list and not from the results.
  const std::vector<std::string> labels = {"a", "b", "c", "a_2"};
  const report single = makeReport(results, labels, false, true);
  EXPECT_EQ(single.state, STATE_CRITICAL);
  EXPECT_EQ(single.text,
            "disk status: /dev/a x:0, /dev/b x:1, /dev/c x:2, /dev/d x:3 |a_x=0;;;; b_x=1;;;; "
            "c_x=2;;;; a_2_x=3;;;;");
  EXPECT_EQ(single.diskLines, "");
  // With a line for each disk, the status line names just the disks that are not OK, and the
  // reason appears only on the disk's own line.
  const report lines = makeReport(results, labels, true, false);
  EXPECT_EQ(lines.text, "disk status: /dev/b x:1, /dev/d x:3");
  EXPECT_EQ(lines.diskLines,
            "/dev/b: CRITICAL x:1 (why)\n/dev/d: WARNING x:3\n/dev/a: OK x:0\n/dev/c: OK x:2\n");
  const report both = makeReport(results, labels, true, true);
  EXPECT_EQ(both.text, lines.text);
  // The performance data moves to the end of the last disk line, ahead of its newline.
  EXPECT_EQ(both.diskLines,
            "/dev/b: CRITICAL x:1 (why)\n/dev/d: WARNING x:3\n/dev/a: OK x:0\n"
            "/dev/c: OK x:2 |a_x=0;;;; b_x=1;;;; c_x=2;;;; a_2_x=3;;;;\n");
  results[1].state = STATE_OK;
  results[3].state = STATE_OK;
  EXPECT_EQ(makeReport(results, labels, true, false).text, "disk status: 4 disks OK");
  // labels still holds four entries here; the count in the text follows the results.
  results.resize(1);
  EXPECT_EQ(makeReport(results, labels, true, false).text, "disk status: 1 disk OK");
}

TEST(uniqueLabels, aRepeatedLabelGetsTheNextFreeNumber) {
  // Labels are given in order, without "/dev/". The fourth name, "sda_2", is already taken by the
  // second disk and becomes "sda_2_2"; the fifth finds "sda" and "sda_2" taken and gets "sda_3",
  // which pushes the last to "sda_3_2".
  EXPECT_EQ(uniqueLabels({"/dev/sda", "sda", "/dev/sdb", "sda_2", "/dev/sda", "sda_3"}),
            (std::vector<std::string>{"sda", "sda_2", "sdb", "sda_2_2", "sda_3", "sda_3_2"}));
  // Different names can collide once '|' and ';' have become '_', so uniqueness is judged after
  // that replacement.
  EXPECT_EQ(uniqueLabels({"a|b", "a;b", "a_b"}),
            (std::vector<std::string>{"a_b", "a_b_2", "a_b_3"}));
}
