// vintrel: reallocated, pending and offline-uncorrectable sector counts of each
// disk named, read from smartctl's attribute table.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

#include "attributes.h"
#include "aux.h"
#include "child.h"
#include "devicetype.h"
#include "diskname.h"
#include "identity.h"
#include "options.h"
#include "perfdata.h"
#include "privileges.h"
#include "remember.h"
#include "report.h"
#include "scan.h"
#include "statefolder.h"
#include "verdict.h"

const char *servicename = "SMART";

void printVersion() { printVersionText("vintrel"); }

void printHelp(bool detailed) {
  helpText help;
  help.program = "vintrel";
  help.description = {
      "Checks for pending, reallocated or uncorrectable sectors in disks using SMART",
      "WARNING: Requires the setuid bit to be set to run as root"};
  help.usage = {
      "vintrel [-hVxspHlk -t SECONDS -j N -w LIST -c LIST -e NAME -g DAYS] [-d TYPE] DISKS...",
      "vintrel [-hVxspHlk -t SECONDS -j N -w LIST -c LIST -e NAME -g DAYS] -a"};
  help.options = {
      {"-x", "Judge every kind of disk: NVMe, SAS and any ATA attribute table"},
      {"-s", "Leave a disk in standby asleep and report it OK"},
      {"-t SECONDS", "Kill smartctl after SECONDS for one disk and report that disk TIMEOUT"},
      {"-d TYPE", "Device type for smartctl's -d for every disk named (sat, megaraid,N, ...)"},
      {"-a", "Check every disk that smartctl --scan-open lists"},
      {"-j N", "Run smartctl for up to N disks at once (1 to 64, default 1)"},
      {"-p", "Add performance data: sector counts, wear and temperature of each disk"},
      {"-w LIST",
       "WARNING where a metric lies outside its range; LIST is METRIC=RANGE,...\n"
       "    with METRIC reallocated, pending, uncorrectable, temperature,\n"
       "    media_errors, percentage_used, available_spare or grown_defects"},
      {"-c LIST", "CRITICAL where a metric lies outside its range; LIST as for -w"},
      {"-H", "Also read smartctl's health verdict; a disk that fails it is CRITICAL"},
      {"-e NAME", "Leave out the disk of this name or scanned device (may be repeated)"},
      {"-l", "One line a disk after the status line, those that are not OK first"},
      {"-g DAYS",
       "Judge reallocated, uncorrectable, grown_defects and media_errors only while\n"
       "    they grow: a count that has not grown for DAYS days (1 to 3650) is OK"},
      {"-k", "Label the performance data by each disk's WWN, or model and serial"},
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
  if (options.health) command.emplace_back("-H");
  if (options.days > 0 || options.identityLabels) command.emplace_back("-i");
  command.emplace_back("-A");
  if (!d.type.empty()) command.insert(command.end(), {"-d", d.type});
  command.push_back(d.named != nullptr ? smartctlTarget(d.named, privileged) : d.device);
  return command;
}

// Without the disks -e names: by the name shown, or the device of smartctl's scan.
std::vector<disk> leftIn(std::vector<disk> disks, const std::vector<std::string> &excluded) {
  const auto isExcluded = [&](const disk &d) {
    return std::any_of(excluded.begin(), excluded.end(), [&](const std::string &name) {
      return name == d.shown || (d.named != nullptr && name == d.named) ||
             (!d.device.empty() && name == d.device);
    });
  };
  disks.erase(std::remove_if(disks.begin(), disks.end(), isExcluded), disks.end());
  return disks;
}

verdictRules rulesOf(const vintrelOptions &options) {
  verdictRules rules;
  rules.extended = options.extended;
  rules.standby = options.standby;
  rules.health = options.health;
  rules.performance = options.performance;
  rules.history = options.days > 0;
  rules.limit = options.limitText;
  rules.thresholds = options.thresholds;
  return rules;
}

// Each disk's label: with -k its identity, where it has one, else its name.
std::vector<std::string> labelsOf(const std::vector<disk> &disks,
                                  const std::vector<std::string> &identities, bool byIdentity) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < disks.size(); ++i)
    names.push_back(byIdentity && !identities[i].empty() ? identities[i] : disks[i].shown);
  return uniqueLabels(names);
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
      leftIn(options.scan ? scannedDisks(run, privileged) : namedDisks(argc, argv, options),
             options.excluded);
  if (disks.empty()) exitWithMessage("No disks checked");

  const verdictRules rules = rulesOf(options);
  const bool identified = options.days > 0 || options.identityLabels;
  stateFolder folder;
  if (options.days > 0) folder = openStateFolder(STATE_DIR);
  bool usable = folder.folder >= 0;
  const long long now = static_cast<long long>(std::time(nullptr));
  std::vector<std::string> identities(disks.size());
  std::vector<diskResult> results(disks.size());
  runChildren(
      disks.size(), options.parallel, run,
      [&](std::size_t i) { return smartctlCommand(disks[i], options, privileged); },
      [&](std::size_t i, const runningChild &smartctl) {
        const diskReading reading = {disks[i].shown, &smartctl};
        results[i] = judgeReading(reading, rules);
        if (results[i].readFailed) readFailed();
        if (identified && !smartctl.timedOut) identities[i] = diskIdentity(smartctl.output);
        if (usable && !results[i].figures.empty())
          usable =
              judgeByHistory(folder, identities[i], reading, rules, now, options.days, &results[i]);
      });
  closeStateFolder(&folder);

  const std::string textEnd = options.days > 0 && !usable ? " (state folder unusable)" : "";
  const report made = makeReport(results, labelsOf(disks, identities, options.identityLabels),
                                 options.perDisk, options.performance, textEnd);
  printStatusLine(made.state, made.text);
  std::cout << made.diskLines << std::flush;
  return made.state;
}
