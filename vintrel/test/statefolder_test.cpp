/*
 * Runs the state folder calls against a real folder under /tmp. A test opens the folder, locks it
 * or loads and saves one disk's state through the handle, and closes it; a handle whose folder is
 * -1 could not be opened. Files are also planted and read directly, so that what lands on disk is
 * checked apart from what loadState reports.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "statefolder.h"

namespace {

// A folder of the test's own, holding the state folder "state", removed at the end.
class scratchFolder {
 public:
  // mkdtemp fills in the X's in place, so name has to be a writable array. A failure aborts
  // because gtest's ASSERT macros return from the function and cannot be used in a constructor.
  scratchFolder() {
    char name[] = "/tmp/vintrel-state-XXXXXX";
    if (mkdtemp(name) == nullptr) std::abort();
    base_ = name;
    path_ = base_ + "/state";
    if (mkdir(path_.c_str(), 0700) != 0) std::abort();
  }
  ~scratchFolder() { std::filesystem::remove_all(base_); }
  // A copy would remove the same folder when destroyed, while the other object still used it.
  scratchFolder(const scratchFolder &) = delete;
  scratchFolder &operator=(const scratchFolder &) = delete;

  void write(const std::string &name, const std::string &text) const {
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the next call opens it.
    std::ofstream(path_ + "/" + name, std::ios::binary) << text;
  }
  std::string read(const std::string &name) const {
    std::ifstream in(path_ + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  const std::string &base() const { return base_; }
  const std::string &path() const { return path_; }

 private:
  std::string base_, path_;
};

diskState someDisk() { return {"wwn_5000c500a1b2c3d4", {{"reallocated", 8, 1700000000, true}}}; }

}  // namespace

TEST(StateFolder, keepsEachDisksStateInAFileOfItsOwn) {
  const scratchFolder scratch;
  const std::string &path = scratch.path();
  const diskState disk = someDisk();
  // Whatever umask the caller set, only the folder's user may read and write its files.
  const mode_t callers = umask(0777);
  stateFolder state = openStateFolder(path.c_str());
  ASSERT_GE(state.folder, 0);
  diskState loaded;
  EXPECT_FALSE(loadState(state, disk.identity, &loaded));
  // With umask 0777 a newly created file gets no permission bits, so the 0600 checked below has to
  // be set explicitly. The result is kept so that the umask is back before ASSERT_TRUE can leave
  // the test.
  const bool saved = saveState(state, disk);
  umask(callers);
  ASSERT_TRUE(saved);
  ASSERT_TRUE(loadState(state, disk.identity, &loaded));
  EXPECT_EQ(writeState(loaded), writeState(disk));
  EXPECT_EQ(scratch.read("wwn_5000c500a1b2c3d4.state"), writeState(disk));
  struct stat info = {};
  ASSERT_EQ(stat((path + "/wwn_5000c500a1b2c3d4.state").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600U);
  ASSERT_EQ(stat((path + "/.lock").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600U);
  EXPECT_NE(access((path + "/wwn_5000c500a1b2c3d4.new").c_str(), F_OK), 0);
  closeStateFolder(&state);
  EXPECT_EQ(state.folder, -1);
}

TEST(StateFolder, isHeldByOneRunAtATime) {
  const scratchFolder scratch;
  const std::string &path = scratch.path();
  stateFolder first = openStateFolder(path.c_str());
  // Both handles belong to one process, so the lock has to go with the handle: a lock owned by the
  // process would be granted to both.
  stateFolder second = openStateFolder(path.c_str());
  ASSERT_GE(first.folder, 0);
  ASSERT_GE(second.folder, 0);
  ASSERT_TRUE(lockStateFolder(first, 0));
  EXPECT_FALSE(lockStateFolder(second, 0));
  unlockStateFolder(first);
  EXPECT_TRUE(lockStateFolder(second, 0));
  EXPECT_FALSE(lockStateFolder(first, 0));
  // Closing the holder without unlocking must free the lock too.
  closeStateFolder(&second);
  EXPECT_TRUE(lockStateFolder(first, 0));
  closeStateFolder(&first);
}

TEST(StateFolder, isUnusableUnlessPrivate) {
  const scratchFolder scratch;
  const std::string &base = scratch.base();
  const std::string &path = scratch.path();
  ASSERT_EQ(symlink(path.c_str(), (base + "/link").c_str()), 0);
  EXPECT_EQ(openStateFolder((base + "/link").c_str()).folder, -1);
  EXPECT_EQ(openStateFolder((base + "/missing").c_str()).folder, -1);
  scratch.write("file", "");
  EXPECT_EQ(openStateFolder((path + "/file").c_str()).folder, -1);
  // Write permission for the group or for others rules the folder out; 0755 below shows that
  // reading by others does not.
  for (mode_t mode : {0720, 0702, 0777}) {
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
    EXPECT_EQ(openStateFolder(path.c_str()).folder, -1) << std::oct << mode;
  }
  ASSERT_EQ(chmod(path.c_str(), 0755), 0);
  stateFolder readable = openStateFolder(path.c_str());
  EXPECT_GE(readable.folder, 0);
  closeStateFolder(&readable);
  // Giving a folder away takes root. The owner is put back so that the last check fails because of
  // the lock file and not the owner.
  if (geteuid() == 0) {
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    EXPECT_EQ(openStateFolder(path.c_str()).folder, -1);
    ASSERT_EQ(chown(path.c_str(), 0, 0), 0);
  }
  ASSERT_EQ(unlink((path + "/.lock").c_str()), 0);
  ASSERT_EQ(mkfifo((path + "/.lock").c_str(), 0600), 0);
  EXPECT_EQ(openStateFolder(path.c_str()).folder, -1);
}

TEST(StateFolder, takesWhatIsNoStateFileAsFirstSightAndReplacesIt) {
  const scratchFolder scratch;
  const std::string &path = scratch.path();
  const diskState disk = someDisk();
  const std::string name = stateFileName(disk.identity);
  scratch.write("elsewhere", writeState(disk));
  std::string huge = writeState(disk);
  huge.append(maxStateBytes, '\n');
  const diskState other = {"wwn_1", disk.counters};
  const std::string file = path + "/" + name;
  // Kind 0 is a link to a valid state of this very disk, so only the link can be the reason to
  // refuse it. Kind 1 is a FIFO, which a plain open for reading would wait on. Kind 2 is longer
  // than maxStateBytes, and kind 3 is well formed but names another disk.
  for (int kind = 0; kind < 4; ++kind) {
    unlink(file.c_str());
    if (kind == 0) {
      ASSERT_EQ(symlink((path + "/elsewhere").c_str(), file.c_str()), 0);
    } else if (kind == 1) {
      ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
    } else {
      scratch.write(name, kind == 2 ? huge : writeState(other));
    }
    stateFolder state = openStateFolder(path.c_str());
    ASSERT_GE(state.folder, 0);
    diskState loaded;
    EXPECT_FALSE(loadState(state, disk.identity, &loaded)) << kind;
    EXPECT_TRUE(saveState(state, disk)) << kind;
    EXPECT_TRUE(loadState(state, disk.identity, &loaded)) << kind;
    closeStateFolder(&state);
  }
  EXPECT_EQ(scratch.read("elsewhere"), writeState(disk));
  scratch.write(disk.identity + ".new", "left by a run that ended before its rename");
  stateFolder state = openStateFolder(path.c_str());
  EXPECT_TRUE(saveState(state, disk));
  closeStateFolder(&state);
  EXPECT_EQ(scratch.read(name), writeState(disk));
}
