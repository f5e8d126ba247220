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

enum levelsOutcome { levelsRead, groupNotThere, levelsUnreadable };

// The limit of each level, -1 for none. A v2 group without memory.max, whose
// parent does not give it the memory controller, has no limit, nor has the top
// of the hierarchy; but the process's own group must show that it is one.
levelsOutcome levelLimits(const std::vector<std::string> &levels, cgroupVersion version,
                          std::vector<int64_t> *limits) {
  const char *name = version == cgroupV1 ? "memory.limit_in_bytes" : "memory.max";
  std::string text;
  limits->clear();
  for (const std::string &level : levels) {
    int64_t limit = -1;
    const fileOutcome outcome = readKernelFile((level + "/" + name).c_str(), groupFileLimit, &text);
    if (outcome == fileRead) {
      if (!cgroupLimit(text, version, &limit)) return levelsUnreadable;
    } else if (outcome == fileMissing && limits->empty() &&
               (version == cgroupV1 || !readGroupFile(level, "cgroup.controllers", &text))) {
      return groupNotThere;
    } else if (outcome == fileUnreadable || version == cgroupV1) {
      return levelsUnreadable;
    }
    limits->push_back(limit);
  }
  return levelsRead;
}

// The directories of the group and those above it, and their limits. A
// container that is given only its own group sees it at the top of the
// hierarchy, though /proc/self/cgroup names it from the host's top:
// mountinfo says which group is mounted there.
bool findLimits(const cgroupPlace &place, std::vector<std::string> *levels,
                std::vector<int64_t> *limits) {
  const std::string mountPoint =
      place.version == cgroupV1 ? "/sys/fs/cgroup/memory" : "/sys/fs/cgroup";
  levelsOutcome outcome = groupNotThere;
  if (cgroupLevels(mountPoint, "/", place.path, levels))
    outcome = levelLimits(*levels, place.version, limits);
  if (outcome != groupNotThere) return outcome == levelsRead;
  std::string mountinfo;
  if (readKernelFile("/proc/self/mountinfo", mountinfoLimit, &mountinfo) != fileRead) return false;
  const std::string root = mountedCgroupRoot(mountinfo, mountPoint);
  return root != "/" && cgroupLevels(mountPoint, root, place.path, levels) &&
         levelLimits(*levels, place.version, limits) == levelsRead;
}

}  // namespace

bool controlGroupBytes(memoryBytes *bytes) {
  std::string text;
  cgroupPlace place = {cgroupNone, ""};
  if (readKernelFile("/proc/self/cgroup", groupFileLimit, &text) != fileRead ||
      !memoryCgroup(text, &place))
    return false;
  if (place.version == cgroupNone) return true;

  std::vector<std::string> levels;
  std::vector<int64_t> limits;
  if (!findLimits(place, &levels, &limits)) return false;
  const int chosen = chosenLimit(limits);
  if (chosen < 0 || limits[static_cast<std::size_t>(chosen)] >= bytes->total) return true;

  const bool v1 = place.version == cgroupV1;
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
