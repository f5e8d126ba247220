// quorlane's command line: the two thresholds and what the figures take in.
#ifndef OPTIONS_H
#define OPTIONS_H

#include "figures.h"

struct quorlaneOptions {
  // Where they lie in the argument vector, for the whole run.
  const char *warningText = nullptr;
  const char *criticalText = nullptr;
  memorySources sources;
};

// The options of the command line. Ends the run as -V, -h and a rejected option
// do, and with the message line of a missing -w or -c.
quorlaneOptions readOptions(int argc, char **argv);

#endif
