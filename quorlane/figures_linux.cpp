// On Linux the figures are the kernel's own, from /proc/meminfo: one file
// read once, with no shell and no other program.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "figures.h"

namespace {

// The file is about 1.5 KB, MemTotal and MemAvailable among its first lines.
constexpr std::size_t meminfoLimit = 65536;

bool readMeminfo(std::string *text) {
  const int fd = open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[4096];
  bool readable = true;
  while (text->size() < meminfoLimit) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) readable = false;
    if (got <= 0) break;
    text->append(buffer, static_cast<std::size_t>(got));
  }
  close(fd);
  return readable;
}

}  // namespace

bool readFigures(memoryFigures *figures) {
  std::string meminfo;
  return readMeminfo(&meminfo) && meminfoFigures(meminfo, figures);
}
