// parseRange on any text and total: a range, rangeException or
// integerConversionException, nothing else; min <= max for every accepted text
// but the tilde form; min -1 for a single value and the tilde form; and "@"
// widens exactly what the text without it gives, a single value from 0 up.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "aux.h"
#include "range.h"

const char *servicename = "FUZZ";

namespace {

enum outcomeKind { accepted, refusedRange, refusedInteger };

struct outcome {
  outcomeKind kind;
  thresholdRange range;
};

[[noreturn]] void fail(const char *what, const std::string &text, int total) {
  (void)std::fprintf(stderr, "parseRange(\"%s\", %d): %s\n", text.c_str(), total, what);
  std::abort();
}

outcome parse(const std::string &text, int total) {
  try {
    return {accepted, parseRange(text.c_str(), total)};
  } catch (const rangeException &e) {
    if (std::strcmp(e.what(), "Wrong range format or maximum and minimum are unsatisfiable") != 0)
      fail("rangeException message", text, total);
    return {refusedRange, {0, 0}};
  } catch (const integerConversionException &e) {
    if (std::strcmp(e.what(), "Integer conversion error") != 0)
      fail("integerConversionException message", text, total);
    return {refusedInteger, {0, 0}};
  }
  // Anything else escapes and ends the run as a crash.
}

}  // namespace

// The first four bytes are the total, the rest up to a NUL the range text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 4) return 0;
  int total = 0;
  std::memcpy(&total, data, sizeof total);
  std::string text(reinterpret_cast<const char *>(data) + 4, size - 4);
  text.resize(std::strlen(text.c_str()));

  const outcome plain = parse(text, total);
  const bool tilde = !text.empty() && text[0] == '~';
  const bool single = !tilde && text.find(':') == std::string::npos;
  if (plain.kind == accepted) {
    if ((tilde || (single && text[0] != '@')) && plain.range.min != -1)
      fail("single value or tilde form with min not -1", text, total);
    if (!tilde && plain.range.min > plain.range.max) fail("min above max", text, total);
  }

  // "@" in front of a text that has none and is not the tilde form.
  if (tilde || (!text.empty() && text[0] == '@')) return 0;
  const outcome marked = parse("@" + text, total);
  if (plain.kind == refusedInteger && marked.kind != refusedInteger)
    fail("a bound refused without @ is taken with it", text, total);
  // A single value's written lower bound is 0, which "@" widens to -1.
  const int writtenMin = single ? 0 : plain.range.min;
  if (plain.kind == accepted && writtenMin > INT_MIN && plain.range.max < INT_MAX) {
    if (marked.kind != accepted) fail("@ refuses an accepted range", text, total);
    if (marked.range.min != writtenMin - 1 || marked.range.max != plain.range.max + 1)
      fail("@ does not widen by one on each side", text, total);
  }
  return 0;
}
