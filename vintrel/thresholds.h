// The ranges of -w and -c: "METRIC=RANGE" items joined by ',', each metric judged by the
// ranges given for it instead of the rule of its table.
#ifndef VINTREL_THRESHOLDS_H
#define VINTREL_THRESHOLDS_H

#include <array>
#include <string>

#include "alertrange.h"
#include "metrics.h"

struct metricRanges {
  std::string warnText;  // as given, for the performance data; empty: none
  std::string critText;
  alertRange warn;
  alertRange crit;
};

struct thresholdSet {
  std::array<metricRanges, metricCount> ranges;
  metricSet named = 0;  // the metrics of either list
};

// Adds the items of one -w (critical false) or -c list to *set; a later item for the same
// metric replaces the earlier one. False for an empty list or item, an unknown metric or
// a range readAlertRange refuses.
bool readThresholdList(const std::string &list, bool critical, thresholdSet *set);

// The state of a metric that is named: CRITICAL where its -c range alerts, else WARNING
// where its -w range does, else OK. value is a decimal number as -p reports it.
int judgeMetric(const metricRanges &ranges, const std::string &value);

#endif
