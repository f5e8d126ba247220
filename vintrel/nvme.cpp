/*
 * Judges an NVMe disk from the health log smartctl prints, and extracts its figures for the
 * performance data. isNvmeLog recognises the log by its header; judgeNvme and nvmeMetrics each
 * parse the output afresh through readLog, so neither depends on the other having run.
 */
#include <string_view>

#include "attributes.h"
#include "aux.h"
#include "lines.h"
#include "tables.h"

namespace {

// smartctl 6.x and 7.5 write ", NSID 0x..." before the closing bracket.
const std::string_view header = "SMART/Health Information (NVMe Log 0x02";

struct nvmeField {
  std::string_view label;
  const char *name;  // in the disk text; nullptr for a figure that is only compared
};

// Same order as the enum below, which indexes it. The colon in each label keeps "Available Spare:"
// from matching the threshold's line.
const nvmeField fields[] = {
    {"Critical Warning:", " critical_warning:"},
    {"Media and Data Integrity Errors:", " media_errors:"},
    {"Available Spare:", " available_spare:"},
    {"Percentage Used:", " percentage_used:"},
    {"Available Spare Threshold:", nullptr},
    {"Temperature:", nullptr},
};
// WARNING_FLAGS to USED are the fields shown in the disk's text; those behind them have a null
// name, so the loop in judgeNvme must stop at USED.
enum { WARNING_FLAGS, MEDIA_ERRORS, SPARE, USED, SPARE_THRESHOLD, TEMPERATURE, FIELD_COUNT };

// The value of each field, from its last line; found tells which fields have one.
struct healthLog {
  std::string values[FIELD_COUNT];
  bool found[FIELD_COUNT] = {};
};

healthLog readLog(const std::string &output) {
  healthLog log;
  std::string::size_type pos = 0;
  std::string_view line;
  while (nextLine(output, &pos, &line)) {
    for (int i = 0; i < FIELD_COUNT; ++i)
      if (labelledValue(line, fields[i].label, &log.values[i])) log.found[i] = true;
  }
  return log;
}

// Strictly below: 9% against 10% is true, 10% against 10% is not. A value that is no percentage
// makes it false.
bool spareBelowThreshold(const std::string &spare, const std::string &threshold) {
  std::string spareDigits;
  std::string thresholdDigits;
  return percentValue(spare, &spareDigits) && percentValue(threshold, &thresholdDigits) &&
         compareNumbers(spareDigits, thresholdDigits) < 0;
}

}  // namespace

bool isNvmeLog(const std::string &output) {
  std::string::size_type pos = 0;
  std::string_view line;
  while (nextLine(output, &pos, &line))
    if (startsWith(line, header)) return true;
  return false;
}

int judgeNvme(const char *disk, const std::string &output, std::string *text, metricSet ruled) {
  const healthLog log = readLog(output);
  const std::string *values = log.values;
  const bool *found = log.found;
  // Without these two lines no verdict is possible; other missing fields only show as "-".
  if (!found[WARNING_FLAGS] || !found[MEDIA_ERRORS]) return unknownDisk(disk, text);
  *text = disk;
  for (int i = WARNING_FLAGS; i <= USED; ++i)
    *text += fields[i].name + (found[i] ? values[i] : "-");

  // Compared as text, so any other spelling than "0x00" or "0" is critical. The warning flags
  // cannot be left to another rule through ruled, unlike the other figures.
  if (values[WARNING_FLAGS] != "0x00" ||
      (values[MEDIA_ERRORS] != "0" && !inSet(ruled, metric::media_errors)) ||
      (found[SPARE] && found[SPARE_THRESHOLD] && !inSet(ruled, metric::available_spare) &&
       spareBelowThreshold(values[SPARE], values[SPARE_THRESHOLD])))
    return STATE_CRITICAL;
  if (found[USED] && !inSet(ruled, metric::percentage_used) && wornOut(values[USED]))
    return STATE_WARNING;
  return STATE_OK;
}

// Missing fields stay empty in the log and addFigure drops them, so an incomplete log gives fewer
// figures.
void nvmeMetrics(const std::string &label, const std::string &output,
                 std::vector<perfValue> *values) {
  const healthLog log = readLog(output);
  const std::string threshold = leadingDigits(log.values[SPARE_THRESHOLD]);
  addFigure(values, {label + "_media_errors", leadingGroupedDigits(log.values[MEDIA_ERRORS]), "",
                     "", "0", "0", ""});
  addFigure(values,
            {label + "_percentage_used", leadingDigits(log.values[USED]), "%", "99", "", "0", ""});
  // The colon makes the threshold a lower bound in plugin range notation: "10%" becomes "10:",
  // critical below 10.
  addFigure(values, {label + "_available_spare", leadingDigits(log.values[SPARE]), "%", "",
                     threshold.empty() ? "" : threshold + ":", "0", "100"});
  // leadingNumber keeps the sign of a temperature below zero.
  addFigure(values,
            {label + "_temperature", leadingNumber(log.values[TEMPERATURE]), "", "", "", "", ""});
}
