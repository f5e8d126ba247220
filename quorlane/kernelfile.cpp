/*
 * Loops over read until the limit, the end of the file or an error, since one read may return less
 * than was asked for.
 */
#include "kernelfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

fileOutcome readKernelFile(const char *path, std::size_t limit, std::string *text) {
  text->clear();
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? fileMissing : fileUnreadable;
  char buffer[4096];
  fileOutcome outcome = fileRead;
  while (text->size() < limit) {
    const std::size_t wanted = std::min(sizeof buffer, limit - text->size());
    const ssize_t got = read(fd, buffer, wanted);
    // An interrupted read has taken nothing, so the same read is tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) outcome = fileUnreadable;
    if (got <= 0) break;
    text->append(buffer, static_cast<std::size_t>(got));
  }
  close(fd);
  return outcome;
}
