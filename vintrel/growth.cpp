/*
 * Merges a counter's stored history with the new reading, then decides from the merged history
 * whether the counter is quiet.
 */
#include "growth.h"

growth judgeGrowth(const std::optional<counterHistory> &last,
                   const std::optional<unsigned long long> &value, long long now, int days) {
  growth result;
  // An unchanged value keeps its old since, so the days run from the last growth.
  result.history = last;
  if (value) {
    if (!last || *value > last->value) {
      result.history = counterHistory{last ? last->name : "", *value, now, true};
    } else if (*value < last->value) {
      result.history = counterHistory{last->name, *value, now, false};
    }
  }
  if (!result.history || !value) return result;
  const counterHistory &h = *result.history;
  const bool recent = h.grew && (now < h.since || now - h.since < days * secondsPerDay);
  result.quiet = h.value > 0 && !recent;
  return result;
}
