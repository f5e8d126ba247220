// Linux clears the signal whenever the effective user or group changes, and when a
// program starts while the real and effective users differ: a child that changes its
// IDs asks for it afterwards.
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>

#include "parentdeath.h"

bool dieWithParent(pid_t parent) {
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) return false;
  return getppid() == parent;
}
