/*
 * Turns a threshold text into bounds and flags, then tests values against them. readAlertRange
 * strips a leading '@', splits at the first ':' and hands each numeric bound to readNumber, which
 * checks every character before strtod converts it. inAlert works from the resulting struct alone.
 */
#include "alertrange.h"

#include <cmath>
#include <cstdlib>

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// An optional '-', digits, and optionally a point with more digits: nothing else, so that
// strtod's own forms (exponents, hexadecimal, "inf", blanks) never pass.
bool readNumber(const std::string &text, double *value) {
  std::string::size_type i = text.empty() || text[0] != '-' ? 0 : 1;
  const std::string::size_type digits = i;
  while (i < text.size() && isDigit(text[i])) ++i;
  if (i == digits) return false;
  if (i < text.size() && text[i] == '.') {
    const std::string::size_type fraction = ++i;
    while (i < text.size() && isDigit(text[i])) ++i;
    if (i == fraction) return false;
  }
  if (i != text.size()) return false;
  *value = std::strtod(text.c_str(), nullptr);
  // Enough digits overflow strtod to infinity, which the character checks let through.
  return std::isfinite(*value);
}

}  // namespace

bool readAlertRange(const std::string &text, alertRange *range) {
  alertRange read;
  std::string rest = text;
  if (!rest.empty() && rest[0] == '@') {
    read.inside = true;
    rest.erase(0, 1);
  }
  const std::string::size_type colon = rest.find(':');
  if (colon == std::string::npos) {
    // low keeps its default 0, so "-5" alone fails the order check below.
    if (!readNumber(rest, &read.high)) return false;
  } else {
    const std::string low = rest.substr(0, colon);
    // A second ':' stays in high, where readNumber rejects it.
    const std::string high = rest.substr(colon + 1);
    if (low.empty() && high.empty()) return false;
    if (low == "~")
      read.lowUnbounded = true;
    else if (!low.empty() && !readNumber(low, &read.low))
      return false;
    if (high.empty())
      read.highUnbounded = true;
    else if (!readNumber(high, &read.high))
      return false;
  }
  // An unbounded side still holds 0: compared, "10:" would fail as 10 > 0.
  if (!read.lowUnbounded && !read.highUnbounded && read.low > read.high) return false;
  *range = read;
  return true;
}

bool inAlert(const alertRange &range, double value) {
  // Bounds count as within: 10 alerts for "@5:10", not for "5:10".
  const bool within =
      (range.lowUnbounded || value >= range.low) && (range.highUnbounded || value <= range.high);
  return range.inside ? within : !within;
}
