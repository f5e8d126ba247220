/*
 * Switches the effective IDs between caller and root, and reads them back to confirm each switch.
 */
#include "privileges.h"

#include <unistd.h>

bool actAsCaller(effectiveIds *before) {
  *before = {geteuid(), getegid()};
  // The group goes first: changing it may need the rights that seteuid gives up. takeBack goes in
  // reverse for the same reason.
  return setegid(getgid()) == 0 && seteuid(getuid()) == 0 && getegid() == getgid() &&
         geteuid() == getuid();
}

bool takeBack(effectiveIds before) {
  return seteuid(before.user) == 0 && setegid(before.group) == 0 && geteuid() == before.user &&
         getegid() == before.group;
}
