// A set-user-ID vintrel acts with its caller's rights wherever it looks at what the caller
// named, and takes root's back to start smartctl.
#ifndef VINTREL_PRIVILEGES_H
#define VINTREL_PRIVILEGES_H

#include <sys/types.h>

struct effectiveIds {
  uid_t user;
  gid_t group;
};

// Sets the effective group, then the effective user, to the real one; the saved
// set-user-ID keeps root. Sets *before to the effective IDs it had; false on failure.
bool actAsCaller(effectiveIds *before);

// Sets the effective user, then the group, back to those actAsCaller had found.
bool takeBack(effectiveIds before);

#endif
