// What vintrel -g remembers of one disk between runs, as the text of its state file:
//   vintrel-state 1
//   disk IDENTITY
//   COUNTER VALUE SINCE grew|fell
// one COUNTER line for each counter seen, at most once each, SINCE in seconds since the
// epoch: when the counter last grew (or was first seen), or when it went down.
#ifndef VINTREL_STATEFILE_H
#define VINTREL_STATEFILE_H

#include <string>
#include <vector>

struct counterHistory {
  std::string name;  // one of stateCounters
  unsigned long long value = 0;
  long long since = 0;
  bool grew = true;  // false: it went down at since, and has not grown again
};

struct diskState {
  std::string identity;
  std::vector<counterHistory> counters;
};

// The counters whose growth is watched, by their names in the performance data.
extern const char *const stateCounters[4];

// A state file is read up to this many bytes; a longer one is not in the format.
constexpr std::size_t maxStateBytes = 4096;

// True and *state filled when text is a state file of this format, with an identity of
// 1 to 255 bytes of A-Za-z0-9._-; false for anything else, *state then unspecified.
bool readState(const std::string &text, diskState *state);

std::string writeState(const diskState &state);

#endif
