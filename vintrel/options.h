// vintrel's command line.
#ifndef VINTREL_OPTIONS_H
#define VINTREL_OPTIONS_H

#include <string>
#include <vector>

#include "thresholds.h"

struct vintrelOptions {
  long long limit = 0;      // -t in nanoseconds; 0: each smartctl runs as long as it takes
  std::string limitText;    // -t as given
  std::string deviceType;   // -d; empty: none given
  thresholdSet thresholds;  // -w and -c
  std::vector<std::string> excluded;  // -e
  int parallel = 1;                   // -j
  int days = 0;                       // -g; 0: none given
  // -V, -h or an option getopt rejected, when one of them ends the run.
  int endingOption = 0;
  int firstDisk = 0;            // index in argv of the first disk name; argc when there is none
  bool extended = false;        // -x
  bool standby = false;         // -s
  bool scan = false;            // -a
  bool performance = false;     // -p
  bool health = false;          // -H
  bool perDisk = false;         // -l
  bool identityLabels = false;  // -k
  // Set before reading: -d takes only isReadOnlyDeviceType's types.
  bool readOnlyTypes = false;
};

// Reads the options with getopt until the first that ends the run: -V, -h, one that getopt
// rejects (endingOption) or a value that cannot be used, whose message line it returns.
// Otherwise it returns an empty text.
std::string readOptions(int argc, char **argv, vintrelOptions *options);

#endif
