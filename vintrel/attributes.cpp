/*
 * Judges a disk by the raw values of three attribute rows. judgeDisk collects the rows from
 * smartctl's output and hands them to evalStatus only when all three are there; otherwise
 * unknownDisk answers. evalStatus takes each value through rawValue and builds the text and the
 * state together.
 */
#include "attributes.h"

#include <string_view>

#include "aux.h"
#include "lines.h"

std::string rawValue(const std::string &row) {
  std::string value = row;
  // Some raw values carry vendor words in brackets, "0 (2000 0)": the count comes first.
  if (!value.empty() && value.back() == ')') {
    std::string::size_type group = value.rfind(" (");
    if (group != std::string::npos) value.erase(group);
  }
  // A row without blanks is its own value.
  std::string::size_type blank = value.rfind(' ');
  return blank == std::string::npos ? value : value.substr(blank + 1);
}

int unknownDisk(const char *disk, std::string *text) {
  *text = std::string(disk) + " status UNKNOWN";
  return STATE_UNKNOWN;
}

int evalStatus(const char *disk, std::string row5, std::string row197, std::string row198,
               std::string *text, metricSet ruled) {
  int result = STATE_OK;
  const std::string reallocated = rawValue(row5);
  const std::string pending = rawValue(row197);
  const std::string uncorrectable = rawValue(row198);
  *text = std::string(disk) + " reallocated_count:" + reallocated;
  // The states are assigned, not compared, so this warning has to come before the two critical
  // checks: a later one may overwrite it, never the reverse.
  if (reallocated != "0" && !inSet(ruled, metric::reallocated)) result = STATE_WARNING;
  *text += " current_pending:" + pending;
  if (pending != "0" && !inSet(ruled, metric::pending)) result = STATE_CRITICAL;
  *text += " offline_uncorrectable:" + uncorrectable;
  if (uncorrectable != "0" && !inSet(ruled, metric::uncorrectable)) result = STATE_CRITICAL;
  return result;
}

int judgeDisk(const char *disk, const std::string &output, std::string *text, metricSet ruled) {
  std::string row5;
  std::string row197;
  std::string row198;
  std::string::size_type pos = 0;
  std::string_view line;
  while (nextLine(output, &pos, &line)) {
    const std::string_view id = firstField(line);
    // IDs are compared as whole fields, so "15" or "1975" matches none.
    std::string *row = id == "5" ? &row5 : id == "197" ? &row197 : id == "198" ? &row198 : nullptr;
    // A copy, since line moves on; a repeated ID replaces the earlier row.
    if (row != nullptr) row->assign(line);
  }
  // cppcheck loses track of the rows filled through the pointer and takes row5 for empty.
  // cppcheck-suppress knownConditionTrueFalse
  if (row5.empty() || row197.empty() || row198.empty()) return unknownDisk(disk, text);
  return evalStatus(disk, row5, row197, row198, text, ruled);
}
