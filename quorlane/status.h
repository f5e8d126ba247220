// The state of the free memory against the two threshold ranges, and the
// text of the status line after the state word, performance data included.
#ifndef STATUS_H
#define STATUS_H

#include <string>

#include "figures.h"
#include "range.h"

// CRITICAL when free MB lies inside the critical range, else WARNING when it
// lies inside the warning range, else OK.
int memoryStatus(const memoryFigures &figures, const thresholdRange &warning,
                 const thresholdRange &critical);

// "30% free (316 MB out of 1024 MB) |memory=316MB;102;51;0;1024"
std::string statusText(const memoryFigures &figures, const thresholdRange &warning,
                       const thresholdRange &critical);

#endif
