// What vintrel prints from the judged disks: the status line, with -l one line a disk
// after it, and with -p the performance data.
#ifndef VINTREL_REPORT_H
#define VINTREL_REPORT_H

#include <string>
#include <vector>

#include "verdict.h"

struct report {
  int state = STATE_OK;
  std::string text;       // after "SMART STATE - ", performance data included
  std::string diskLines;  // with -l: each line with its newline; else empty
};

// The last disk that is UNKNOWN or CRITICAL decides the state; else any WARNING; else OK.
// labels are those of the disks' figures, one a disk; textEnd ends the status text, before
// any performance data.
report makeReport(const std::vector<diskResult> &results, const std::vector<std::string> &labels,
                  bool perDisk, bool performance, const std::string &textEnd = "");

#endif
