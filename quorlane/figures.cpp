#include "figures.h"

#include <climits>
#include <sstream>

namespace {

// Both systems end with whole megabytes, each within an int.
bool megabyteFigures(int64_t freeMB, int64_t totalMB, memoryFigures *figures) {
  if (freeMB < 0 || freeMB > INT_MAX || totalMB < 1 || totalMB > INT_MAX) return false;
  figures->freeMB = static_cast<int>(freeMB);
  figures->totalMB = static_cast<int>(totalMB);
  // The percentage is taken of the two whole figures, not of the exact ones.
  figures->percentFree =
      static_cast<int64_t>(static_cast<double>(freeMB) / static_cast<double>(totalMB) * 100.0);
  return true;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The kB figure of a meminfo value such as "    7795608 kB": decimal digits
// between blanks, then the unit or nothing. False for anything else, and for
// a number beyond 64 bits.
bool kilobytes(const std::string &value, int64_t *kB) {
  std::string::size_type at = 0;
  while (at < value.size() && isBlank(value[at])) ++at;
  if (at == value.size() || !isDigit(value[at])) return false;
  int64_t number = 0;
  for (; at < value.size() && isDigit(value[at]); ++at) {
    const int digit = value[at] - '0';
    if (number > (INT64_MAX - digit) / 10) return false;
    number = number * 10 + digit;
  }
  while (at < value.size() && isBlank(value[at])) ++at;
  if (value.compare(at, 2, "kB") == 0) {
    at += 2;
    while (at < value.size() && isBlank(value[at])) ++at;
  }
  if (at != value.size()) return false;
  *kB = number;
  return true;
}

}  // namespace

int64_t leadingNumber(const std::string &text) {
  std::istringstream stream(text);
  int64_t value = 0;
  stream >> value;
  return value;
}

bool sysctlFigures(int64_t physmem, int64_t pagesize, int64_t inactive, int64_t cache,
                   int64_t freePages, memoryFigures *figures) {
  if (physmem < 0 || pagesize <= 0 || inactive < 0 || cache < 0 || freePages < 0) return false;
  if (inactive == 0 && cache == 0 && freePages == 0) return false;

  // Whole kilobytes of the total: the odd bytes are dropped before any fraction is taken.
  const int64_t wholeTotalKB = physmem / 1024;
  double totalKB = static_cast<double>(wholeTotalKB);
  double page = static_cast<double>(pagesize);
  double freeKB = 0.0;
  freeKB += static_cast<double>(inactive) * page;
  freeKB += static_cast<double>(cache) * page;
  freeKB += static_cast<double>(freePages) * page;
  freeKB /= 1024.0;

  double freeMB = freeKB / 1024.0;
  double totalMB = totalKB / 1024.0;
  const double limit = static_cast<double>(INT_MAX) + 1.0;
  if (!(freeMB < limit && totalMB < limit)) return false;
  return megabyteFigures(static_cast<int64_t>(freeMB), static_cast<int64_t>(totalMB), figures);
}

bool meminfoFigures(const std::string &meminfo, memoryFigures *figures) {
  bool haveTotal = false;
  bool haveAvailable = false;
  int64_t totalKB = 0;
  int64_t availableKB = 0;
  std::string::size_type start = 0;
  while (start < meminfo.size()) {
    std::string::size_type end = meminfo.find('\n', start);
    if (end == std::string::npos) end = meminfo.size();
    const std::string line = meminfo.substr(start, end - start);
    start = end + 1;

    const std::string::size_type colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string name = line.substr(0, colon);
    const std::string value = line.substr(colon + 1);
    // The kernel writes each name once; should one come twice, the first counts.
    if (name == "MemTotal" && !haveTotal) {
      if (!kilobytes(value, &totalKB)) return false;
      haveTotal = true;
    } else if (name == "MemAvailable" && !haveAvailable) {
      if (!kilobytes(value, &availableKB)) return false;
      haveAvailable = true;
    }
  }
  if (!haveTotal || !haveAvailable) return false;
  return megabyteFigures(availableKB / 1024, totalKB / 1024, figures);
}
