/*
 * Turns a disk's remembered counters into the text of a state file and back. Reading splits the
 * text into lines, checks the two opening ones, then parses the rest as counters, and it gives up
 * at the first deviation. What it accepts has one spelling only, so writing an accepted state
 * again gives the same bytes. Writing checks nothing: a state that is to be read back must already
 * hold a valid identity and known, distinct counter names.
 */
#include "statefile.h"

#include <algorithm>
#include <limits>

const char *const stateCounters[4] = {"reallocated", "uncorrectable", "grown_defects",
                                      "media_errors"};

namespace {

constexpr const char *header = "vintrel-state 1";

// Decimal digits without a leading zero (but "0") that fit *number, no sign or blank.
bool readNumber(const std::string &text, unsigned long long max, unsigned long long *number) {
  // 20 digits is the length of 18446744073709551615, the largest 64-bit value.
  if (text.empty() || text.size() > 20 || (text[0] == '0' && text.size() > 1)) return false;
  unsigned long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const auto digit = static_cast<unsigned long long>(c - '0');
    // Tested before the multiplication, so that value never passes max or wraps. With max
    // 18446744073709551615 and value 1844674407370955161, a digit 5 still fits and a 6 is refused.
    // max must be at least 9, or max - digit would itself wrap.
    if (value > (max - digit) / 10) return false;
    value = value * 10 + digit;
  }
  *number = value;
  return true;
}

bool isIdentity(const std::string &text) {
  return !text.empty() && text.size() <= 255 && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == '-';
  });
}

int counterIndex(const std::string &name) {
  for (int i = 0; i < 4; ++i)
    if (name == stateCounters[i]) return i;
  return -1;
}

// "NAME VALUE SINCE grew|fell", each field separated by exactly one blank.
bool readCounter(const std::string &line, counterHistory *counter) {
  std::string fields[4];
  std::string::size_type start = 0;
  for (int i = 0; i < 4; ++i) {
    // The last field takes the rest of the line, so a blank too many ends up in it and fails the
    // comparison with grew and fell.
    const std::string::size_type blank = i < 3 ? line.find(' ', start) : line.size();
    if (blank == std::string::npos) return false;
    fields[i] = line.substr(start, blank - start);
    start = blank + 1;
  }
  unsigned long long since = 0;
  if (counterIndex(fields[0]) < 0 ||
      !readNumber(fields[1], std::numeric_limits<unsigned long long>::max(), &counter->value) ||
      !readNumber(fields[2], std::numeric_limits<long long>::max() / 4, &since) ||
      (fields[3] != "grew" && fields[3] != "fell"))
    return false;
  counter->name = fields[0];
  // The limit of a quarter of the long long range makes this cast exact and leaves room for
  // arithmetic on since.
  counter->since = static_cast<long long>(since);
  counter->grew = fields[3] == "grew";
  return true;
}

}  // namespace

bool readState(const std::string &text, diskState *state) {
  // With a newline required at the end, the search for '\n' in the loop below cannot fail, and a
  // file cut off within a line is refused.
  if (text.size() > maxStateBytes || text.empty() || text.back() != '\n' ||
      text.find('\0') != std::string::npos)
    return false;
  std::vector<std::string> lines;
  for (std::string::size_type start = 0; start < text.size();) {
    const std::string::size_type end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  static const std::string disk = "disk ";
  if (lines.size() < 2 || lines[0] != header || lines[1].compare(0, disk.size(), disk) != 0)
    return false;
  state->identity = lines[1].substr(disk.size());
  if (!isIdentity(state->identity)) return false;
  state->counters.clear();
  bool seen[4] = {};
  for (std::size_t i = 2; i < lines.size(); ++i) {
    counterHistory counter;
    if (!readCounter(lines[i], &counter)) return false;
    // readCounter has already refused unknown names, so index is 0 to 3 here.
    const int index = counterIndex(counter.name);
    if (seen[index]) return false;
    seen[index] = true;
    state->counters.push_back(counter);
  }
  return true;
}

std::string writeState(const diskState &state) {
  std::string text = std::string(header) + "\ndisk " + state.identity + "\n";
  for (const counterHistory &c : state.counters)
    text += c.name + " " + std::to_string(c.value) + " " + std::to_string(c.since) +
            (c.grew ? " grew\n" : " fell\n");
  return text;
}
