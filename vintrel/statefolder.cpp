/*
 * Keeps the state of each disk in a file of its own, inside one folder that stays open for the
 * run. Files are reached relative to the folder's descriptor, so the folder that was checked is
 * the one used, even if its path is renamed meanwhile. A run opens the folder, takes the lock,
 * loads and saves, and closes it. The lock is on a separate file because saving replaces the state
 * file: a lock on the old one would not hold off a run that opens the new one.
 */
#include "statefolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace {

const char *const lockName = ".lock";

bool isPrivateFolder(int fd) {
  struct stat info = {};
  return fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
         (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool isRegularFile(int fd) {
  struct stat info = {};
  return fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

bool lockWithin(int fd, int seconds) {
  const struct timespec pause = {0, 2000000};
  // 500 tries a second, 2 ms apart: 3 seconds allow 1500 pauses, and 0 seconds make a single
  // attempt. A signal can cut a pause short, so the wait is approximate.
  for (long tries = seconds * 500L; flock(fd, LOCK_EX | LOCK_NB) != 0; --tries) {
    if ((errno != EWOULDBLOCK && errno != EINTR) || tries <= 0) return false;
    nanosleep(&pause, nullptr);
  }
  return true;
}

bool writeAll(int fd, const std::string &text) {
  for (std::string::size_type done = 0; done < text.size();) {
    const ssize_t written = write(fd, text.data() + done, text.size() - done);
    // An interrupted write has stored nothing and is repeated; a short one continues from done.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += static_cast<std::string::size_type>(written);
  }
  return true;
}

}  // namespace

stateFolder openStateFolder(const char *path) {
  stateFolder state;
  const int folder = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return state;
  int lock = -1;
  if (isPrivateFolder(folder)) {
    // Under the caller's own mask the new file could lose some of its 0600 bits. The mask belongs
    // to the whole process, so it is put back right after the open.
    const mode_t callers = umask(077);
    // O_NONBLOCK keeps the open from waiting for a writer if the name is a FIFO, which
    // isRegularFile then turns away.
    lock = openat(folder, lockName,
                  O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600);
    umask(callers);
  }
  if (lock < 0 || !isRegularFile(lock)) {
    if (lock >= 0) close(lock);
    close(folder);
    return state;
  }
  state.folder = folder;
  state.lock = lock;
  return state;
}

bool lockStateFolder(const stateFolder &state, int seconds) {
  return state.lock >= 0 && lockWithin(state.lock, seconds);
}

void unlockStateFolder(const stateFolder &state) { flock(state.lock, LOCK_UN); }

void closeStateFolder(stateFolder *state) {
  if (state->lock >= 0) close(state->lock);  // which releases the lock
  if (state->folder >= 0) close(state->folder);
  *state = stateFolder();
}

std::string stateFileName(const std::string &identity) { return identity + ".state"; }

bool loadState(const stateFolder &state, const std::string &identity, diskState *disk) {
  const int fd = openat(state.folder, stateFileName(identity).c_str(),
                        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  std::string text;
  if (isRegularFile(fd)) {
    // One byte more than the limit, so that a longer file yields 4097 bytes and readState refuses
    // it, instead of its first 4096 passing for the whole.
    char buffer[maxStateBytes + 1];
    for (;;) {
      const ssize_t got = read(fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      text.append(buffer, static_cast<std::size_t>(got));
      if (text.size() > maxStateBytes) break;
    }
  }
  close(fd);
  return readState(text, disk) && disk->identity == identity;
}

bool saveState(const stateFolder &state, const diskState &disk) {
  const std::string name = stateFileName(disk.identity);
  // Only a run that held the lock can have left this: it ended before its rename.
  const std::string fresh = disk.identity + ".new";
  // O_EXCL below fails on an existing name, so a leftover has to go first. ENOENT is the usual
  // case.
  if (unlinkat(state.folder, fresh.c_str(), 0) != 0 && errno != ENOENT) return false;
  const mode_t callers = umask(077);
  const int fd = openat(state.folder, fresh.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
  umask(callers);
  if (fd < 0) return false;
  // Synced before the rename, so that the final name does not come to stand for data that never
  // reached the disk.
  const bool written = writeAll(fd, writeState(disk)) && fsync(fd) == 0;
  // close comes first in the condition so that it also runs when the write failed.
  if (close(fd) != 0 || !written ||
      renameat(state.folder, fresh.c_str(), state.folder, name.c_str()) != 0) {
    unlinkat(state.folder, fresh.c_str(), 0);
    return false;
  }
  return true;
}
