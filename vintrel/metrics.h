// The figures vintrel reads of a disk, by the names -p, -w and -c give them.
#ifndef VINTREL_METRICS_H
#define VINTREL_METRICS_H

#include <string>

enum class metric {
  reallocated,
  pending,
  uncorrectable,
  temperature,
  media_errors,
  percentage_used,
  available_spare,
  grown_defects
};
const int metricCount = 8;

// A set of metrics, one bit each: those that the table judges leave to another rule.
using metricSet = unsigned;

inline metricSet metricBit(metric m) { return 1U << static_cast<unsigned>(m); }

inline bool inSet(metricSet set, metric m) { return (set & metricBit(m)) != 0; }

// The metric's name, and the metric of a name; false for a name that is none.
const char *metricName(metric m);
bool findMetric(const std::string &name, metric *found);

// The word the disk's text shows the metric's value behind ("reallocated_count" for
// reallocated), which differs from its name for the three ATA counts.
const char *metricTextLabel(metric m);

#endif
