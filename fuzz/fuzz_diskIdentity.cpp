// diskIdentity on any bytes: what it gives may name a file in the state folder and a
// performance data label, so it holds only A-Za-z0-9._- and stays short.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "identity.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string identity =
      diskIdentity(std::string(reinterpret_cast<const char *>(data), size));
  const bool safe = identity.find_first_not_of(
                        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                        "0123456789._-") == std::string::npos;
  if (!safe || identity.size() > 3 * maxIdentityPart + 16 || identity == "." || identity == "..") {
    (void)std::fprintf(stderr, "diskIdentity gave %s\n", identity.c_str());
    std::abort();
  }
  return 0;
}
