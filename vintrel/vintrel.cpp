// vintrel: reallocated, pending and offline-uncorrectable sector counts of each
// disk named, read from smartctl's attribute table.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "attributes.h"
#include "aux.h"
#include "diskname.h"
#include "tables.h"

const char *servicename = "SMART";

void printVersion() { printVersionText("vintrel"); }

void printHelp(bool detailed) {
  helpText help;
  help.program = "vintrel";
  help.description = {
      "Checks for pending, reallocated or uncorrectable sectors in disks using SMART",
      "WARNING: Requires the setuid bit to be set to run as root"};
  help.usage = {"vintrel [-hVxs] DISKS..."};
  help.options = {{"-x", "Judge every kind of disk: NVMe, SAS and any ATA attribute table"},
                  {"-s", "Leave a disk in standby asleep and report it OK"},
                  {"DISKS", "Disks for which to retrieve S.M.A.R.T data"}};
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

// The name smartctl is given for a disk: the disk as named, or, when vintrel runs
// with privileges its caller lacks, the disk's resolved path once the name passes
// the checks of mayPassToSmartctl.
std::string smartctlTarget(const char *disk, bool privileged) {
  // smartctl runs as root: a name that smartctl would take as an option is refused.
  if (disk[0] == '-') readFailed();
  if (!privileged) return disk;
  const diskPath path = lookUpDisk(disk);
  if (!mayPassToSmartctl(disk, path)) readFailed();
  return path.resolved;
}

}  // namespace

int main(int argc, char **argv) {
  openClosedStandardDescriptors();
  const bool privileged = getuid() != geteuid();
  // What a root smartctl started by anyone gets instead of the caller's environment.
  const std::vector<std::string> fixedEnvironment = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
  if (privileged && chdir("/") != 0) readFailed();
  armWatchdog();

  bool extended = false;
  bool standby = false;
  for (int option = 0; (option = getopt(argc, argv, "Vhxs")) != -1;) {
    if (option == 'x')
      extended = true;
    else if (option == 's')
      standby = true;
    else
      return standardOption(option);
  }
  // "--" ends the options and still counts as a disk name, which is refused below.
  int first = optind;
  if (first > 1 && std::strcmp(argv[first - 1], "--") == 0) --first;
  if (first >= argc) {
    std::cout << "No disks checked" << std::endl;
    return STATE_UNKNOWN;
  }

  int overall = STATE_OK;
  std::vector<std::string> results;
  for (int i = first; i < argc; ++i) {
    const char *disk = argv[i];
    std::vector<std::string> command = {SMARTCTL_PATH};
    if (standby) command.insert(command.end(), {"-n", "standby,0"});
    command.insert(command.end(), {"-A", smartctlTarget(disk, privileged)});
    std::string output;
    if (exec(command, &output, privileged ? &fixedEnvironment : nullptr) != 0) readFailed();

    std::string text;
    int state = STATE_OK;
    if (standby && isAsleep(output))
      text = std::string(disk) + " status STANDBY";
    else if (extended)
      state = judgeAnyDisk(disk, output, &text);
    else
      state = judgeDisk(disk, output, &text);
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
