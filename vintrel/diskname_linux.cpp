// Linux: every block device, and the character devices smartctl talks to directly,
// NVMe controllers and SCSI generic nodes.
#include <sys/stat.h>

#include "diskname.h"

bool isDiskNode(const std::string &resolved, mode_t mode) {
  return S_ISBLK(mode) || (S_ISCHR(mode) && isDriverNode(resolved, {"nvme", "sg"}));
}
