// The memory control group of this process (-C): which hierarchy holds the
// memory controller, where the group's directory lies, which limit on the way
// up to the top counts, and the free memory under it. Only the parsing and the
// arithmetic, the same on every system; cgroup_linux.cpp reads the files.
#ifndef CGROUP_H
#define CGROUP_H

#include <cstdint>
#include <string>
#include <vector>

#include "figures.h"

enum cgroupVersion { cgroupNone, cgroupV1, cgroupV2 };

struct cgroupPlace {
  cgroupVersion version;
  // From the top of the hierarchy as this process sees it: "/system.slice/nrpe.service".
  std::string path;
};

// From the text of /proc/self/cgroup: the cgroup v1 hierarchy whose controllers
// include memory, else the cgroup v2 one ("0::/PATH"); cgroupNone without
// either. False when the chosen line's path does not start with "/".
bool memoryCgroup(const std::string &procSelfCgroup, cgroupPlace *place);

// From the text of /proc/self/mountinfo: the path within the hierarchy of the
// cgroup file system mounted at mountPoint ("/docker/ID" where a container is
// given only its own group), "/" when none is mounted there or another mount
// covers it or one it lies on.
std::string mountedCgroupRoot(const std::string &mountinfo, const std::string &mountPoint);

// The group's directory and each one above it up to mountPoint, the top of the
// hierarchy as mounted there with the given root. False when the group lies
// outside that root or its path has "." or ".." in it: it cannot be seen here.
bool cgroupLevels(const std::string &mountPoint, const std::string &root, const std::string &path,
                  std::vector<std::string> *levels);

// The limit that memory.max (v2: "max" or bytes) or memory.limit_in_bytes (v1:
// bytes; 9223372036854771712 or more means none) holds, -1 for none. False
// when the text is neither.
bool cgroupLimit(const std::string &text, cgroupVersion version, int64_t *limit);

// The bytes of memory.current or memory.usage_in_bytes: a number and a newline.
bool cgroupUsage(const std::string &text, int64_t *bytes);

// The value of the row name in the text of memory.stat ("inactive_file 1093632").
bool memoryStatRow(const std::string &text, const std::string &name, int64_t *value);

// Of the limits of the levels (-1 for none), the group's first: the index of
// the smallest, the one nearest the top among equal ones, since its use takes
// in the others'; -1 when there is none.
int chosenLimit(const std::vector<int64_t> &limits);

// The group with this limit and use: the limit is the total, free the limit less
// what is used but the inactive file pages, within 0 and the limit.
memoryBytes cgroupBytes(int64_t limit, int64_t usage, int64_t inactiveFile);

// Linux (cgroup_linux.cpp): puts the figures of this process's memory control
// group in the place of the machine's bytes where its limit is below their
// total; leaves them as they are without a group or such a limit. False when a
// file it needs cannot be read.
bool controlGroupBytes(memoryBytes *bytes);

#endif
