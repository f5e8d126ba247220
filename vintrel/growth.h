// vintrel -g: a counter alerts only while it grows.
#ifndef VINTREL_GROWTH_H
#define VINTREL_GROWTH_H

#include <optional>

#include "statefile.h"

constexpr long long secondsPerDay = 86400;

struct growth {
  std::optional<counterHistory> history;  // what the state keeps of the counter now
  bool quiet = false;  // above zero and not grown for days: OK, whatever its value
};

// From what the state held (none on first sight) and the value read now (none when the
// reading lacks the counter, which keeps its history): a counter first seen or grown
// counts as grown now; one that went down takes its new value and stays quiet until it
// grows; one that grew at most days ago, or at a time after now, is judged as read.
growth judgeGrowth(const std::optional<counterHistory> &last,
                   const std::optional<unsigned long long> &value, long long now, int days);

#endif
