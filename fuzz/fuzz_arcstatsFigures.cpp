// arcstatsFigures and withArc on any text: they never throw; the figures are
// those of the first "size" and "c_min" rows as a plain reading takes them
// (type and value, digits within 63 bits between blanks); and with the ARC
// counted, free grows by at most its part above the minimum and never passes
// the total.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "figures.h"

namespace {

[[noreturn]] void fail(const char *what) {
  (void)std::fprintf(stderr, "arcstatsFigures: %s\n", what);
  std::abort();
}

bool blank(char c) { return c == ' ' || c == '\t'; }

// The digits after the blanks at *at, within 63 bits.
bool number(const std::string &row, std::size_t *at, int64_t *value) {
  while (*at < row.size() && blank(row[*at])) ++*at;
  std::string digits;
  while (*at < row.size() && row[*at] >= '0' && row[*at] <= '9') digits += row[(*at)++];
  const std::size_t first = digits.find_first_not_of('0');
  const std::string significant = first == std::string::npos ? "0" : digits.substr(first);
  if (digits.empty() || significant.size() > 19 ||
      (significant.size() == 19 && significant > "9223372036854775807"))
    return false;
  *value = static_cast<int64_t>(std::stoull(significant));
  return true;
}

bool plainRow(const std::string &text, const std::string &name, int64_t *value) {
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::string line = text.substr(start, end == std::string::npos ? end : end - start);
    if (line.size() > name.size() && line.compare(0, name.size(), name) == 0 &&
        line[name.size()] == ' ') {
      const std::string row = line.substr(name.size() + 1);
      std::size_t at = 0;
      int64_t type = 0;
      if (!number(row, &at, &type) || !number(row, &at, value)) return false;
      while (at < row.size() && blank(row[at])) ++at;
      return at == row.size();
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider input(data, size);
  const int64_t total = input.ConsumeIntegralInRange<int64_t>(0, INT64_MAX);
  const int64_t free = input.ConsumeIntegralInRange<int64_t>(0, total);
  const std::string text = input.ConsumeRemainingBytesAsString();

  int64_t arc = -1;
  int64_t minimum = -1;
  int64_t plainSize = -1;
  int64_t plainMinimum = -1;
  const bool read = arcstatsFigures(text, &arc, &minimum);
  const bool plain = plainRow(text, "size", &plainSize) && plainRow(text, "c_min", &plainMinimum);
  if (read != plain) fail(plain ? "refused the figures" : "took figures a plain reading refuses");
  if (!read) return 0;
  if (arc != plainSize || minimum != plainMinimum) fail("other figures");

  memoryBytes bytes = {free, total};
  if (!withArc(arc, minimum, &bytes)) fail("refused figures it read");
  const int64_t reclaimable = arc > minimum ? arc - minimum : 0;
  if (bytes.total != total || bytes.free < free || bytes.free > total) fail("free out of range");
  if (arc > 0 && bytes.free - free != std::min(reclaimable, total - free))
    fail("not the ARC's part above its minimum");
  if (arc == 0 && bytes.free != free) fail("an ARC of size 0 changed the figures");
  return 0;
}
