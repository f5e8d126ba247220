/*
 * Walks the argument vector once, a repeated option replacing the earlier one, and looks for the
 * two required thresholds only after the loop, so -V and -h work without them.
 */
#include "options.h"

#include <unistd.h>

#include <cstdlib>

#include "aux.h"

quorlaneOptions readOptions(int argc, char **argv) {
  quorlaneOptions options;
  int option = 0;
  while ((option = nextOption(argc, argv, "w:c:VhCz")) != -1) {
    switch (option) {
      case 'w':
        options.warningText = optarg;
        break;
      case 'c':
        options.criticalText = optarg;
        break;
      case 'C':
        options.sources.controlGroup = true;
        break;
      case 'z':
        options.sources.arc = true;
        break;
      default:
        std::exit(standardOption(option));
    }
  }
  // Only presence is tested here; parseRange judges the text later, once the total is known.
  if (options.warningText == nullptr) exitWithMessage("Warning limit (-w) wasn't set. Exiting.");
  if (options.criticalText == nullptr) exitWithMessage("Critical limit (-c) wasn't set. Exiting.");
  return options;
}
