// meminfoFigures on any text: it never throws; whatever figures it accepts are
// whole megabytes within an int with the percentage of those two; and the first
// MemTotal and MemAvailable lines decide, whatever text follows them, while a
// text that names neither leaves the figures of lines after it as they are.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "figures.h"

namespace {

[[noreturn]] void fail(const char *what, const std::string &text) {
  (void)std::fprintf(stderr, "meminfoFigures on %zu bytes: %s\n", text.size(), what);
  std::abort();
}

bool namesAFigure(const std::string &text) {
  for (const char *name : {"MemTotal:", "MemAvailable:"}) {
    const std::size_t length = std::strlen(name);
    if (text.compare(0, length, name) == 0) return true;
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
      if (text.compare(at + 1, length, name) == 0) return true;
  }
  return false;
}

void expectSane(const memoryFigures &figures, const std::string &text) {
  if (figures.totalMB < 1 || figures.freeMB < 0) fail("figures out of range", text);
  const auto percent = static_cast<int64_t>(static_cast<double>(figures.freeMB) /
                                            static_cast<double>(figures.totalMB) * 100.0);
  if (figures.percentFree != percent) fail("percentage not of the two figures", text);
}

void expectFigures(const std::string &text, int64_t totalKB, int64_t availableKB,
                   const char *what) {
  memoryFigures figures = {-1, -1, -1};
  const bool fit =
      totalKB / 1024 >= 1 && totalKB / 1024 <= INT_MAX && availableKB / 1024 <= INT_MAX;
  if (meminfoFigures(text, &figures) != fit) fail(what, text);
  if (!fit) return;
  expectSane(figures, text);
  if (figures.totalMB != totalKB / 1024 || figures.freeMB != availableKB / 1024) fail(what, text);
}

}  // namespace

// The first 16 bytes are two figures in kB, the rest the text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 16) return 0;
  uint64_t raw[2] = {0, 0};
  std::memcpy(raw, data, sizeof raw);
  const auto totalKB = static_cast<int64_t>(raw[0] >> 1);
  const auto availableKB = static_cast<int64_t>(raw[1] >> 1);
  const std::string text(reinterpret_cast<const char *>(data) + 16, size - 16);

  memoryFigures figures = {-1, -1, -1};
  if (meminfoFigures(text, &figures)) expectSane(figures, text);

  const std::string figureLines = "MemTotal:       " + std::to_string(totalKB) +
                                  " kB\nMemAvailable:   " + std::to_string(availableKB) + " kB\n";
  expectFigures(figureLines + text, totalKB, availableKB, "the first lines do not decide");
  if (!namesAFigure(text))
    expectFigures(text + "\n" + figureLines, totalKB, availableKB,
                  "lines without the names change the figures");
  return 0;
}
