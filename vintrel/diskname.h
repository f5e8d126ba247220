// Which disk names a set-user-ID vintrel hands to smartctl, which then opens them as
// root: only device nodes of disks, reached through directories that only root can
// change, so that no one can swap the node between the check and smartctl's open.
#ifndef VINTREL_DISKNAME_H
#define VINTREL_DISKNAME_H

#include <sys/types.h>

#include <string>
#include <vector>

struct nodeStatus {
  uid_t owner;
  mode_t mode;
};

// A disk name with every symlink followed, and the status of each node on that path:
// "/", each directory below it, the node itself (lstat's view, so a symlink shows as
// one). The path is empty when the name could not be resolved; the list stops at the
// first node that could not be looked at.
struct diskPath {
  std::string resolved;
  std::vector<nodeStatus> nodes;
};

// disklookup.cpp: what the file system says of a name now.
diskPath lookUpDisk(const char *name);

// True for an absolute name whose resolved path lies under /dev, with every directory
// on it owned by root and writable by no one else, ending at a disk (isDiskNode).
bool mayPassToSmartctl(const std::string &name, const diskPath &path);

// The platform's disk nodes (diskname_<platform>.cpp): resolved is the node's path.
bool isDiskNode(const std::string &resolved, mode_t mode);

// The platform's names of controllers (diskname_<platform>.cpp) that smartctl takes with
// -d TYPE instead of a disk node and that pass to it as given: on Linux /dev/bus/N, the
// name of a MegaRAID controller, for which no node need exist.
bool isControllerName(const std::string &name);

// True when resolved is /dev/ followed by one of the driver names and then digits only.
bool isDriverNode(const std::string &resolved, const std::vector<std::string> &drivers);

#endif
