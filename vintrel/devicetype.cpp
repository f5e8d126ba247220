/*
 * Walks the type byte by byte; inGroup is true just after a letter or digit, so a leading, doubled
 * or trailing joiner, as in "sat,,3", fails.
 */
#include "devicetype.h"

namespace {

bool isLowerAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

bool isJoiner(char c) { return c == ',' || c == '+' || c == '/' || c == '-'; }

}  // namespace

bool isDeviceType(const std::string &type) {
  if (type.empty() || type.size() > 64) return false;
  bool inGroup = false;
  for (char c : type) {
    if (isLowerAlnum(c))
      inGroup = true;
    else if (isJoiner(c) && inGroup)
      inGroup = false;
    else
      return false;
  }
  return inGroup;
}
