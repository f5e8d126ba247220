/*
 * Takes the verdict from the first line of smartctl's output that bears the ATA or the SCSI health
 * label; later ones are not read.
 */
#include "health.h"

#include <string_view>

#include "aux.h"
#include "lines.h"

namespace {

const std::string_view selfAssessment = "SMART overall-health self-assessment test result:";
const std::string_view scsiStatus = "SMART Health Status:";
const std::string::size_type shownBytes = 40;

}  // namespace

healthVerdict readHealth(const std::string &output) {
  healthVerdict verdict;
  std::string::size_type pos = 0;
  std::string_view line;
  while (nextLine(output, &pos, &line)) {
    std::string result;
    const char *good = nullptr;
    if (labelledValue(line, selfAssessment, &result))
      good = "PASSED";
    else if (labelledValue(line, scsiStatus, &result))
      good = "OK";
    else
      continue;
    // A report written on Windows ends its lines with a carriage return.
    result.erase(result.find_last_not_of(" \r") + 1);
    verdict.found = true;
    // Anything but the exact good word of the label found counts as failing. The whole result is
    // compared, before it is cut for display.
    verdict.failing = result != good;
    verdict.result = shownName(result.substr(0, shownBytes));
    break;
  }
  return verdict;
}
