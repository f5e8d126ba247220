/*
 * Splits a threshold list at its commas and files each range, with its text, under its metric;
 * judgeMetric then tests values against them. Parsing fills a copy, so the caller's set changes
 * only when the whole list is good.
 */
#include "thresholds.h"

#include <cstdlib>

#include "aux.h"

namespace {

bool readItem(const std::string &item, bool critical, thresholdSet *set) {
  const std::string::size_type equals = item.find('=');
  if (equals == std::string::npos) return false;
  metric named = metric::reallocated;
  alertRange range;
  const std::string text = item.substr(equals + 1);
  if (!findMetric(item.substr(0, equals), &named) || !readAlertRange(text, &range)) return false;
  metricRanges &ranges = set->ranges[static_cast<int>(named)];
  (critical ? ranges.critText : ranges.warnText) = text;
  (critical ? ranges.crit : ranges.warn) = range;
  set->named |= metricBit(named);
  return true;
}

}  // namespace

bool readThresholdList(const std::string &list, bool critical, thresholdSet *set) {
  thresholdSet read = *set;
  std::string::size_type start = 0;
  for (;;) {
    const std::string::size_type comma = list.find(',', start);
    // A trailing comma leaves an empty last item, which readItem refuses for want of '='.
    const std::string item = list.substr(start, comma == std::string::npos ? comma : comma - start);
    if (!readItem(item, critical, &read)) return false;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  *set = read;
  return true;
}

int judgeMetric(const metricRanges &ranges, const std::string &value) {
  const double number = std::strtod(value.c_str(), nullptr);
  // Empty text means no range was given, so the default range beside it must not be tested.
  if (!ranges.critText.empty() && inAlert(ranges.crit, number)) return STATE_CRITICAL;
  if (!ranges.warnText.empty() && inAlert(ranges.warn, number)) return STATE_WARNING;
  return STATE_OK;
}
