/*
 * Maps each metric to its option name and its word in the disk's text, and a name back to its
 * metric.
 */
#include "metrics.h"

namespace {

struct metricNames {
  const char *name;
  const char *textLabel;
};

// The enum value is the index, so the rows must keep the order of metric in metrics.h.
const metricNames names[metricCount] = {
    {"reallocated", "reallocated_count"},       {"pending", "current_pending"},
    {"uncorrectable", "offline_uncorrectable"}, {"temperature", "temperature"},
    {"media_errors", "media_errors"},           {"percentage_used", "percentage_used"},
    {"available_spare", "available_spare"},     {"grown_defects", "grown_defects"},
};

}  // namespace

const char *metricName(metric m) { return names[static_cast<int>(m)].name; }

const char *metricTextLabel(metric m) { return names[static_cast<int>(m)].textLabel; }

// Matches the whole name, case included; *found is untouched when nothing matches.
bool findMetric(const std::string &name, metric *found) {
  for (int i = 0; i < metricCount; ++i) {
    if (name == names[i].name) {
      *found = static_cast<metric>(i);
      return true;
    }
  }
  return false;
}
