/*
 * Decides from a resolved path and the recorded owner and mode of each node on it whether a disk
 * name is acceptable; it makes no file system calls itself.
 */
#include "diskname.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace {

constexpr std::string_view dev = "/dev/";

bool onlyRootMayChange(const nodeStatus &directory) {
  return S_ISDIR(directory.mode) && directory.owner == 0 &&
         (directory.mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

bool mayPassToSmartctl(const std::string &name, const diskPath &path) {
  if (name.empty() || name[0] != '/') return false;
  const std::string &resolved = path.resolved;
  if (resolved.size() <= dev.size() || resolved.compare(0, dev.size(), dev) != 0) return false;
  // One node for "/" and one for each name after a slash.
  std::size_t components = 0;
  for (char c : resolved)
    if (c == '/') ++components;
  // "/dev/sda" has two slashes and needs three nodes. A lookup that stopped early leaves fewer and
  // is refused.
  if (path.nodes.size() != components + 1) return false;
  // Stops before the last node, which is the disk and not a directory.
  for (std::size_t i = 0; i + 1 < path.nodes.size(); ++i)
    if (!onlyRootMayChange(path.nodes[i])) return false;
  return isDiskNode(resolved, path.nodes.back().mode);
}

bool isDriverNode(const std::string &resolved, const std::vector<std::string> &drivers) {
  if (resolved.compare(0, dev.size(), dev) != 0) return false;
  const std::string node = resolved.substr(dev.size());
  return std::any_of(drivers.begin(), drivers.end(), [&node](const std::string &driver) {
    // With driver "da", "da0" matches, but "da" and "da0p1" do not.
    return node.size() > driver.size() && node.compare(0, driver.size(), driver) == 0 &&
           node.find_first_not_of("0123456789", driver.size()) == std::string::npos;
  });
}
