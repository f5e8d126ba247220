#include "figures.h"

#include <climits>
#include <sstream>

#include "kerneltext.h"

namespace {

constexpr int64_t mebibyte = 1048576;

// The bytes of a meminfo value such as "    7795608 kB": decimal digits between
// blanks, then the unit or nothing. False for anything else, and for a number
// of bytes beyond 63 bits.
bool kilobytes(const std::string &value, int64_t *bytes) {
  std::string::size_type at = 0;
  int64_t number = 0;
  if (!readDecimal(value, &at, &number) || number > INT64_MAX / 1024) return false;
  at = afterBlanks(value, at);
  if (value.compare(at, 2, "kB") == 0) at += 2;
  if (afterBlanks(value, at) != value.size()) return false;
  *bytes = number * 1024;
  return true;
}

bool meminfoRow(const std::string &meminfo, const char *name, int64_t *bytes) {
  std::string value;
  return rowValue(meminfo, name, ':', &value) && kilobytes(value, bytes);
}

// An arcstats row's value: "    4    4213186896", the type and the figure.
bool arcstatsRow(const std::string &arcstats, const char *name, int64_t *value) {
  std::string row;
  std::string::size_type at = 0;
  int64_t type = 0;
  return rowValue(arcstats, name, ' ', &row) && readDecimal(row, &at, &type) &&
         readDecimal(row, &at, value) && afterBlanks(row, at) == row.size();
}

}  // namespace

bool megabyteFigures(const memoryBytes &bytes, memoryFigures *figures) {
  const int64_t freeMB = bytes.free / mebibyte;
  const int64_t totalMB = bytes.total / mebibyte;
  if (bytes.free < 0 || freeMB > INT_MAX || totalMB < 1 || totalMB > INT_MAX) return false;
  figures->freeMB = static_cast<int>(freeMB);
  figures->totalMB = static_cast<int>(totalMB);
  // The percentage is taken of the two whole figures, not of the exact ones.
  figures->percentFree =
      static_cast<int64_t>(static_cast<double>(freeMB) / static_cast<double>(totalMB) * 100.0);
  return true;
}

int64_t leadingNumber(const std::string &text) {
  std::istringstream stream(text);
  int64_t value = 0;
  stream >> value;
  return value;
}

bool sysctlBytes(int64_t physmem, int64_t pagesize, int64_t inactive, int64_t cache,
                 int64_t freePages, memoryBytes *bytes) {
  if (physmem < 0 || pagesize <= 0 || inactive < 0 || cache < 0 || freePages < 0) return false;
  if (inactive == 0 && cache == 0 && freePages == 0) return false;
  // Only more than 2^63 bytes overflow, far beyond what whole megabytes in an int can hold.
  int64_t pages = 0;
  int64_t free = 0;
  if (__builtin_add_overflow(inactive, cache, &pages) ||
      __builtin_add_overflow(pages, freePages, &pages) ||
      __builtin_mul_overflow(pages, pagesize, &free))
    return false;
  bytes->free = free;
  // Whole kilobytes of the total: the odd bytes are dropped.
  bytes->total = physmem / 1024 * 1024;
  return true;
}

bool sysctlFigures(int64_t physmem, int64_t pagesize, int64_t inactive, int64_t cache,
                   int64_t freePages, memoryFigures *figures) {
  memoryBytes bytes = {0, 0};
  return sysctlBytes(physmem, pagesize, inactive, cache, freePages, &bytes) &&
         megabyteFigures(bytes, figures);
}

bool meminfoBytes(const std::string &meminfo, memoryBytes *bytes) {
  memoryBytes found = {0, 0};
  if (!meminfoRow(meminfo, "MemTotal", &found.total) ||
      !meminfoRow(meminfo, "MemAvailable", &found.free))
    return false;
  *bytes = found;
  return true;
}

bool meminfoFigures(const std::string &meminfo, memoryFigures *figures) {
  memoryBytes bytes = {0, 0};
  return meminfoBytes(meminfo, &bytes) && megabyteFigures(bytes, figures);
}

bool arcstatsFigures(const std::string &arcstats, int64_t *size, int64_t *minimum) {
  return arcstatsRow(arcstats, "size", size) && arcstatsRow(arcstats, "c_min", minimum);
}

bool withArc(int64_t size, int64_t minimum, memoryBytes *bytes) {
  if (size < 0 || minimum < 0) return false;
  if (size == 0) return true;
  const int64_t reclaimable = size > minimum ? size - minimum : 0;
  // The total less free is above 0 here, so the sum stays within 64 bits.
  if (bytes->free >= bytes->total || reclaimable >= bytes->total - bytes->free)
    bytes->free = bytes->total;
  else
    bytes->free += reclaimable;
  return true;
}
