#include <string_view>

#include "attributes.h"
#include "aux.h"
#include "lines.h"
#include "tables.h"

namespace {

const std::string_view grownDefects = "Elements in grown defect list:";
// What SAS SSDs, and NVMe drives behind SCSI translation, print instead of a defect list.
const std::string_view enduranceUsed = "Percentage used endurance indicator:";
const std::string_view temperature = "Current Drive Temperature:";

// The value of each line, from the last of its kind; empty where there is none.
struct scsiLog {
  bool hasDefects = false;
  std::string defects;
  bool hasUsed = false;
  std::string used;
  std::string temperature;
};

scsiLog readLog(const std::string &output) {
  scsiLog log;
  std::string::size_type pos = 0;
  std::string_view line;
  while (nextLine(output, &pos, &line)) {
    if (labelledValue(line, grownDefects, &log.defects)) log.hasDefects = true;
    if (labelledValue(line, enduranceUsed, &log.used)) log.hasUsed = true;
    labelledValue(line, temperature, &log.temperature);
  }
  return log;
}

// The endurance figure, digits right before a '%': only a table with one is judged by it.
bool usedPercent(const scsiLog &log, std::string *digits) {
  return log.hasUsed && percentValue(log.used, digits);
}

}  // namespace

bool isScsiLog(const std::string &output) {
  const scsiLog log = readLog(output);
  std::string used;
  return log.hasDefects || usedPercent(log, &used);
}

int judgeScsi(const char *disk, const std::string &output, std::string *text, metricSet ruled) {
  const scsiLog log = readLog(output);
  std::string used;
  if (log.hasDefects) {
    *text = std::string(disk) + " grown_defects:" + log.defects;
    return log.defects == "0" || inSet(ruled, metric::grown_defects) ? STATE_OK : STATE_WARNING;
  }
  if (!usedPercent(log, &used)) return unknownDisk(disk, text);
  *text = std::string(disk) + " percentage_used:" + log.used;
  return wornOut(log.used) && !inSet(ruled, metric::percentage_used) ? STATE_WARNING : STATE_OK;
}

void scsiMetrics(const std::string &label, const std::string &output,
                 std::vector<perfValue> *values) {
  const scsiLog log = readLog(output);
  std::string used;
  if (log.hasDefects)
    addFigure(values, {label + "_grown_defects", leadingDigits(log.defects), "", "0", "", "0", ""});
  else if (usedPercent(log, &used))
    addFigure(values, {label + "_percentage_used", used, "%", "99", "", "0", ""});
  addFigure(values, {label + "_temperature", leadingNumber(log.temperature), "", "", "", "", ""});
}
