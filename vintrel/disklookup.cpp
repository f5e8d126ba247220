#include <sys/stat.h>

#include <cstdlib>

#include "diskname.h"

diskPath lookUpDisk(const char *name) {
  diskPath path;
  // realpath takes "a/.." away without looking into a: the name as given must lead to
  // something too, or a name through a folder closed to the caller would pass.
  struct stat named = {};
  if (stat(name, &named) != 0) return path;
  char *resolved = realpath(name, nullptr);
  if (resolved == nullptr) return path;
  path.resolved = resolved;
  std::free(resolved);

  std::vector<std::string> nodes = {"/"};
  for (std::string::size_type slash = path.resolved.find('/', 1); slash != std::string::npos;
       slash = path.resolved.find('/', slash + 1))
    nodes.push_back(path.resolved.substr(0, slash));
  if (path.resolved != "/") nodes.push_back(path.resolved);
  for (const std::string &node : nodes) {
    struct stat status = {};
    if (lstat(node.c_str(), &status) != 0) break;
    path.nodes.push_back({status.st_uid, status.st_mode});
  }
  return path;
}
