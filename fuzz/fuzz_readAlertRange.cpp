// readAlertRange on any text: it accepts exactly what it accepts behind an '@' too, the '@'
// turning every alert around; an accepted range has its lower bound at most its upper one
// and alerts at a value beyond a finite bound, not at a bound of a plain range.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "alertrange.h"

namespace {

[[noreturn]] void fail(const char *what, const std::string &text, double value) {
  (void)std::fprintf(stderr, "readAlertRange(\"%s\") at %g: %s\n", text.c_str(), value, what);
  std::abort();
}

}  // namespace

// The bytes up to the first NUL are the range text; the eight after it, where there are
// that many, the value it is tried at.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string input(reinterpret_cast<const char *>(data), size);
  const std::string text = input.substr(0, input.find('\0'));
  double value = 0;
  if (input.size() >= text.size() + 1 + sizeof value)
    std::memcpy(&value, input.data() + text.size() + 1, sizeof value);
  if (std::isnan(value)) value = 0;

  alertRange plain;
  const bool accepted = readAlertRange(text, &plain);
  if (!text.empty() && text[0] == '@') {
    if (accepted && !plain.inside) fail("'@' without inside", text, value);
    return 0;
  }
  alertRange marked;
  if (readAlertRange("@" + text, &marked) != accepted) fail("'@' changes acceptance", text, value);
  if (!accepted) return 0;
  if (plain.inside || !marked.inside) fail("inside set wrongly", text, value);
  if (inAlert(plain, value) == inAlert(marked, value)) fail("'@' keeps the alert", text, value);
  if (!plain.lowUnbounded && !plain.highUnbounded && plain.low > plain.high)
    fail("lower bound above upper", text, value);
  if (!plain.lowUnbounded &&
      (inAlert(plain, plain.low) || !inAlert(plain, std::nextafter(plain.low, -HUGE_VAL))))
    fail("lower bound", text, value);
  if (!plain.highUnbounded &&
      (inAlert(plain, plain.high) || !inAlert(plain, std::nextafter(plain.high, HUGE_VAL))))
    fail("upper bound", text, value);
  return 0;
}
