// vintrel -g for one disk: its state as it was, and what smartctl read now, to its state
// from now on and the counters that are quiet. No I/O (statefolder.h reads and writes).
#ifndef VINTREL_HISTORY_H
#define VINTREL_HISTORY_H

#include <optional>
#include <string>
#include <vector>

#include "aux.h"
#include "metrics.h"
#include "statefile.h"

struct historyUpdate {
  diskState next;
  bool changed = false;  // next differs from what was read: the file is written
  metricSet quiet = 0;   // above zero and not grown for the days given: OK
  std::string note;      // for -l: "reallocated unchanged since 2025-06-01, ..."
};

// figures are a disk's, labelled by metric alone; a counter among them whose value is
// no number of 64 bits counts as missing. read is none on first sight; another disk's
// counts as none.
historyUpdate updateHistory(const std::optional<diskState> &read, const std::string &identity,
                            const std::vector<perfValue> &figures, long long now, int days);

// The day of a time in seconds since the epoch, in UTC: "2025-06-01".
std::string dayOf(long long time);

#endif
