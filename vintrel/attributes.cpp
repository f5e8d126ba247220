#include "attributes.h"

#include "aux.h"

std::string rawValue(const std::string &row) {
  std::string value = row;
  // Some raw values carry vendor words in brackets, "0 (2000 0)": the count comes first.
  if (!value.empty() && value.back() == ')') {
    std::string::size_type group = value.rfind(" (");
    if (group != std::string::npos) value.erase(group);
  }
  std::string::size_type blank = value.rfind(' ');
  return blank == std::string::npos ? value : value.substr(blank + 1);
}

int evalStatus(const char *disk, std::string row5, std::string row197, std::string row198,
               std::string *text) {
  int result = STATE_OK;
  const std::string reallocated = rawValue(row5);
  const std::string pending = rawValue(row197);
  const std::string uncorrectable = rawValue(row198);
  *text = std::string(disk) + " reallocated_count:" + reallocated;
  if (reallocated != "0") result = STATE_WARNING;
  *text += " current_pending:" + pending;
  if (pending != "0") result = STATE_CRITICAL;
  *text += " offline_uncorrectable:" + uncorrectable;
  if (uncorrectable != "0") result = STATE_CRITICAL;
  return result;
}

int judgeDisk(const char *disk, const std::string &output, std::string *text) {
  std::string row5;
  std::string row197;
  std::string row198;
  std::string::size_type start = 0;
  while (start < output.size()) {
    std::string::size_type end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    std::string::size_type idStart = output.find_first_not_of(' ', start);
    if (idStart < end) {
      // The search for the blank stops at the line's end: searching the rest of the
      // output would make a long run of lines without blanks quadratic.
      std::string::size_type idEnd = idStart;
      while (idEnd < end && output[idEnd] != ' ') ++idEnd;
      const std::string id = output.substr(idStart, idEnd - idStart);
      std::string *row = id == "5"     ? &row5
                         : id == "197" ? &row197
                         : id == "198" ? &row198
                                       : nullptr;
      if (row != nullptr) row->assign(output, start, end - start);
    }
    start = end + 1;
  }
  // cppcheck loses track of the rows filled through the pointer and takes row5 for empty.
  // cppcheck-suppress knownConditionTrueFalse
  if (row5.empty() || row197.empty() || row198.empty()) {
    *text = std::string(disk) + " status UNKNOWN";
    return STATE_UNKNOWN;
  }
  return evalStatus(disk, row5, row197, row198, text);
}
