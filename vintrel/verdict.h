// The judgement of one disk: what smartctl gave for it, under the rules the command line
// sets, to the disk's state, its text and its figures. No I/O, so that it is tested as a
// table and whatever else a disk's judgement comes to depend on is added to its reading.
#ifndef VINTREL_VERDICT_H
#define VINTREL_VERDICT_H

#include <string>
#include <vector>

#include "aux.h"
#include "child.h"
#include "thresholds.h"

struct verdictRules {
  bool extended = false;     // -x
  bool standby = false;      // -s
  bool health = false;       // -H
  bool performance = false;  // -p
  bool history = false;      // -g, which keeps the history of the figures' counters
  std::string limit;         // -t as given, for a disk that ran out of it
  thresholdSet thresholds;   // -w and -c
};

// What was read of one disk.
struct diskReading {
  std::string shown;  // the disk's name in the status line
  const runningChild *smartctl = nullptr;
  metricSet quiet = 0;  // -g: counters that have not grown for its days, OK whatever they are
};

struct diskResult {
  int state = STATE_OK;
  // smartctl failed where only a table counts (without -x): the run ends with the read
  // error, and nothing else here is set.
  bool readFailed = false;
  std::string shown;   // the disk's name
  std::string text;    // the disk's part of the status line, beginning with its name
  std::string reason;  // why an UNREADABLE or TIMEOUT disk is one
  std::string note;    // -g: for the disk's -l line, since when its quiet counters stand still
  // The figures of a disk with a verdict, with -p, -g or ranges given, each labelled with its
  // metric's name alone, carrying the ranges of -w and -c for the metrics they name.
  std::vector<perfValue> figures;
};

diskResult judgeReading(const diskReading &reading, const verdictRules &rules);

#endif
