/*
 * Checks how updateHistory merges a disk's figures into its last state. The result holds the next
 * state, whether it differs from the last, the set of quiet metrics and a note about them. The
 * first test follows each part of that result for one disk, the second looks mainly at whether
 * there is something to write, and the last covers the dates used in the note.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "growth.h"
#include "history.h"

namespace {

const long long now = 1800000000;  // 2027-01-15
// 30 days back is beyond the limit of 7 days passed in these tests, so a counter above zero that
// still has its old value counts as quiet.
const long long old = now - 30 * secondsPerDay;

// Fills in only the label and the value of each figure.
std::vector<perfValue> figures(const std::vector<std::pair<std::string, std::string>> &values) {
  std::vector<perfValue> found;
  found.reserve(values.size());
  for (const auto &v : values) found.push_back({v.first, v.second, "", "", "", "", ""});
  return found;
}

}  // namespace

TEST(updateHistory, keepsTheFourCountersAndSaysWhichAreQuiet) {
  const diskState last = {"wwn_1",
                          {{"reallocated", 8, old, true},
                           {"uncorrectable", 2, old, true},
                           {"media_errors", 1, old, true}}};
  // reallocated stays at 8 and is quiet. uncorrectable goes from 2 to 3 and restarts at now, and
  // grown_defects is new. media_errors has no figure, so it keeps its history without being quiet.
  // pending and temperature are not among the watched counters and leave no trace.
  const historyUpdate update = updateHistory(last, "wwn_1",
                                             figures({{"reallocated", "8"},
                                                      {"pending", "4"},
                                                      {"temperature", "40"},
                                                      {"uncorrectable", "3"},
                                                      {"grown_defects", "0"}}),
                                             now, 7);
  EXPECT_TRUE(update.changed);
  EXPECT_EQ(update.quiet, metricBit(metric::reallocated));
  EXPECT_EQ(update.note, "reallocated unchanged since 2026-12-16");
  // The lines come in the order of stateCounters: the new grown_defects stands before
  // media_errors, which was there already.
  EXPECT_EQ(writeState(update.next),
            "vintrel-state 1\ndisk wwn_1\nreallocated 8 " + std::to_string(old) +
                " grew\nuncorrectable 3 1800000000 grew\ngrown_defects 0 1800000000 grew\n"
                "media_errors 1 " +
                std::to_string(old) + " grew\n");
}

TEST(updateHistory, writesOnlyWhatChanged) {
  const diskState last = {"wwn_1",
                          {{"reallocated", 8, old, true}, {"uncorrectable", 0, old, true}}};
  const std::vector<perfValue> same = figures({{"reallocated", "8"}, {"uncorrectable", "0"}});
  // In the last case 18446744073709551616 is one more than 64 bits hold and "-1" has a sign. Both
  // count as missing, so nothing changes.
  const struct {
    const char *what;
    std::optional<diskState> last;
    std::string identity;
    std::vector<perfValue> figures;
    bool changed;
  } cases[] = {
      {"unchanged", last, "wwn_1", same, false},
      {"a counter missing", last, "wwn_1", figures({{"reallocated", "8"}}), false},
      {"first sight", std::nullopt, "wwn_1", same, true},
      {"another disk's", last, "wwn_2", same, true},
      {"grown", last, "wwn_1", figures({{"reallocated", "9"}, {"uncorrectable", "0"}}), true},
      {"down", last, "wwn_1", figures({{"reallocated", "7"}, {"uncorrectable", "0"}}), true},
      {"a counter more", last, "wwn_1",
       figures({{"reallocated", "8"}, {"uncorrectable", "0"}, {"grown_defects", "0"}}), true},
      {"no number", last, "wwn_1",
       figures({{"reallocated", "18446744073709551616"}, {"uncorrectable", "-1"}}), false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(updateHistory(c.last, c.identity, c.figures, now, 7).changed, c.changed) << c.what;
  // With its own history reallocated would be quiet after 30 days. Under another identity that
  // history is dropped and the counter starts at now.
  const historyUpdate other = updateHistory(last, "wwn_2", same, now, 7);
  EXPECT_EQ(other.quiet, 0U);
  EXPECT_EQ(other.next.counters[0].since, now);
}

TEST(dayOf, isTheDayInUtc) {
  // 86399 is the last second of the first day, and 1735689600 the first second of its day.
  EXPECT_EQ(dayOf(0), "1970-01-01");
  EXPECT_EQ(dayOf(86399), "1970-01-01");
  EXPECT_EQ(dayOf(1735689600), "2025-01-01");
}
