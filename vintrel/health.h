// smartctl's own verdict on a disk (smartctl -H): the drive's health self-assessment.
#ifndef VINTREL_HEALTH_H
#define VINTREL_HEALTH_H

#include <string>

struct healthVerdict {
  bool found = false;    // a health line was printed
  bool failing = false;  // its result is other than PASSED, or its SCSI status other than OK
  std::string result;    // as the status line shows it: control bytes and '|' as '?', 40 bytes
};

// From the first line "SMART overall-health self-assessment test result: R" (ATA, NVMe)
// or "SMART Health Status: S" (SCSI).
healthVerdict readHealth(const std::string &output);

#endif
