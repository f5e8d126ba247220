// vintrel: reallocated, pending and offline-uncorrectable sector counts of each
// disk named, read from smartctl's attribute table.
#include <fcntl.h>
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "attributes.h"
#include "aux.h"

const char *servicename = "SMART";

void printVersion() { printVersionText("vintrel"); }

void printHelp(bool detailed) {
  helpText help;
  help.program = "vintrel";
  help.description = {
      "Checks for pending, reallocated or uncorrectable sectors in disks using SMART",
      "WARNING: Requires the setuid bit to be set to run as root"};
  help.usage = {"vintrel [-hV] DISKS..."};
  help.options = {{"DISKS", "Disks for which to retrieve S.M.A.R.T data"}};
  printHelpText(help, detailed);
}

namespace {

// Set-user-ID and started by anyone: a closed standard descriptor would let the
// pipe, or a device smartctl opens, take its number.
void openClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && open("/dev/null", O_RDWR) != fd) _exit(STATE_UNKNOWN);
  }
}

[[noreturn]] void readFailed() { exitWithMessage("Error reading SMART data from disk"); }

}  // namespace

int main(int argc, char **argv) {
  openClosedStandardDescriptors();
  armWatchdog();

  // Every option vintrel knows ends the run.
  const int option = getopt(argc, argv, "Vh");
  if (option != -1) return standardOption(option);
  if (argc == 1) {
    std::cout << "No disks checked" << std::endl;
    return STATE_UNKNOWN;
  }

  int overall = STATE_OK;
  std::vector<std::string> results;
  for (int i = 1; i < argc; ++i) {
    const char *disk = argv[i];
    // smartctl runs as root: a name that smartctl would take as an option is refused.
    if (disk[0] == '-') readFailed();
    std::string output;
    if (exec({SMARTCTL_PATH, "-A", disk}, &output) != 0) readFailed();

    std::string text;
    int state = judgeDisk(disk, output, &text);
    if (state == STATE_UNKNOWN || state == STATE_CRITICAL)
      overall = state;
    else if (state == STATE_WARNING && overall == STATE_OK)
      overall = STATE_WARNING;
    results.push_back(text);
  }

  std::string text = "disk status: ";
  for (std::size_t i = 0; i < results.size(); ++i) text += (i ? ", " : "") + results[i];
  printStatusLine(overall, text);
  return overall;
}
