// FreeBSD has no block devices: the disks are the character nodes of the disk drivers,
// directly in /dev.
#include <sys/stat.h>

#include "diskname.h"

bool isDiskNode(const std::string &resolved, mode_t mode) {
  return S_ISCHR(mode) && isDriverNode(resolved, {"ada", "da", "nda", "nvd", "nvme"});
}

bool isControllerName(const std::string & /*name*/) { return false; }
