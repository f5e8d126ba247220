// The resource limits a child started with root's rights gets in place of its caller's.
#include <sys/resource.h>

#include <cstddef>

#include "child.h"

namespace {

struct soundLimit {
  int resource;
  rlim_t soft;
};

// A caller's small stack crashes smartctl; its small file size, address space or
// descriptor limit makes it fail in ways that look like a disk's faults.
const soundLimit soundLimits[] = {
    {RLIMIT_STACK, static_cast<rlim_t>(8) * 1024 * 1024},
    {RLIMIT_CPU, RLIM_INFINITY},
    {RLIMIT_FSIZE, RLIM_INFINITY},
    {RLIMIT_DATA, RLIM_INFINITY},
#ifdef RLIMIT_AS
    {RLIMIT_AS, RLIM_INFINITY},
#endif
    {RLIMIT_NOFILE, 1024},
#ifdef RLIMIT_NPROC
    {RLIMIT_NPROC, RLIM_INFINITY},
#endif
};

}  // namespace

void setSoundLimits() {
  // A root-owned core in the working folder, one a run, for anyone who can make smartctl
  // crash.
  const struct rlimit noCore = {0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  for (const soundLimit &limit : soundLimits) {
    struct rlimit current = {};
    if (getrlimit(limit.resource, &current) != 0) continue;
    const struct rlimit wanted = {limit.soft,
                                  current.rlim_max > limit.soft ? current.rlim_max : limit.soft};
    if (setrlimit(limit.resource, &wanted) == 0) continue;
    // Raising a hard limit needs a privilege root may lack (CAP_SYS_RESOURCE).
    current.rlim_cur = limit.soft < current.rlim_max ? limit.soft : current.rlim_max;
    setrlimit(limit.resource, &current);
  }
}
