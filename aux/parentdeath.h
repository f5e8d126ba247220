// The parent-death signal, one source per platform (parentdeath_<platform>.cpp).
#ifndef AUX_PARENTDEATH_H
#define AUX_PARENTDEATH_H

#include <sys/types.h>

// In a child just forked by parent: asks for SIGKILL when the parent dies. False when
// that cannot be asked, or when the parent has died already (the child would never get
// the signal); where the system has no such signal, true.
bool dieWithParent(pid_t parent);

#endif
