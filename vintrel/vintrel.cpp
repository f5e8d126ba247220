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
#include "devicetype.h"
#include "diskname.h"
#include "options.h"
#include "perfdata.h"
#include "privileges.h"
#include "scan.h"
#include "tables.h"

const char *servicename = "SMART";

void printVersion() { printVersionText("vintrel"); }

void printHelp(bool detailed) {
  helpText help;
  help.program = "vintrel";
  help.description = {
      "Checks for pending, reallocated or uncorrectable sectors in disks using SMART",
      "WARNING: Requires the setuid bit to be set to run as root"};
  help.usage = {"vintrel [-hVxsp -t SECONDS -j N] [-d TYPE] DISKS...",
                "vintrel [-hVxsp -t SECONDS -j N] -a"};
  help.options = {
      {"-x", "Judge every kind of disk: NVMe, SAS and any ATA attribute table"},
      {"-s", "Leave a disk in standby asleep and report it OK"},
      {"-t SECONDS", "Kill smartctl after SECONDS for one disk and report that disk TIMEOUT"},
      {"-d TYPE", "Device type for smartctl's -d for every disk named (sat, megaraid,N, ...)"},
      {"-a", "Check every disk that smartctl --scan-open lists"},
      {"-j N", "Run smartctl for up to N disks at once (1 to 64, default 1)"},
      {"-p", "Add performance data: sector counts, wear and temperature of each disk"},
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

// Far more than any table or scan smartctl prints; past it a disk is unreadable.
const std::size_t smartctlOutputLimit = std::size_t{1024} * 1024;

[[noreturn]] void readFailed() { exitWithMessage("Error reading SMART data from disk"); }

// The name smartctl is given for a disk: the disk as named, or, when vintrel runs
// with privileges its caller lacks, the disk's resolved path once the name passes
// the checks of mayPassToSmartctl, looked up with the caller's rights: root's would
// tell the caller what lies in folders it cannot read. A controller's name such as
// Linux's /dev/bus/N, for which no node need exist, passes as it is.
std::string smartctlTarget(const char *disk, bool privileged) {
  // smartctl runs as root: a name that smartctl would take as an option is refused.
  if (disk[0] == '-') readFailed();
  if (!privileged || isControllerName(disk)) return disk;
  effectiveIds own = {};
  if (!actAsCaller(&own)) readFailed();
  const diskPath path = lookUpDisk(disk);
  const bool mayPass = mayPassToSmartctl(disk, path);
  if (!takeBack(own) || !mayPass) readFailed();
  return path.resolved;
}

// One disk of the run: a disk named on the command line, whose name is checked when its
// turn comes, or one of smartctl's scan, which is passed as listed.
struct disk {
  std::string shown;  // in the status line
  const char *named;  // nullptr for a scanned disk
  std::string device;
  std::string type;  // smartctl's -d; empty for none
};

struct diskResult {
  int state = STATE_OK;
  std::string text;
  std::vector<perfValue> figures;
};

// The disks smartctl's scan lists, or the read error when it cannot be run or fails.
// With privileges the caller lacks, a disk of a type that may write is passed over.
std::vector<disk> scannedDisks(const childOptions &run, bool privileged) {
  const runningChild scan = runChild({SMARTCTL_PATH, "--scan-open"}, run);
  if (scan.timedOut || scan.status != 0) readFailed();
  std::vector<disk> disks;
  for (const scannedDisk &found : parseScan(scan.output))
    if (!privileged || isReadOnlyDeviceType(found.type))
      disks.push_back({shownName(found.shown), nullptr, found.device, found.type});
  return disks;
}

std::vector<disk> namedDisks(int argc, char **argv, const vintrelOptions &options) {
  std::vector<disk> disks;
  for (int i = options.firstDisk; i < argc; ++i)
    disks.push_back({shownName(argv[i]), argv[i], "", options.deviceType});
  return disks;
}

std::vector<std::string> smartctlCommand(const disk &d, const vintrelOptions &options,
                                         bool privileged) {
  std::vector<std::string> command = {SMARTCTL_PATH};
  if (options.standby) command.insert(command.end(), {"-n", "standby,0"});
  command.emplace_back("-A");
  if (!d.type.empty()) command.insert(command.end(), {"-d", d.type});
  command.push_back(d.named != nullptr ? smartctlTarget(d.named, privileged) : d.device);
  return command;
}

// A disk's part of the status line, its state and, with -p, its figures; the read error
// where the run ends at this disk.
diskResult judge(const disk &d, const runningChild &smartctl, const vintrelOptions &options) {
  diskResult result;
  const std::string &output = smartctl.output;
  const bool exited = !smartctl.signalled && smartctl.status >= 0;
  bool verdict = false;
  if (smartctl.timedOut) {
    result.text = d.shown + " status TIMEOUT";
    result.state = STATE_UNKNOWN;
  } else if (!options.extended && smartctl.status != 0) {
    readFailed();
  } else if (options.extended && isUnreadable(exited, smartctl.status, output)) {
    result.text = d.shown + " status UNREADABLE";
    result.state = STATE_UNKNOWN;
  } else if (options.standby && isAsleep(output)) {
    result.text = d.shown + " status STANDBY";
  } else {
    result.state = options.extended ? judgeAnyDisk(d.shown.c_str(), output, &result.text)
                                    : judgeDisk(d.shown.c_str(), output, &result.text);
    verdict = result.state != STATE_UNKNOWN;
  }
  // smartctl's values, as any name, may hold what would end the line or start the data.
  result.text = shownName(result.text);
  if (verdict && options.performance)
    result.figures = diskMetrics(diskLabel(d.shown), output, options.extended);
  return result;
}

// The last disk that is UNKNOWN or CRITICAL decides; else any WARNING; else OK.
int overallState(const std::vector<diskResult> &results) {
  int overall = STATE_OK;
  for (const diskResult &r : results) {
    if (r.state == STATE_UNKNOWN || r.state == STATE_CRITICAL)
      overall = r.state;
    else if (r.state == STATE_WARNING && overall == STATE_OK)
      overall = STATE_WARNING;
  }
  return overall;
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
  options.readOnlyTypes = privileged;
  const std::string badValue = readOptions(argc, argv, &options);
  if (options.endingOption != 0) return standardOption(options.endingOption);
  if (!badValue.empty()) exitWithMessage(badValue);
  if (options.scan && (options.firstDisk < argc || !options.deviceType.empty()))
    exitWithMessage("Disks cannot be named with -a");

  childOptions run;
  run.environment = privileged ? &fixedEnvironment : nullptr;
  run.asRoot = privileged;
  run.limit = std::chrono::nanoseconds(options.limit);
  run.outputLimit = smartctlOutputLimit;
  const std::vector<disk> disks =
      options.scan ? scannedDisks(run, privileged) : namedDisks(argc, argv, options);
  if (disks.empty()) exitWithMessage("No disks checked");

  std::vector<diskResult> results(disks.size());
  runChildren(
      disks.size(), options.parallel, run,
      [&](std::size_t i) { return smartctlCommand(disks[i], options, privileged); },
      [&](std::size_t i, const runningChild &smartctl) {
        results[i] = judge(disks[i], smartctl, options);
      });

  std::string text = "disk status: ";
  std::vector<perfValue> figures;
  for (std::size_t i = 0; i < results.size(); ++i) {
    text += (i ? ", " : "") + results[i].text;
    figures.insert(figures.end(), results[i].figures.begin(), results[i].figures.end());
  }
  const int overall = overallState(results);
  printStatusLine(overall, text + performanceData(figures));
  return overall;
}
