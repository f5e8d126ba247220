// vintrel -g: what a disk's state file remembers, read and replaced under the state
// folder's lock, and the disk judged again with the counters that stand still.
#ifndef VINTREL_REMEMBER_H
#define VINTREL_REMEMBER_H

#include <string>

#include "statefolder.h"
#include "verdict.h"

// For a disk with a verdict: its history kept, and the disk judged again where some of its
// counters are quiet; a disk without identity stays as judged, noted so. False when the
// state folder could not be used (its lock not had, its file not replaced).
bool judgeByHistory(const stateFolder &folder, const std::string &identity, diskReading reading,
                    const verdictRules &rules, long long now, int days, diskResult *result);

#endif
