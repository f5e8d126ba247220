/*
 * Feeds made-up smartctl output to the judging functions and compares the state and text they
 * give. Helpers build the output from rows or log lines, a list of cases pairs it with the
 * expected result, and a loop runs the list. judgeAnyDisk must recognise NVMe, then ATA, then
 * SCSI, and diskMetrics must make the same choice for the figures that performanceData formats.
 * The other tests cover yes-or-no questions: whether output holds a known table, counts as
 * unreadable, or came from a sleeping disk.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tables.h"

namespace {

std::string banner() {
  return "smartctl 7.3 2022-02-28 r5338 [x86_64-linux-6.1.0] (local build)\n"
         "Copyright (C) 2002-22, Bruce Allen, Christian Franke, www.smartmontools.org\n\n";
}

// A row of the default layout, as smartctl prints it for plain -A.
std::string row(int id, const char *name, const char *raw, const char *whenFailed = "-",
                bool preFail = false) {
  // The widths pad but do not cut, so a name may have at most 23 characters if a blank is to stay
  // before the flag; Airflow_Temperature_Cel has exactly 23. preFail sets both the flag's lowest
  // bit and the TYPE column, so that the two agree.
  char line[256];
  (void)std::snprintf(line, sizeof line, "%3d %-24s0x%04x   100   100   010    %-10s%-9s%-12s%s\n",
                      id, name, preFail ? 0x33 : 0x32, preFail ? "Pre-fail" : "Old_age", "Always",
                      whenFailed, raw);
  return line;
}

// A row of the brief layout (smartctl -x, -f brief): FLAGS and FAIL columns.
std::string brief(int id, const char *name, const char *flags, const char *fail, const char *raw) {
  // This layout has no TYPE column: a P as the first letter of flags marks a pre-fail attribute, a
  // dash an old-age one. FAIL is the seventh field, whereas WHEN_FAILED is the ninth in the
  // default layout.
  char line[256];
  (void)std::snprintf(line, sizeof line, "%3d %-24s%-7s  100   100   010    %-5s%s\n", id, name,
                      flags, fail, raw);
  return line;
}

// Each row has to bring its own newline, as row and brief do; the one added here makes the blank
// line after the table.
std::string ataTable(const std::string &rows) {
  return banner() +
         "=== START OF READ SMART DATA SECTION ===\n"
         "SMART Attributes Data Structure revision number: 16\n"
         "Vendor Specific SMART Attributes with Thresholds:\n"
         "ID# ATTRIBUTE_NAME          FLAG     VALUE WORST THRESH TYPE      UPDATED  "
         "WHEN_FAILED RAW_VALUE\n" +
         rows + "\n";
}

// Row 9 stands for the attributes whose counts are not judged: it never shows up in the expected
// text.
std::string healthyRows() {
  return row(5, "Reallocated_Sector_Ct", "0", "-", true) + row(9, "Power_On_Hours", "1234") +
         row(197, "Current_Pending_Sector", "0") + row(198, "Offline_Uncorrectable", "0");
}

struct Case {
  const char *name;
  std::string output;
  std::string text;  // after the disk name
  // 0 is fine, 1 a warning, 2 critical and 3 unknown. When several findings apply, the worst of
  // them decides.
  int state;
};

// A function pointer carries no default arguments, so the metricSet is passed as 0 here, while the
// direct calls to judgeNvme leave it out.
void expectJudged(int (*judge)(const char *, const std::string &, std::string *, metricSet),
                  const std::vector<Case> &cases) {
  for (const Case &c : cases) {
    // Filled beforehand so that a judge that appended to text instead of replacing it would fail.
    std::string text = "stale";
    EXPECT_EQ(judge("/dev/d", c.output, &text, 0), c.state) << c.name;
    EXPECT_EQ(text, "/dev/d" + c.text) << c.name;
  }
}

const char *const zeros = " reallocated_count:0 current_pending:0 offline_uncorrectable:0";

}  // namespace

// A nonzero count in row 5 gives state 1, in row 197 or 198 state 2. An absent row shows as a dash
// and leaves the state alone, even when all three are absent. The value is what follows the row's
// last blank once a bracket group is set aside: "9 (8 0)" gives 9, and the bare line "197" gives
// 197, as it has no blank at all.
TEST(judgeAtaTable, showsAbsentRowsAsDashAndJudgesTheRest) {
  expectJudged(
      judgeAtaTable,
      {
          {"healthy", ataTable(healthyRows()), zeros, 0},
          {"no 198", ataTable(row(5, "R", "0") + row(197, "P", "0")),
           " reallocated_count:0 current_pending:0 offline_uncorrectable:-", 0},
          {"only other rows", ataTable(row(9, "Power_On_Hours", "7") + row(12, "C", "3")),
           " reallocated_count:- current_pending:- offline_uncorrectable:-", 0},
          {"a bare ID", "197\n", " reallocated_count:- current_pending:197 offline_uncorrectable:-",
           2},
          {"reallocated", ataTable(row(5, "R", "3")),
           " reallocated_count:3 current_pending:- offline_uncorrectable:-", 1},
          {"pending", ataTable(row(197, "P", "1")),
           " reallocated_count:- current_pending:1 offline_uncorrectable:-", 2},
          {"uncorrectable and reallocated", ataTable(row(5, "R", "4") + row(198, "U", "2")),
           " reallocated_count:4 current_pending:- offline_uncorrectable:2", 2},
          {"last row of an ID counts", ataTable(row(5, "R", "8") + row(5, "R", "0")),
           " reallocated_count:0 current_pending:- offline_uncorrectable:-", 0},
          {"bracket group set aside", ataTable(row(5, "R", "0 (2000 0)")),
           " reallocated_count:0 current_pending:- offline_uncorrectable:-", 0},
          {"count before a bracket group", ataTable(row(5, "R", "9 (8 0)")),
           " reallocated_count:9 current_pending:- offline_uncorrectable:-", 1},
      });
}

// Only the exact text 0, or 0 followed by a slash and digits, passes as zero. So 0/5280540 is
// fine, while 00, an empty value, 0/, /0, 0/0/0 and 0/x raise the state as a nonzero count would.
// This way a value that cannot be understood is reported and not passed over. The text shows it
// unchanged, both halves of a pair included.
TEST(judgeAtaTable, comparesValuesAsTextAndCountsTheFirstOfTwo) {
  expectJudged(judgeAtaTable,
               {
                   {"00", ataTable(row(5, "R", "00")),
                    " reallocated_count:00 current_pending:- offline_uncorrectable:-", 1},
                   {"digit grouping kept", ataTable(row(198, "U", "1.234")),
                    " reallocated_count:- current_pending:- offline_uncorrectable:1.234", 2},
                   {"empty value", ataTable(row(5, "R", "")),
                    " reallocated_count: current_pending:- offline_uncorrectable:-", 1},
                   {"raw24/raw32 zero", ataTable(row(197, "P", "0/5280540")),
                    " reallocated_count:- current_pending:0/5280540 offline_uncorrectable:-", 0},
                   {"raw24/raw32 counted", ataTable(row(5, "R", "3/5280540")),
                    " reallocated_count:3/5280540 current_pending:- offline_uncorrectable:-", 1},
                   {"raw24/raw32 00", ataTable(row(198, "U", "00/7")),
                    " reallocated_count:- current_pending:- offline_uncorrectable:00/7", 2},
                   {"no second count", ataTable(row(197, "P", "0/")),
                    " reallocated_count:- current_pending:0/ offline_uncorrectable:-", 2},
                   {"no first count", ataTable(row(197, "P", "/0")),
                    " reallocated_count:- current_pending:/0 offline_uncorrectable:-", 2},
                   {"three counts", ataTable(row(197, "P", "0/0/0")),
                    " reallocated_count:- current_pending:0/0/0 offline_uncorrectable:-", 2},
                   {"not digits", ataTable(row(197, "P", "0/x")),
                    " reallocated_count:- current_pending:0/x offline_uncorrectable:-", 2},
               });
}

// A row whose name begins with Bogus_ keeps its value in the text, marked (bogus), but adds
// nothing to the state. That holds even for a pre-fail row failing now, which would otherwise give
// 2; it is still listed under failing_now.
TEST(judgeAtaTable, neverRaisesTheStateForABogusRow) {
  expectJudged(judgeAtaTable,
               {
                   {"bogus pending of 1",
                    ataTable(row(5, "R", "0") + row(197, "Bogus_Current_Pend_Sect", "1") +
                             row(198, "U", "0")),
                    " reallocated_count:0 current_pending:1(bogus) offline_uncorrectable:0", 0},
                   {"bogus with a bracket group", ataTable(row(5, "Bogus_Realloc", "7 (1 2)")),
                    " reallocated_count:7(bogus) current_pending:- offline_uncorrectable:-", 0},
                   {"the prefix is case-sensitive", ataTable(row(5, "bogus_Realloc", "7")),
                    " reallocated_count:7 current_pending:- offline_uncorrectable:-", 1},
                   {"a bogus row failing now is listed, not judged",
                    ataTable(row(197, "Bogus_Current_Pend_Sect", "1", "FAILING_NOW", true)),
                    " reallocated_count:- current_pending:1(bogus) offline_uncorrectable:- "
                    "failing_now:Bogus_Current_Pend_Sect",
                    0},
               });
}

// A pre-fail attribute failing now gives state 2, an old-age one 1, and a failure in the past
// nothing. The column has to be found by layout, not by searching the row: NOW or FAILING_NOW as a
// raw value does not count. The short rows have eight and six fields, so the first ends before a
// ninth field and the second before a seventh, and neither is listed.
TEST(judgeAtaTable, listsAttributesFailingNowInTableOrder) {
  expectJudged(
      judgeAtaTable,
      {
          {"pre-fail failing now",
           ataTable(healthyRows() + row(22, "Helium_Level", "1", "FAILING_NOW", true)),
           std::string(zeros) + " failing_now:Helium_Level", 2},
          {"old-age failing now",
           ataTable(healthyRows() + row(190, "Airflow_Temperature_Cel", "61", "FAILING_NOW")),
           std::string(zeros) + " failing_now:Airflow_Temperature_Cel", 1},
          {"failed in the past",
           ataTable(healthyRows() + row(22, "Helium_Level", "1", "In_the_past", true)), zeros, 0},
          {"two, in table order",
           ataTable(row(1, "Raw_Read_Error_Rate", "0", "FAILING_NOW") +
                    row(5, "R", "0", "FAILING_NOW", true) + row(197, "P", "0") +
                    row(198, "U", "0")),
           std::string(zeros) + " failing_now:Raw_Read_Error_Rate failing_now:R", 2},
          {"old-age failing and pending",
           ataTable(row(5, "R", "0") + row(197, "P", "1") + row(198, "U", "0") +
                    row(231, "Temperature", "90", "FAILING_NOW")),
           " reallocated_count:0 current_pending:1 offline_uncorrectable:0 failing_now:Temperature",
           2},
          {"brief layout, pre-fail",
           ataTable(healthyRows() + brief(22, "Helium_Level", "PO---K", "NOW", "1")),
           std::string(zeros) + " failing_now:Helium_Level", 2},
          {"brief layout, old-age",
           ataTable(healthyRows() + brief(231, "Temperature", "-O---K", "NOW", "90")),
           std::string(zeros) + " failing_now:Temperature", 1},
          {"brief layout, in the past", ataTable(brief(5, "R", "PO--CK", "Past", "1")),
           " reallocated_count:1 current_pending:- offline_uncorrectable:-", 1},
          {"brief rows only judge their own column",
           ataTable(brief(9, "Power_On_Hours", "-O--CK", "-", "NOW") +
                    brief(12, "C", "-O--CK", "-", "FAILING_NOW")),
           " reallocated_count:- current_pending:- offline_uncorrectable:-", 0},
          {"default rows too", ataTable(row(9, "Power_On_Hours", "FAILING_NOW")),
           " reallocated_count:- current_pending:- offline_uncorrectable:-", 0},
          {"a short row", "  5 R 0x0033 100 100 010 Pre-fail Always\n 22 H PO---K 1 1 25\n",
           " reallocated_count:Always current_pending:- offline_uncorrectable:-", 1},
      });
}

// An ID is 1 to 255 without leading zeros, at the start of a line or after blanks, and is followed
// by a blank or the end. A tab before it, or a letter right after it as in 5x, rules the line out.
// Nothing else in the row is needed.
TEST(hasAttributeRows, findsRowsThatBeginWithAnAttributeId) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {ataTable(healthyRows()), true},
      {"  1 Raw_Read_Error_Rate 0x000f 100 100 006 Pre-fail Always - 0\n", true},
      {"255 X\n", true},
      {"9", true},
      {"", false},
      {banner() + "=== START OF READ SMART DATA SECTION ===\n", false},
      {"256 X\n", false},
      {"0 X\n", false},
      {"05 X\n", false},
      {"\t5 X\n", false},
      {"5x X\n", false},
      {"0x05 X\n", false},
      {"                            ||||||_ K auto-keep\n", false},
  };
  for (const auto &c : cases) EXPECT_EQ(hasAttributeRows(c.first), c.second) << c.first;
}

namespace {

// An empty argument leaves its line out, which is how the cases test absent figures. The fixed
// lines are partly there to be confused with the judged ones: Available Spare Threshold begins
// like Available Spare, and Critical Comp. Temperature Time like Critical Warning. The threshold
// of 10% is what the spare cases are measured against.
std::string nvmeLog(const std::string &warning, const std::string &spare, const std::string &used,
                    const std::string &errors,
                    const std::string &header = "SMART/Health Information (NVMe Log 0x02)") {
  std::string log = banner() + "=== START OF SMART DATA SECTION ===\n" + header + "\n";
  if (!warning.empty()) log += "Critical Warning:                   " + warning + "\n";
  log += "Temperature:                        41 Celsius\n";
  if (!spare.empty()) log += "Available Spare:                    " + spare + "\n";
  log += "Available Spare Threshold:          10%\n";
  if (!used.empty()) log += "Percentage Used:                    " + used + "\n";
  log += "Data Units Read:                    593.252 [303 GB]\n";
  if (!errors.empty()) log += "Media and Data Integrity Errors:    " + errors + "\n";
  return log +
         "Error Information Log Entries:      5\n"
         "Warning  Comp. Temperature Time:    0\n"
         "Critical Comp. Temperature Time:    0\n\n";
}

// The text puts the errors second, although they are the last argument here and in nvmeLog.
std::string nvmeText(const std::string &warning, const std::string &spare, const std::string &used,
                     const std::string &errors) {
  return " critical_warning:" + warning + " media_errors:" + errors + " available_spare:" + spare +
         " percentage_used:" + used;
}

}  // namespace

// The warning and the error count are compared as text, so 0x0 is critical although it equals 0x00
// as a number. Spare and wear are compared as numbers: 9% is below the 10% threshold and gives 2,
// which a text comparison would miss, and 10% gives 0. Wear warns from 100% on, and the
// thirty-digit figure must not wrap round to a small one. A figure that is not digits and a
// percent sign is shown but not judged.
TEST(judgeNvme, judgesTheHealthLog) {
  struct Nvme {
    const char *name;
    std::string warning, spare, used, errors;
    int state;
  };
  const std::vector<Nvme> cases = {
      {"healthy", "0x00", "100%", "0%", "0", 0},
      {"critical warning", "0x04", "100%", "0%", "0", 2},
      {"warning written otherwise", "0x0", "100%", "0%", "0", 2},
      {"media errors", "0x00", "100%", "3%", "17", 2},
      {"media errors in digit groups", "0x00", "100%", "3%", "1.234", 2},
      {"spare below the threshold", "0x00", "9%", "3%", "0", 2},
      {"no spare left, warning still clear", "0x00", "0%", "3%", "0", 2},
      {"spare at the threshold", "0x00", "10%", "3%", "0", 0},
      {"spare compared as a number", "0x00", "100%", "3%", "0", 0},
      {"spare with leading zeros", "0x00", "009%", "3%", "0", 2},
      {"spare that is no percentage", "0x00", "-", "3%", "0", 0},
      {"worn out", "0x00", "100%", "100%", "0", 1},
      {"beyond its rated wear", "0x00", "100%", "255%", "0", 1},
      {"nearly worn out", "0x00", "100%", "99%", "0", 0},
      {"a huge figure", "0x00", "100%", "123456789012345678901234567890%", "0", 1},
      {"wear that is no percentage", "0x00", "100%", "100", "0", 0},
      {"worn out and failing", "0x01", "100%", "100%", "0", 2},
  };
  for (const Nvme &c : cases) {
    std::string text;
    EXPECT_EQ(judgeNvme("/dev/n", nvmeLog(c.warning, c.spare, c.used, c.errors), &text), c.state)
        << c.name;
    EXPECT_EQ(text, "/dev/n" + nvmeText(c.warning, c.spare, c.used, c.errors)) << c.name;
  }
}

// Without the warning or the error line there is no verdict, while a missing spare or wear line
// only shows as a dash. A label counts only at the start of a line. Blanks after the colon are
// dropped but later ones stay, so "0x00 " with its trailing blank is no longer 0x00 and gives 2.
// The last case has no header: judgeNvme does not ask for one.
TEST(judgeNvme, needsTheWarningAndTheErrorLines) {
  expectJudged(
      judgeNvme,
      {
          {"no critical warning", nvmeLog("", "100%", "0%", "0"), " status UNKNOWN", 3},
          {"no media errors", nvmeLog("0x00", "100%", "0%", ""), " status UNKNOWN", 3},
          {"no spare", nvmeLog("0x00", "", "0%", "0"), nvmeText("0x00", "-", "0%", "0"), 0},
          {"no wear figure", nvmeLog("0x00", "5%", "", "0"), nvmeText("0x00", "5%", "-", "0"), 2},
          {"a label with blanks before it",
           "SMART/Health Information (NVMe Log 0x02)\n Critical Warning: 0x00\n"
           "Media and Data Integrity Errors: 0\n",
           " status UNKNOWN", 3},
          {"values kept as printed",
           "Critical Warning:0x00 \nMedia and Data Integrity Errors:   0  x\n",
           " critical_warning:0x00  media_errors:0  x available_spare:- percentage_used:-", 2},
      });
}

// The match starts at the beginning of a line and stops before the closing bracket, since an NSID
// may follow 0x02.
TEST(isNvmeLog, recognisesTheHealthLogHeader) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {nvmeLog("0x00", "100%", "0%", "0"), true},
      {"SMART/Health Information (NVMe Log 0x02, NSID 0xffffffff)\n", true},
      {"SMART/Health Information (NVMe Log 0x02, NSID 0x1)", true},
      {" SMART/Health Information (NVMe Log 0x02)\n", false},
      {"SMART/Health Information (NVMe Log 0x01)\n", false},
      {"Critical Warning:                   0x00\n", false},
      {"", false},
  };
  for (const auto &c : cases) EXPECT_EQ(isNvmeLog(c.first), c.second) << c.first;
}

// Any count but the exact text 0 warns, 00 included, and no count here gives state 2. If the line
// occurs twice the later one decides, so 3 followed by 0 is fine. The vendor lines after it play
// no part.
TEST(judgeScsi, judgesTheGrownDefectList) {
  const std::string before = banner() +
                             "=== START OF READ SMART DATA SECTION ===\n"
                             "Current Drive Temperature:     40 C\n"
                             "Accumulated load-unload cycles:  974\n";
  const std::string after =
      "\nVendor (Seagate Cache) information\n  Blocks sent to initiator = 4\n";
  expectJudged(
      judgeScsi,
      {
          {"none", before + "Elements in grown defect list: 0\n" + after, " grown_defects:0", 0},
          {"twelve", before + "Elements in grown defect list: 12\n" + after, " grown_defects:12",
           1},
          {"00", before + "Elements in grown defect list: 00\n", " grown_defects:00", 1},
          {"digit grouping kept", "Elements in grown defect list: 1.234", " grown_defects:1.234",
           1},
          {"no blank after the colon", "Elements in grown defect list:0", " grown_defects:0", 0},
          {"the last line counts",
           "Elements in grown defect list: 3\nElements in grown defect list: 0\n",
           " grown_defects:0", 0},
          {"no such line", before + after, " status UNKNOWN", 3},
          {"indented", "  Elements in grown defect list: 0\n", " status UNKNOWN", 3},
      });
}

// Wear is the fallback when there is no defect list. With one, the wear is neither shown nor
// judged: 100% used beside 0 defects gives 0. A figure without a percent sign gives UNKNOWN here,
// where judgeNvme would show it and pass over it, because nothing else is left to judge.
TEST(judgeScsi, judgesTheEnduranceUsedWithoutADefectList) {
  const std::string used = "Percentage used endurance indicator: ";
  expectJudged(
      judgeScsi,
      {
          {"some used", used + "3%\nCurrent Drive Temperature:     30 C\n", " percentage_used:3%",
           0},
          {"nearly worn out", used + "99%\n", " percentage_used:99%", 0},
          {"worn out", used + "100%\n", " percentage_used:100%", 1},
          {"beyond its rated wear", used + "255%\n", " percentage_used:255%", 1},
          {"compared as a number", used + "0100%\n", " percentage_used:0100%", 1},
          {"the last line counts", used + "100%\n" + used + "2%\n", " percentage_used:2%", 0},
          {"no percentage", used + "100\n", " status UNKNOWN", 3},
          {"no figure", used + "\n", " status UNKNOWN", 3},
          {"indented", " " + used + "1%\n", " status UNKNOWN", 3},
          {"a defect list comes first", used + "100%\nElements in grown defect list: 0\n",
           " grown_defects:0", 0},
      });
}

// True goes with output that the judges can give a verdict on. The endurance line therefore needs
// its percent sign, as in judgeScsi, and a temperature alone is not enough.
TEST(isKnownTable, isATableOfAKindThatGetsAVerdict) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {nvmeLog("0x00", "100%", "0%", "0"), true},
      {"SMART/Health Information (NVMe Log 0x02)\n", true},
      {ataTable(healthyRows()), true},
      {"  9 Power_On_Hours 0x0032 100 100 000 Old_age Always - 4742\n", true},
      {"Elements in grown defect list: 0\n", true},
      {"Percentage used endurance indicator: 5%\n", true},
      {"Percentage used endurance indicator: 5\n", false},
      {"Current Drive Temperature:     40 C\n", false},
      {banner() + "Read SMART Data failed: scsi error badly formed scsi parameters\n", false},
      {banner() + "Device is in STANDBY mode, exit(0)\n", false},
      {"", false},
  };
  for (const auto &c : cases) EXPECT_EQ(isKnownTable(c.first), c.second) << c.first;
}

// Status bits 1 and 2 make a disk unreadable even if a table came, as in 3, 6 and 127. Bit 4 does
// so only without a table: 196 is 128+64+4 with none, so unreadable, while 200 is 128+64+8 with
// one, so not. A run that did not exit is unreadable whatever it printed. Status 0 without a table
// is not unreadable.
TEST(isUnreadable, byTheExitStatusBitsAndTheTable) {
  const std::string table = ataTable(healthyRows());
  const std::string none = banner() + "Smartctl open device: /dev/sdz failed: No such device\n";
  struct Case {
    bool exited;
    int status;
    // A reference, so table and none have to outlive the list of cases.
    const std::string &output;
    bool unreadable;
  };
  const std::vector<Case> cases = {
      {true, 0, table, false},   {true, 0, none, false},    {true, 1, table, true},
      {true, 2, table, true},    {true, 3, table, true},    {true, 6, table, true},
      {true, 127, table, true},  {true, 4, table, false},   {true, 4, none, true},
      {true, 64, table, false},  {true, 128, table, false}, {true, 196, none, true},
      {true, 200, table, false}, {false, 0, table, true},   {false, 9, none, true},
  };
  for (const Case &c : cases)
    EXPECT_EQ(isUnreadable(c.exited, c.status, c.output), c.unreadable)
        << c.exited << " " << c.status << " " << c.output;
}

// Each figure reads label=value;warning;critical;minimum;maximum. The limits match judgeAtaTable:
// above 0 warns for row 5 and is critical for 197 and 198. The order is fixed, wherever the rows
// stand in the table. Attribute 190 supplies the temperature only if there is no 194 row, and a
// bogus 194 still counts as there, so no temperature is given. Unlike in the verdict's text, a
// value without a leading digit is left out altogether.
TEST(diskMetrics, ataFiguresInTheirOrder) {
  const std::string d = " |d_reallocated=";
  struct Metrics {
    const char *name;
    std::string rows;
    std::string data;
  };
  const std::string temperature = row(194, "Temperature_Celsius", "36 (Min/Max 20/45)");
  const std::string airflow = row(190, "Airflow_Temperature_Cel", "38 (Min/Max 21/47)");
  // Hides the zeros of the file's own namespace, which is the verdict's text and not its figures.
  const std::string zeros = d + "0;0;;0; d_pending=0;;0;0; d_uncorrectable=0;;0;0;";
  const std::vector<Metrics> cases = {
      {"healthy", healthyRows(), zeros},
      {"with the temperature", healthyRows() + temperature, zeros + " d_temperature=36;;;;"},
      {"the temperature before the rows", temperature + healthyRows(),
       zeros + " d_temperature=36;;;;"},
      {"airflow where 194 is absent", airflow + healthyRows(), zeros + " d_temperature=38;;;;"},
      {"194 where both are", airflow + temperature + healthyRows(),
       zeros + " d_temperature=36;;;;"},
      {"a bogus 194 hides 190", airflow + row(194, "Bogus_Temperature", "99") + healthyRows(),
       zeros},
      {"a bogus row is left out",
       row(5, "R", "0") + row(197, "Bogus_Current_Pend_Sect", "1") + row(198, "U", "0"),
       d + "0;0;;0; d_uncorrectable=0;;0;0;"},
      {"absent rows are left out", row(197, "P", "3"), " |d_pending=3;;0;0;"},
      {"raw24/raw32 by its first count", row(5, "R", "3/5280540"), d + "3;0;;0;"},
      {"a bracket group set aside", row(5, "R", "9 (8 0)"), d + "9;0;;0;"},
      {"digits as printed", row(5, "R", "00") + row(198, "U", "4294967295"),
       d + "00;0;;0; d_uncorrectable=4294967295;;0;0;"},
      {"no leading digit", row(5, "R", "-") + row(197, "P", "") + row(198, "U", "x1"), ""},
      {"the last row of an ID", row(5, "R", "8") + row(5, "R", "1"), d + "1;0;;0;"},
      {"nothing to graph", row(9, "Power_On_Hours", "4742"), ""},
  };
  for (const Metrics &c : cases) {
    // The ATA figures, temperature included, must not depend on the extended flag; the NVMe and
    // SCSI ones appear only with it.
    for (bool extended : {false, true})
      EXPECT_EQ(performanceData(diskMetrics("d", ataTable(c.rows), extended)), c.data) << c.name;
  }
}

// The limits again follow the verdict. Wear has 99 as its warning limit, so 100% is the first to
// exceed it, and 10: means critical below 10, the threshold the log itself prints. Without a
// threshold line that field stays empty. Digit grouping is dropped because a figure has to be a
// plain number: both 2,137 and 1.234 lose their separator.
TEST(diskMetrics, nvmeFiguresUnderX) {
  const std::string spare = "d_available_spare=100%;;10:;0;100 d_temperature=41;;;;";
  struct Metrics {
    const char *name;
    std::string log;
    std::string data;
  };
  const std::vector<Metrics> cases = {
      {"healthy", nvmeLog("0x00", "100%", "3%", "0"),
       " |d_media_errors=0;;0;0; d_percentage_used=3%;99;;0; " + spare},
      {"digit grouping dropped", nvmeLog("0x00", "100%", "3%", "2,137"),
       " |d_media_errors=2137;;0;0; d_percentage_used=3%;99;;0; " + spare},
      {"grouped with points", nvmeLog("0x00", "100%", "3%", "1.234"),
       " |d_media_errors=1234;;0;0; d_percentage_used=3%;99;;0; " + spare},
      {"absent lines left out", nvmeLog("0x00", "", "", "0"),
       " |d_media_errors=0;;0;0; d_temperature=41;;;;"},
      {"no threshold", "SMART/Health Information (NVMe Log 0x02)\nAvailable Spare: 7%\n",
       " |d_available_spare=7%;;;0;100"},
      {"sensors are not the temperature",
       "SMART/Health Information (NVMe Log 0x02)\nTemperature Sensor 1: 50 Celsius\n", ""},
  };
  for (const Metrics &c : cases)
    EXPECT_EQ(performanceData(diskMetrics("d", c.log, true)), c.data) << c.name;
  EXPECT_EQ(performanceData(diskMetrics("d", nvmeLog("0x00", "100%", "3%", "0"), false)), "");
}

// As in judgeScsi, the endurance used is given only where there is no defect list, even if its
// line comes first. A temperature that is not a number is left out without affecting the other
// figures.
TEST(diskMetrics, scsiFiguresUnderX) {
  const std::string temperature = "Current Drive Temperature:     40 C\n";
  const std::string used = "Percentage used endurance indicator: 3%\n";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {temperature + "Elements in grown defect list: 0\n",
       " |d_grown_defects=0;0;;0; d_temperature=40;;;;"},
      {"Elements in grown defect list: 12\n", " |d_grown_defects=12;0;;0;"},
      {used + temperature, " |d_percentage_used=3%;99;;0; d_temperature=40;;;;"},
      {used + "Elements in grown defect list: 0\n" + temperature,
       " |d_grown_defects=0;0;;0; d_temperature=40;;;;"},
      {"Current Drive Temperature:     <not available>\nElements in grown defect list: 0\n",
       " |d_grown_defects=0;0;;0;"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(performanceData(diskMetrics("d", c.first, true)), c.second) << c.first;
}

// Each output here but the last holds two kinds, with the one that must win put second, so
// recognition cannot go by position. The figures of the losing kind must not appear at all.
TEST(diskMetrics, ofTheKindJudgeAnyDiskRecognises) {
  const std::string nvme = nvmeLog("0x00", "100%", "0%", "0");
  const std::string ata = ataTable(row(5, "R", "1"));
  const std::string scsi = "Elements in grown defect list: 5\n";
  EXPECT_EQ(performanceData(diskMetrics("x", ata + nvme, true)),
            " |x_media_errors=0;;0;0; x_percentage_used=0%;99;;0; "
            "x_available_spare=100%;;10:;0;100 x_temperature=41;;;;");
  EXPECT_EQ(performanceData(diskMetrics("x", scsi + ata, true)), " |x_reallocated=1;0;;0;");
  EXPECT_EQ(performanceData(diskMetrics("x", scsi + ata, false)), " |x_reallocated=1;0;;0;");
  EXPECT_EQ(performanceData(diskMetrics("x", scsi, false)), "");
}

// The order matters when output holds more than one kind: the defect count of 5 would warn, but
// beside an ATA table it is ignored and the state is 0. Output of no kind gives UNKNOWN and not a
// clean 0.
TEST(judgeAnyDisk, recognisesNvmeFirstThenAtaThenScsi) {
  const std::string nvme = nvmeLog("0x00", "100%", "0%", "0");
  const std::string ata = ataTable(healthyRows());
  const std::string scsi = "Elements in grown defect list: 5\n";
  expectJudged(
      judgeAnyDisk,
      {
          {"NVMe", nvme, nvmeText("0x00", "100%", "0%", "0"), 0},
          {"NVMe before ATA", ata + nvme, nvmeText("0x00", "100%", "0%", "0"), 0},
          {"ATA", ata, zeros, 0},
          {"ATA before SCSI", scsi + ata, zeros, 0},
          {"SCSI", scsi, " grown_defects:5", 1},
          {"nothing of the kind", banner() + "Read SMART Data failed\n", " status UNKNOWN", 3},
          {"empty", "", " status UNKNOWN", 3},
      });
}

// The whole line must match: fixed text, any mode name, then " mode, exit(0)". The name may be
// empty, but the blanks on both sides of it are required, so two blanks in a row match and a
// single one does not. A trailing blank or carriage return, another exit code or a line break
// inside rules the line out; the final newline may be missing.
TEST(isAsleep, findsSmartctlsStandbyLine) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {banner() + "Device is in STANDBY mode, exit(0)\n", true},
      {banner() + "Device is in SLEEP mode, exit(0)\n", true},
      {"Device is in STANDBY_Y mode, exit(0)", true},
      {"Device is in IDLE_B mode, exit(0)\n", true},
      {"Device is in  mode, exit(0)\n", true},
      {banner() + "Device is in STANDBY mode, exit(2)\n", false},
      {" Device is in STANDBY mode, exit(0)\n", false},
      {"Device is in STANDBY mode, exit(0) \n", false},
      {"Device is in STANDBY mode, exit(0)\r\n", false},
      {"Device is in mode, exit(0)\n", false},
      {"Device is in STANDBY mode\n, exit(0)\n", false},
      {ataTable(healthyRows()), false},
      {"", false},
  };
  for (const auto &c : cases) EXPECT_EQ(isAsleep(c.first), c.second) << c.first;
}
