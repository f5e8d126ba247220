/*
 * Cuts text into lines and turns digits into numbers by hand, so that signs, units and overflow
 * are refused instead of skipped or clamped.
 */
#include "kerneltext.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool rowValue(const std::string &text, const std::string &name, char separator,
              std::string *value) {
  std::string::size_type start = 0;
  while (start < text.size()) {
    std::string::size_type end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    // The strict > keeps the separator's position within the line. Asking for "inactive" does not
    // match "inactive_file 5", as '_' is not the separator.
    if (end - start > name.size() && text.compare(start, name.size(), name) == 0 &&
        text[start + name.size()] == separator) {
      const std::string::size_type from = start + name.size() + 1;
      *value = text.substr(from, end - from);
      return true;
    }
    start = end + 1;
  }
  return false;
}

bool readDecimal(const std::string &text, std::string::size_type *at, int64_t *value) {
  std::string::size_type position = afterBlanks(text, *at);
  if (position == text.size() || !isDigit(text[position])) return false;
  int64_t number = 0;
  for (; position < text.size() && isDigit(text[position]); ++position) {
    const int digit = text[position] - '0';
    // Tested before multiplying, as signed overflow is undefined: 922337203685477580 may still
    // take a 7 but not an 8.
    if (number > (INT64_MAX - digit) / 10) return false;
    number = number * 10 + digit;
  }
  *at = position;
  *value = number;
  return true;
}

std::string::size_type afterBlanks(const std::string &text, std::string::size_type at) {
  while (at < text.size() && isBlank(text[at])) ++at;
  return at;
}

bool singleNumber(const std::string &text, int64_t *value) {
  const std::string::size_type length =
      !text.empty() && text.back() == '\n' ? text.size() - 1 : text.size();
  std::string::size_type at = 0;
  // The first character is tested here because readDecimal would skip blanks. *value may be set
  // even when text after the digits makes this false.
  return !text.empty() && isDigit(text[0]) && readDecimal(text, &at, value) && at == length;
}
