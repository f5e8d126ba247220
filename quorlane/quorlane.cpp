// Memory plugin: free physical memory of a BSD machine, from five sysctl
// figures, tested against a critical and a warning threshold range.
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "aux.h"
#include "range.h"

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

// Runs command through the shell and gives the number its output starts
// with: 0 when there is none, the nearest limit when it does not fit.
int64_t getNum(std::string command) {
  // The commands are the program's own fixed pipelines; they need the shell for the pipe.
  FILE *pipe = popen(command.c_str(), "r");  // NOLINT(cert-env33-c)
  if (pipe == nullptr) exitWithMessage("Error opening child process");
  // Read by length, not as C strings: a zero byte in the output must end the
  // number there, not hide the rest of one read and join what the next brings.
  std::string output;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
  pclose(pipe);

  std::istringstream stream(output);
  int64_t value = 0;
  stream >> value;
  return value;
}

struct memoryFigures {
  int freeMB;
  int totalMB;
  int64_t percentFree;
};

// False when the figures cannot be those of a real machine, which is how a
// missing sysctl name shows up: its pipeline prints nothing and reads as 0.
bool computeFigures(int64_t physmem, int64_t pagesize, int64_t inactive, int64_t cache,
                    int64_t freePages, memoryFigures *figures) {
  if (physmem < 0 || pagesize <= 0 || inactive < 0 || cache < 0 || freePages < 0) return false;
  if (inactive == 0 && cache == 0 && freePages == 0) return false;

  // Whole kilobytes of the total: the odd bytes are dropped before any fraction is taken.
  const int64_t wholeTotalKB = physmem / 1024;
  double totalKB = static_cast<double>(wholeTotalKB);
  double page = static_cast<double>(pagesize);
  double freeKB = 0.0;
  freeKB += static_cast<double>(inactive) * page;
  freeKB += static_cast<double>(cache) * page;
  freeKB += static_cast<double>(freePages) * page;
  freeKB /= 1024.0;

  double freeMB = freeKB / 1024.0;
  double totalMB = totalKB / 1024.0;
  const double limit = static_cast<double>(INT_MAX) + 1.0;
  if (!(freeMB < limit && totalMB < limit)) return false;
  figures->freeMB = static_cast<int>(freeMB);
  figures->totalMB = static_cast<int>(totalMB);
  if (figures->totalMB == 0) return false;
  // 64 bits: free may exceed the total on a machine that reports odd figures.
  figures->percentFree = static_cast<int64_t>(static_cast<double>(figures->freeMB) /
                                              static_cast<double>(figures->totalMB) * 100.0);
  return true;
}

bool inside(const thresholdRange &range, int value) {
  return range.min < value && value < range.max;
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

  int64_t physmem = getNum("sysctl hw.physmem | cut -d' ' -f 2");
  int64_t pagesize = getNum("sysctl hw.pagesize | cut -d' ' -f 2");
  int64_t inactive = getNum("sysctl vm.stats.vm.v_inactive_count | cut -d' ' -f 2");
  int64_t cache = getNum("sysctl vm.stats.vm.v_cache_count | cut -d' ' -f 2");
  int64_t freePages = getNum("sysctl vm.stats.vm.v_free_count | cut -d' ' -f 2");
  memoryFigures figures;
  if (!computeFigures(physmem, pagesize, inactive, cache, freePages, &figures)) {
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

  int status = STATE_OK;
  if (inside(critical, figures.freeMB))
    status = STATE_CRITICAL;
  else if (inside(warning, figures.freeMB))
    status = STATE_WARNING;
  std::ostringstream text;
  text << figures.percentFree << "% free (" << figures.freeMB << " MB out of " << figures.totalMB
       << " MB) |memory=" << figures.freeMB << "MB;" << warning.max << ";" << critical.max << ";0;"
       << figures.totalMB;
  printStatusLine(status, text.str());
  return status;
}
