// vintrel: reallocated, pending and offline-uncorrectable sector counts of each
// disk named, read from smartctl's attribute table.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "attributes.h"
#include "aux.h"

const char *servicename = "SMART";

void printVersion() {
  std::cout << "vintrel v"
            << "1.0" << std::endl
            << std::endl;
}

void printHelp(bool detailed) {
  if (!detailed) {
    std::cout << "Usage: " << std::endl << "vintrel [-hV] DISKS..." << std::endl << std::endl;
    return;
  }
  printVersion();
  std::cout << "Checks for pending, reallocated or uncorrectable sectors in disks using SMART"
            << std::endl
            << "WARNING: Requires the setuid bit to be set to run as root" << std::endl
            << std::endl;
  printHelp(false);
  std::cout << "Options:" << std::endl
            << " -h" << std::endl
            << "    Print detailed help screen" << std::endl
            << " -V" << std::endl
            << "    Print version information" << std::endl
            << " DISKS" << std::endl
            << "    Disks for which to retrieve S.M.A.R.T data" << std::endl
            << std::endl;
}

namespace {

// Set-user-ID and started by anyone: a closed standard descriptor would let the
// pipe, or a device smartctl opens, take its number.
void openClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && open("/dev/null", O_RDWR) != fd) _exit(STATE_UNKNOWN);
  }
}

[[noreturn]] void readFailed() {
  std::cout << "Error reading SMART data from disk" << std::endl;
  std::exit(STATE_UNKNOWN);
}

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

  static const char *const heads[] = {" OK - disk status: ", " WARNING - disk status: ",
                                      " CRITICAL - disk status: ", " UNKNOWN - disk status: "};
  std::cout << servicename << heads[overall];
  for (std::size_t i = 0; i < results.size(); ++i) std::cout << (i ? ", " : "") << results[i];
  std::cout << std::endl;
  return overall;
}
