/*
 * Turns the stored state of one disk and its current figures into the state to store next and the
 * set of quiet counters. updateHistory goes through the names in stateCounters, pairs the old
 * history of each with its current value, lets judgeGrowth decide and collects the outcome. The
 * current time comes in as an argument.
 */
#include "history.h"

#include <ctime>

#include "growth.h"

namespace {

// The first figure with this name decides. The largest 64-bit number has 20 digits, so longer text
// counts as missing, even when it only has leading zeros.
std::optional<unsigned long long> valueOf(const std::vector<perfValue> &figures,
                                          const std::string &name) {
  for (const perfValue &figure : figures) {
    if (figure.label != name) continue;
    const std::string &text = figure.value;
    if (text.empty() || text.size() > 20 ||
        text.find_first_not_of("0123456789") != std::string::npos)
      return std::nullopt;
    unsigned long long value = 0;
    for (char c : text) {
      const auto digit = static_cast<unsigned long long>(c - '0');
      // Tested before multiplying, since unsigned arithmetic wraps silently: after
      // 1844674407370955161 a digit 5 still fits, a digit 6 does not.
      if (value > (~0ULL - digit) / 10) return std::nullopt;
      value = value * 10 + digit;
    }
    return value;
  }
  return std::nullopt;
}

std::optional<counterHistory> historyOf(const std::optional<diskState> &last,
                                        const std::string &name) {
  if (last) {
    for (const counterHistory &c : last->counters)
      if (c.name == name) return c;
  }
  return std::nullopt;
}

bool sameCounter(const counterHistory &a, const counterHistory &b) {
  return a.name == b.name && a.value == b.value && a.since == b.since && a.grew == b.grew;
}

}  // namespace

std::string dayOf(long long time) {
  const std::time_t t = static_cast<std::time_t>(time);
  std::tm day = {};
  char text[32] = "";
  if (gmtime_r(&t, &day) == nullptr || std::strftime(text, sizeof text, "%Y-%m-%d", &day) == 0)
    return "?";
  return text;
}

historyUpdate updateHistory(const std::optional<diskState> &read, const std::string &identity,
                            const std::vector<perfValue> &figures, long long now, int days) {
  // Another disk's state is no history of this one.
  const std::optional<diskState> last =
      read && read->identity == identity ? read : std::optional<diskState>();
  historyUpdate update;
  update.next.identity = identity;
  update.changed = !last || last->identity != identity;
  for (const char *name : stateCounters) {
    const std::optional<counterHistory> was = historyOf(last, name);
    growth g = judgeGrowth(was, valueOf(figures, name), now, days);
    if (!g.history) continue;
    // judgeGrowth is not given the name, so it is set here, before sameCounter compares it.
    g.history->name = name;
    if (!was || !sameCounter(*was, *g.history)) update.changed = true;
    update.next.counters.push_back(*g.history);
    metric m = metric::reallocated;
    if (!g.quiet || !findMetric(name, &m)) continue;
    update.quiet |= metricBit(m);
    update.note += (update.note.empty() ? "" : ", ") + std::string(name) + " unchanged since " +
                   dayOf(g.history->since);
  }
  // A counter that lost its history is skipped in the loop without marking a change; three stored
  // and two kept shows up only here.
  if (last && last->counters.size() != update.next.counters.size()) update.changed = true;
  return update;
}
