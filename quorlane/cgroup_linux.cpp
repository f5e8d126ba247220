// -C on Linux: the files of this process's memory control group, read once each.
#include <string>
#include <vector>

#include "cgroup.h"
#include "kernelfile.h"

namespace {

// Each file of a group is a line or two, memory.stat about 2 KB; mountinfo has a
// line of about 150 bytes for each mount.
constexpr std::size_t groupFileLimit = 65536;
constexpr std::size_t mountinfoLimit = 1048576;

bool readGroupFile(const std::string &directory, const char *name, std::string *text) {
  return readKernelFile((directory + "/" + name).c_str(), groupFileLimit, text) == fileRead;
}

// The limit of each level, -1 for none; false when one cannot be read. A v2
// group without memory.max, whose parent does not give it the memory
// controller, has no limit, nor has the top of the hierarchy. The process's own
// group must still show that it is one, or its hierarchy is not mounted there.
bool levelLimits(const std::vector<std::string> &levels, cgroupVersion version,
                 std::vector<int64_t> *limits) {
  const char *name = version == cgroupV1 ? "memory.limit_in_bytes" : "memory.max";
  std::string text;
  for (const std::string &level : levels) {
    int64_t limit = -1;
    const fileOutcome outcome = readKernelFile((level + "/" + name).c_str(), groupFileLimit, &text);
    if (outcome == fileRead) {
      if (!cgroupLimit(text, version, &limit)) return false;
    } else if (outcome == fileUnreadable || version == cgroupV1) {
      return false;
    } else if (limits->empty() && !readGroupFile(level, "cgroup.controllers", &text)) {
      return false;
    }
    limits->push_back(limit);
  }
  return true;
}

}  // namespace

bool controlGroupBytes(memoryBytes *bytes) {
  std::string text;
  cgroupPlace place = {cgroupNone, ""};
  if (readKernelFile("/proc/self/cgroup", groupFileLimit, &text) != fileRead ||
      !memoryCgroup(text, &place))
    return false;
  if (place.version == cgroupNone) return true;

  const bool v1 = place.version == cgroupV1;
  const std::string mountPoint = v1 ? "/sys/fs/cgroup/memory" : "/sys/fs/cgroup";
  std::vector<std::string> levels;
  std::vector<int64_t> limits;
  if (readKernelFile("/proc/self/mountinfo", mountinfoLimit, &text) != fileRead ||
      !cgroupLevels(mountPoint, mountedCgroupRoot(text, mountPoint), place.path, &levels) ||
      !levelLimits(levels, place.version, &limits))
    return false;
  const int chosen = chosenLimit(limits);
  if (chosen < 0 || limits[static_cast<std::size_t>(chosen)] >= bytes->total) return true;

  const std::string &group = levels[static_cast<std::size_t>(chosen)];
  int64_t usage = 0;
  int64_t inactiveFile = 0;
  if (!readGroupFile(group, v1 ? "memory.usage_in_bytes" : "memory.current", &text) ||
      !cgroupUsage(text, &usage) || !readGroupFile(group, "memory.stat", &text) ||
      !memoryStatRow(text, v1 ? "total_inactive_file" : "inactive_file", &inactiveFile))
    return false;
  *bytes = cgroupBytes(limits[static_cast<std::size_t>(chosen)], usage, inactiveFile);
  return true;
}
