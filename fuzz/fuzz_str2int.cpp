// str2int on any bytes: it returns an int or throws integerConversionException,
// and agrees with strtol, which reads the same decimal prefix in the C locale.
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "aux.h"

const char *servicename = "FUZZ";

namespace {

// strtol's verdict on the text up to its first NUL byte, where a string
// stream's extraction stops as well: false when no int comes out.
bool strtolValue(const std::string &text, int *value) {
  const char *start = text.c_str();
  char *end = nullptr;
  errno = 0;
  long parsed = std::strtol(start, &end, 10);
  if (end == start || errno == ERANGE || parsed < INT_MIN || parsed > INT_MAX) return false;
  *value = static_cast<int>(parsed);
  return true;
}

[[noreturn]] void disagree(const std::string &text, const char *what) {
  (void)std::fprintf(stderr, "str2int and strtol disagree (%s) on %zu bytes: \"%s\"\n", what,
                     text.size(), text.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  int expected = 0;
  const bool fits = strtolValue(text, &expected);
  try {
    const int value = str2int(text);
    if (!fits) disagree(text, "only str2int accepts");
    if (value != expected) disagree(text, "different values");
  } catch (const integerConversionException &e) {
    if (fits) disagree(text, "only strtol accepts");
    if (std::string(e.what()) != "Integer conversion error") disagree(text, "message");
  }
  return 0;
}
