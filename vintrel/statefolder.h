// The folder of vintrel -g's state files, fixed when vintrel is built. vintrel may run
// set-user-ID root for anyone, so the folder is used only when nobody but its own user
// could have put anything there, and no name in it is followed as a symlink.
#ifndef VINTREL_STATEFOLDER_H
#define VINTREL_STATEFOLDER_H

#include <string>

#include "statefile.h"

// The folder and its lock file, open for one run; folder is -1 when it is unusable.
struct stateFolder {
  int folder = -1;
  int lock = -1;
};

// Opens path when it is a folder, not a symlink, owned by the effective user and writable
// by no one else, with its lock file (a regular file).
stateFolder openStateFolder(const char *path);
void closeStateFolder(stateFolder *state);

// Takes the folder's lock, which every run holds while it reads and replaces a state
// file, waiting up to seconds for the runs that hold it; false when it could not.
bool lockStateFolder(const stateFolder &state, int seconds);
void unlockStateFolder(const stateFolder &state);

// The state file's name for a disk's identity (A-Za-z0-9._- only).
std::string stateFileName(const std::string &identity);

// The disk's state as its file holds it; false on first sight: no file, or one that is
// not a regular file, is longer than maxStateBytes, is not in the format or is another
// disk's.
bool loadState(const stateFolder &state, const std::string &identity, diskState *disk);

// Replaces the disk's state file at once: written whole to a new file, synced, renamed
// over the old. False when that failed.
bool saveState(const stateFolder &state, const diskState &disk);

#endif
