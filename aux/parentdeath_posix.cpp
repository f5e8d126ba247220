// Other systems have no parent-death signal: a child outlives a plugin killed by SIGKILL.
#include "parentdeath.h"

bool dieWithParent(pid_t /*parent*/) { return true; }
