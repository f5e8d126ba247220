// Memory plugin: free physical memory of the local machine, tested against a
// critical and a warning threshold range.
#include <unistd.h>

#include <iostream>

#include "aux.h"
#include "figures.h"
#include "range.h"
#include "status.h"

const char *servicename = "MEMORY";

void printVersion() { printVersionText("quorlane"); }

void printHelp(bool detailed) {
  helpText help;
  help.program = "quorlane";
  help.description = {"Check free memory space on local machine."};
  help.usage = {"quorlane [-hV] -w <percent_free>% -c <percent_free>%",
                "quorlane [-hV] -w <bytes_free> -c <bytes_free>"};
  help.options = {
      {"-w INTEGER",
       "Exit with WARNING status if less than INTEGER bytes of memory space are free"},
      {"-w PERCENT%", "Exit with WARNING status if less than PERCENT of memory space is free"},
      {"-c INTEGER",
       "Exit with CRITICAL status if less than INTEGER bytes of memory space are free"},
      {"-c PERCENT%", "Exit with CRITCAL status if less than PERCENT of memory space is free"}};
  printHelpText(help, detailed);
}

int main(int argc, char **argv) {
  armWatchdog();

  const char *warningText = nullptr;
  const char *criticalText = nullptr;
  int option = 0;
  while ((option = getopt(argc, argv, "w:c:Vh")) != -1) {
    switch (option) {
      case 'w':
        warningText = optarg;
        break;
      case 'c':
        criticalText = optarg;
        break;
      default:
        return standardOption(option);
    }
  }
  if (warningText == nullptr) {
    std::cout << "Warning limit (-w) wasn't set. Exiting." << std::endl;
    return STATE_UNKNOWN;
  }
  if (criticalText == nullptr) {
    std::cout << "Critical limit (-c) wasn't set. Exiting." << std::endl;
    return STATE_UNKNOWN;
  }

  memoryFigures figures = {0, 0, 0};
  if (!readFigures(&figures)) {
    std::cout << "Memory figures could not be read" << std::endl;
    return STATE_UNKNOWN;
  }

  thresholdRange warning = {0, 0};
  thresholdRange critical = {0, 0};
  try {
    warning = parseRange(warningText, figures.totalMB);
    critical = parseRange(criticalText, figures.totalMB);
  } catch (const rangeException &e) {
    std::cout << e.what() << std::endl;
    return STATE_UNKNOWN;
  } catch (const integerConversionException &e) {
    std::cout << e.what() << std::endl;
    return STATE_UNKNOWN;
  }

  const int status = memoryStatus(figures, warning, critical);
  printStatusLine(status, statusText(figures, warning, critical));
  return status;
}
