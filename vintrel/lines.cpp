/*
 * Small text helpers that cut smartctl's output into lines, fields and numbers. The functions
 * returning string_view copy nothing: their results point into the caller's text, which must
 * outlive them and stay unchanged. Numbers stay text, so their length is not limited by an integer
 * type.
 */
#include "lines.h"

#include <algorithm>

bool nextLine(const std::string &text, std::string::size_type *pos, std::string_view *line) {
  // *pos can end up one past the size: "a\nb" moves it from 0 to 2 to 4. Text ending in a newline
  // yields no extra empty line.
  if (*pos >= text.size()) return false;
  std::string::size_type end = text.find('\n', *pos);
  if (end == std::string::npos) end = text.size();
  const std::string_view whole = text;
  *line = whole.substr(*pos, end - *pos);
  *pos = end + 1;
  return true;
}

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

std::string_view firstField(std::string_view line) {
  const std::string_view::size_type start = line.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  // Without a later blank, find gives npos, and substr cuts the oversized count at the end of the
  // line.
  return line.substr(start, line.find(' ', start) - start);
}

std::vector<std::string_view> leadingFields(std::string_view line, std::size_t count) {
  std::vector<std::string_view> fields;
  std::string_view::size_type pos = 0;
  while (fields.size() < count) {
    pos = line.find_first_not_of(' ', pos);
    if (pos == std::string_view::npos) break;
    std::string_view::size_type end = line.find(' ', pos);
    if (end == std::string_view::npos) end = line.size();
    fields.push_back(line.substr(pos, end - pos));
    pos = end;
  }
  return fields;
}

// *value is written only on a match, so a caller can try many lines against one string. A label
// with nothing behind it matches with an empty value.
bool labelledValue(std::string_view line, std::string_view label, std::string *value) {
  if (!startsWith(line, label)) return false;
  std::string_view rest = line.substr(label.size());
  const std::string_view::size_type start = rest.find_first_not_of(' ');
  value->assign(start == std::string_view::npos ? std::string_view() : rest.substr(start));
  return true;
}

bool percentValue(const std::string &value, std::string *digits) {
  const std::string::size_type end = value.find_first_not_of("0123456789");
  // Refuses "%", "10" and "10 %"; whatever follows the percent sign is ignored.
  if (end == 0 || end == std::string::npos || value[end] != '%') return false;
  digits->assign(value, 0, end);
  return true;
}

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string leadingDigits(std::string_view value) {
  std::string_view::size_type end = 0;
  while (end < value.size() && isDigit(value[end])) ++end;
  return std::string(value.substr(0, end));
}

std::string leadingNumber(std::string_view value) {
  if (value.empty() || value[0] != '-') return leadingDigits(value);
  const std::string digits = leadingDigits(value.substr(1));
  return digits.empty() ? digits : "-" + digits;
}

std::string leadingGroupedDigits(std::string_view value) {
  std::string digits;
  for (std::string_view::size_type i = 0; i < value.size(); ++i) {
    // A separator is skipped only between digits: "2,137" gives "2137", while "5, 6" stops at "5".
    if (isDigit(value[i]))
      digits += value[i];
    else if (digits.empty() || (value[i] != ',' && value[i] != '.' && value[i] != '\'') ||
             i + 1 == value.size() || !isDigit(value[i + 1]))
      break;
  }
  return digits;
}

int compareNumbers(std::string_view a, std::string_view b) {
  // Leading zeros go first, so that length can decide: "007" is less than "12". All zeros become
  // empty, equal to an empty text.
  a.remove_prefix(std::min(a.find_first_not_of('0'), a.size()));
  b.remove_prefix(std::min(b.find_first_not_of('0'), b.size()));
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b);
}
