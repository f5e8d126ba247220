// Linux: every block device, and the character devices smartctl talks to directly,
// NVMe controllers and SCSI generic nodes.
#include <sys/stat.h>

#include "diskname.h"

bool isDiskNode(const std::string &resolved, mode_t mode) {
  return S_ISBLK(mode) || (S_ISCHR(mode) && isDriverNode(resolved, {"nvme", "sg"}));
}

bool isControllerName(const std::string &name) {
  static const std::string bus = "/dev/bus/";
  return name.size() > bus.size() && name.compare(0, bus.size(), bus) == 0 &&
         name.find_first_not_of("0123456789", bus.size()) == std::string::npos;
}
