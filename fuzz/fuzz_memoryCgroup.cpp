// memoryCgroup on any text of /proc/self/cgroup: it never throws, and finds what
// a plain reading finds: the first line whose controllers include memory, else
// the first "0::" line; readable unless the chosen path does not start with "/".
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cgroup.h"
#include "plain_reading.h"

namespace {

[[noreturn]] void fail(const char *what, const std::string &text) {
  (void)std::fprintf(stderr, "memoryCgroup on %zu bytes: %s\n", text.size(), what);
  std::abort();
}

cgroupPlace plainPlace(const std::string &text) {
  cgroupPlace v2 = {cgroupNone, ""};
  for (const std::string &line : split(text, '\n')) {
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string id = line.substr(0, first);
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    for (const std::string &controller : split(controllers, ','))
      if (controller == "memory") return {cgroupV1, path};
    if (id == "0" && controllers.empty() && v2.version == cgroupNone) v2 = {cgroupV2, path};
  }
  return v2;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  cgroupPlace got = {cgroupNone, "unchanged"};
  const bool readable = memoryCgroup(text, &got);
  const cgroupPlace want = plainPlace(text);
  if (readable != (want.version == cgroupNone || want.path.compare(0, 1, "/") == 0))
    fail("readable or not, unlike the plain reading", text);
  if (got.version != want.version) fail("another hierarchy", text);
  if (readable && got.path != want.path) fail("another path", text);
  return 0;
}
