// readState on any bytes: whatever it takes is in one form only, so writing the state it
// read must give back the very bytes; anything longer than maxStateBytes is refused.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "statefile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  diskState state;
  if (!readState(text, &state)) return 0;
  if (size > maxStateBytes || writeState(state) != text) {
    (void)std::fprintf(stderr, "readState took what writeState would not write: %s\n",
                       text.c_str());
    std::abort();
  }
  return 0;
}
