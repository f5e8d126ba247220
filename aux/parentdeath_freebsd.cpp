/*
 * Requests the signal before checking the parent, so an earlier death still shows.
 */
#include <sys/procctl.h>
#include <unistd.h>

#include <csignal>

#include "parentdeath.h"

bool dieWithParent(pid_t parent) {
  int signum = SIGKILL;
  if (procctl(P_PID, 0, PROC_PDEATHSIG_CTL, &signum) != 0) return false;
  return getppid() == parent;
}
