/*
 * Compares free megabytes with the two ranges and builds the text and performance data from the
 * same figures.
 */
#include "status.h"

#include <sstream>

#include "aux.h"

namespace {

// With the bounds -1 and 102, 0 and 101 are inside and 102 is not.
bool inside(const thresholdRange &range, int value) {
  return range.min < value && value < range.max;
}

}  // namespace

int memoryStatus(const memoryFigures &figures, const thresholdRange &warning,
                 const thresholdRange &critical) {
  // Critical goes first, as a low figure often lies inside both ranges.
  if (inside(critical, figures.freeMB)) return STATE_CRITICAL;
  if (inside(warning, figures.freeMB)) return STATE_WARNING;
  return STATE_OK;
}

std::string statusText(const memoryFigures &figures, const thresholdRange &warning,
                       const thresholdRange &critical) {
  std::ostringstream text;
  text << figures.percentFree << "% free (" << figures.freeMB << " MB out of " << figures.totalMB
       << " MB)";
  // Performance data carries the upper bounds only.
  return text.str() + performanceData({{"memory", std::to_string(figures.freeMB), "MB",
                                        std::to_string(warning.max), std::to_string(critical.max),
                                        "0", std::to_string(figures.totalMB)}});
}
