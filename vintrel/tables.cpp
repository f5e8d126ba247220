/*
 * Decides which kind of table smartctl printed and hands the output to the judge or the metrics of
 * that kind. Both choices test for NVMe first, then ATA, and leave the rest to SCSI, so a verdict
 * and its performance data come from the same table. The other functions deal with output that may
 * hold no table: whether the disk was read, what smartctl said instead, and whether the disk was
 * asleep.
 */
#include "tables.h"

#include <string_view>

#include "aux.h"
#include "lines.h"

int judgeAnyDisk(const char *disk, const std::string &output, std::string *text, metricSet ruled) {
  if (isNvmeLog(output)) return judgeNvme(disk, output, text, ruled);
  if (hasAttributeRows(output)) return judgeAtaTable(disk, output, text, ruled);
  return judgeScsi(disk, output, text, ruled);
}

std::vector<perfValue> diskMetrics(const std::string &label, const std::string &output,
                                   bool extended) {
  std::vector<perfValue> values;
  if (extended && isNvmeLog(output))
    nvmeMetrics(label, output, &values);
  else if (!extended || hasAttributeRows(output))
    ataMetrics(label, output, &values);
  else
    scsiMetrics(label, output, &values);
  return values;
}

bool isKnownTable(const std::string &output) {
  return isNvmeLog(output) || hasAttributeRows(output) || isScsiLog(output);
}

bool isUnreadable(bool exited, int exitStatus, const std::string &output) {
  if (!exited || (exitStatus & 3) != 0) return true;
  // Status 4 with ATA rows is readable, and without a table it is not. Status 0 without a table is
  // not unreadable either: judgeAnyDisk reports that as UNKNOWN.
  return exitStatus != 0 && !isKnownTable(output);
}

std::string smartctlReason(const std::string &output) {
  std::string::size_type pos = 0;
  std::string_view line;
  // The banner: smartctl's version line and the lines up to the first blank one.
  if (startsWith(output, "smartctl ")) {
    // The loop also consumes the blank line that ends the banner, so the search below starts
    // behind it.
    while (nextLine(output, &pos, &line) &&
           line.find_first_not_of(" \t\r") != std::string_view::npos) {
    }
  }
  while (nextLine(output, &pos, &line)) {
    const std::string_view::size_type end = line.find_last_not_of(" \t\r");
    if (end != std::string_view::npos)
      return shownName(std::string(line.substr(0, end + 1).substr(0, 100)));
  }
  return "no output";
}

bool wornOut(const std::string &used) {
  std::string digits;
  return percentValue(used, &digits) && compareNumbers(digits, "100") >= 0;
}

bool isAsleep(const std::string &output) {
  static const std::string_view prefix = "Device is in ";
  static const std::string_view suffix = " mode, exit(0)";
  std::string::size_type pos = 0;
  std::string_view line;
  while (nextLine(output, &pos, &line)) {
    // The size test keeps the two from sharing a blank, as in "Device is in mode, exit(0)" with 26
    // bytes against the 27 needed, and keeps the subtraction below from wrapping.
    if (line.size() >= prefix.size() + suffix.size() && startsWith(line, prefix) &&
        line.substr(line.size() - suffix.size()) == suffix)
      return true;
  }
  return false;
}
