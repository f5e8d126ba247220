/*
 * Version and detailed help count as success; everything else ends as UNKNOWN.
 */
#include "aux.h"

int standardOption(int option) {
  switch (option) {
    case 'V':
      printVersion();
      return STATE_OK;
    case 'h':
      printHelp(true);
      return STATE_OK;
    default:
      printHelp(false);
      return STATE_UNKNOWN;
  }
}
