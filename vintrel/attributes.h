// Judging one disk from the attribute table smartctl printed for it.
#ifndef VINTREL_ATTRIBUTES_H
#define VINTREL_ATTRIBUTES_H

#include <string>

#include "metrics.h"

// The raw value of an attribute row: its last blank-separated field, with a
// trailing bracket group such as " (2000 0)" set aside first.
std::string rawValue(const std::string &row);

// Sets *text to "NAME reallocated_count:V current_pending:V offline_uncorrectable:V"
// and returns 2 when a pending or uncorrectable value is not "0", else 1 when the
// reallocated value is not "0", else 0. A count in ruled is shown and not judged.
int evalStatus(const char *disk, std::string row5, std::string row197, std::string row198,
               std::string *text, metricSet ruled = 0);

// Sets *text to "NAME status UNKNOWN" and returns 3: a disk whose output gives no verdict.
int unknownDisk(const char *disk, std::string *text);

// The whole judgement of one disk: picks the last rows with IDs 5, 197 and 198 from
// smartctl's output, sets *text, and returns 0-2 as evalStatus does, or 3 when a row is missing.
int judgeDisk(const char *disk, const std::string &output, std::string *text, metricSet ruled = 0);

#endif
