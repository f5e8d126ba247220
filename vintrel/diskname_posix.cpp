// Other systems: block devices only.
#include <sys/stat.h>

#include "diskname.h"

bool isDiskNode(const std::string & /*resolved*/, mode_t mode) { return S_ISBLK(mode); }

bool isControllerName(const std::string & /*name*/) { return false; }
