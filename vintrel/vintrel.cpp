// vintrel: reallocated, pending and offline-uncorrectable sector counts of each
// disk named, read from smartctl's attribute table.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "attributes.h"
#include "aux.h"
#include "child.h"
#include "diskname.h"
#include "options.h"
#include "privileges.h"
#include "tables.h"

const char *servicename = "SMART";

void printVersion() { printVersionText("vintrel"); }

void printHelp(bool detailed) {
  helpText help;
  help.program = "vintrel";
  help.description = {
      "Checks for pending, reallocated or uncorrectable sectors in disks using SMART",
      "WARNING: Requires the setuid bit to be set to run as root"};
  help.usage = {"vintrel [-hVxs -t SECONDS] DISKS..."};
  help.options = {
      {"-x", "Judge every kind of disk: NVMe, SAS and any ATA attribute table"},
      {"-s", "Leave a disk in standby asleep and report it OK"},
      {"-t SECONDS", "Kill smartctl after SECONDS for one disk and report that disk TIMEOUT"},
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
// the checks of mayPassToSmartctl, looked up with the caller's rights: root's would
// tell the caller what lies in folders it cannot read.
std::string smartctlTarget(const char *disk, bool privileged) {
  // smartctl runs as root: a name that smartctl would take as an option is refused.
  if (disk[0] == '-') readFailed();
  if (!privileged) return disk;
  effectiveIds own = {};
  if (!actAsCaller(&own)) readFailed();
  const diskPath path = lookUpDisk(disk);
  const bool mayPass = mayPassToSmartctl(disk, path);
  if (!takeBack(own) || !mayPass) readFailed();
  return path.resolved;
}

}  // namespace

int main(int argc, char **argv) {
  openClosedStandardDescriptors();
  const bool privileged = getuid() != geteuid();
  // What a root smartctl started by anyone gets instead of the caller's environment.
  const std::vector<std::string> fixedEnvironment = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
  if (privileged && chdir("/") != 0) readFailed();
  unblockWatchdog();
  armWatchdog();

  vintrelOptions options;
  const std::string badValue = readOptions(argc, argv, &options);
  if (options.endingOption != 0) return standardOption(options.endingOption);
  if (!badValue.empty()) exitWithMessage(badValue);
  if (options.firstDisk >= argc) {
    std::cout << "No disks checked" << std::endl;
    return STATE_UNKNOWN;
  }

  childOptions run;
  run.environment = privileged ? &fixedEnvironment : nullptr;
  run.asRoot = privileged;
  run.limit = std::chrono::nanoseconds(options.limit);
  int overall = STATE_OK;
  std::vector<std::string> results;
  for (int i = options.firstDisk; i < argc; ++i) {
    const std::string disk = shownName(argv[i]);
    std::vector<std::string> command = {SMARTCTL_PATH};
    if (options.standby) command.insert(command.end(), {"-n", "standby,0"});
    command.insert(command.end(), {"-A", smartctlTarget(argv[i], privileged)});
    const runningChild smartctl = runChild(command, run);
    if (!smartctl.timedOut && smartctl.status != 0) readFailed();

    std::string text;
    int state = STATE_OK;
    if (smartctl.timedOut) {
      text = disk + " status TIMEOUT";
      state = STATE_UNKNOWN;
    } else if (options.standby && isAsleep(smartctl.output)) {
      text = disk + " status STANDBY";
    } else if (options.extended) {
      state = judgeAnyDisk(disk.c_str(), smartctl.output, &text);
    } else {
      state = judgeDisk(disk.c_str(), smartctl.output, &text);
    }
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
