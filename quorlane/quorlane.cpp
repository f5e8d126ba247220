// Memory plugin: free physical memory of the local machine, tested against a
// critical and a warning threshold range.
#include <iostream>

#include "aux.h"
#include "figures.h"
#include "options.h"
#include "range.h"
#include "status.h"

const char *servicename = "MEMORY";

void printVersion() { printVersionText("quorlane"); }

void printHelp(bool detailed) {
  helpText help;
  help.program = "quorlane";
  help.description = {"Check free memory space on local machine."};
  help.usage = {"quorlane [-hVCz] -w <percent_free>% -c <percent_free>%",
                "quorlane [-hVCz] -w <megabytes_free> -c <megabytes_free>"};
  // "Less than" is meant strictly: a bare 500 becomes the exclusive bounds -1 and 500, so 499 MB
  // free alerts and 500 MB does not.
  help.options = {
      {"-w INTEGER",
       "Exit with WARNING status if less than INTEGER megabytes of memory space are free"},
      {"-w PERCENT%", "Exit with WARNING status if less than PERCENT of memory space is free"},
      {"-c INTEGER",
       "Exit with CRITICAL status if less than INTEGER megabytes of memory space are free"},
      {"-c PERCENT%", "Exit with CRITICAL status if less than PERCENT of memory space is free"},
      {"-C",
       "Use the memory limit and use of this process's control group where the limit is below "
       "the machine's memory (Linux only; elsewhere the machine's memory is used)"},
      {"-z", "Count the ZFS ARC's size above its minimum as free memory space"}};
  printHelpText(help, detailed);
}

int main(int argc, char **argv) {
  // Comes before readFigures, which on BSD waits for child processes to end.
  armWatchdog();
  const quorlaneOptions options = readOptions(argc, argv);

  memoryFigures figures = {0, 0, 0};
  // The figures must be there before the thresholds are parsed, since percentage bounds are taken
  // of totalMB.
  if (!readFigures(options.sources, &figures)) exitWithMessage("Memory figures could not be read");

  thresholdRange warning = {0, 0};
  thresholdRange critical = {0, 0};
  try {
    // With a total of 1024 MB, "10%" gives 102.4, cut to 102, and the bounds -1 and 102: 101 MB
    // free lies inside, 102 MB does not.
    warning = parseRange(options.warningText, figures.totalMB);
    critical = parseRange(options.criticalText, figures.totalMB);
  } catch (const rangeException &e) {
    std::cout << e.what() << std::endl;
    return STATE_UNKNOWN;
  } catch (const integerConversionException &e) {
    // A bound that is not a number passes through parseRange as this second exception type, so it
    // needs its own handler.
    std::cout << e.what() << std::endl;
    return STATE_UNKNOWN;
  }

  // The same value goes into the status line and out as the exit status, so the two agree.
  const int status = memoryStatus(figures, warning, critical);
  printStatusLine(status, statusText(figures, warning, critical));
  return status;
}
