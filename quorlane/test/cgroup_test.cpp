/*
 * Runs the parsing and arithmetic behind the cgroup memory figures on fixed text, written inline
 * or read through testData, instead of on the cgroups of the machine at hand. Taken in order, the
 * tests go from a group's path, through its mount and the directories above it, to the limits, the
 * use and the bytes left free. No test passes its result to the next, so they can run in any
 * order. Most are tables of rows with one loop below; where a row expects a refusal, only the
 * refusal is checked, not what the output then holds.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cgroup.h"
#include "testdata.h"

namespace {

using strings = std::vector<std::string>;

// A mountinfo line: the mount's ID and its parent's, its root, mount point and type.
std::string mount(int id, int parent, const std::string &root, const std::string &point,
                  const std::string &type) {
  // Paths go in as they are, so a blank in one has to be written \\040 by the caller. The device
  // is 0:36 on each line, which leaves the IDs, the parents and the mount points to tell mounts
  // apart.
  return std::to_string(id) + " " + std::to_string(parent) + " 0:36 " + root + " " + point +
         " rw,relatime shared:1 - " + type + " " + type + " rw\n";
}

// / and /sys/fs/cgroup, a tmpfs, with IDs 1 and 2.
std::string base() {
  // Rows built on this number their own mounts from 3, with parent 2 for one that lies on the
  // tmpfs. Parent 0 is listed nowhere, so the way down ends at mount 1.
  return mount(1, 0, "/", "/", "ext4") + mount(2, 1, "/", "/sys/fs/cgroup", "tmpfs");
}

}  // namespace

// A v1 line that lists memory wins over the 0:: line, whichever comes first. It wins even when its
// path is empty: the last row is refused, although a good v2 line follows.
TEST(memoryCgroup, findsTheHierarchyOfTheMemoryController) {
  struct row {
    const char *what;
    std::string text;
    // False is for a malformed path. Text that merely names no hierarchy with memory is readable
    // and gives cgroupNone with an empty path.
    bool readable;
    cgroupVersion version;
    std::string path;
  };
  const std::vector<row> cases = {
      {"cgroup v2 alone", "0::/system.slice/nrpe.service\n", true, cgroupV2,
       "/system.slice/nrpe.service"},
      {"a container's namespace", "0::/\n", true, cgroupV2, "/"},
      {"both, memory on v1", testData("cgroup/hybrid-linux-7.3.cgroup"), true, cgroupV1,
       "/lxc/ci-runner"},
      {"memory with other controllers on v1", "3:cpu,memory,pids:/a\n0::/b\n", true, cgroupV1,
       "/a"},
      {"v1 after v2", "0::/b\n4:memory:/a", true, cgroupV1, "/a"},
      {"a colon in the path", "0::/a:b\n", true, cgroupV2, "/a:b"},
      {"v1 without memory", "1:name=systemd:/\n2:cpu:/x\n", true, cgroupNone, ""},
      {"a named hierarchy called memory is no controller", "1:name=memory:/x\n", true, cgroupNone,
       ""},
      {"v2's line needs ID 0", "1::/x\n", true, cgroupNone, ""},
      {"nothing at all", "", true, cgroupNone, ""},
      {"a relative path", "0::system.slice\n", false, cgroupV2, ""},
      {"an empty v1 path", "4:memory:\n0::/\n", false, cgroupV1, ""},
  };
  for (const row &c : cases) {
    // No row expects the path "unchanged", so a call that returns true without setting it is
    // caught.
    cgroupPlace place = {cgroupNone, "unchanged"};
    ASSERT_EQ(memoryCgroup(c.text, &place), c.readable) << c.what;
    if (!c.readable) continue;
    EXPECT_EQ(place.version, c.version) << c.what;
    EXPECT_EQ(place.path, c.path) << c.what;
  }
}

// The answer is "/" both for a mount of the whole hierarchy and when no cgroup mount is visible at
// the point. Rows that must find a mount therefore mostly give it another root, such as /a, which
// the fallback cannot imitate.
TEST(mountedCgroupRoot, givesThePathWithinTheHierarchyOfTheMountThere) {
  struct row {
    const char *what;
    std::string mountinfo;
    std::string point;
    std::string root;
  };
  const std::string memory = "/sys/fs/cgroup/memory";
  // A mount is hidden by one laid on it or on any mount beneath it: mount 4, with parent 2 at
  // /sys/fs/cgroup, hides mount 3, which hangs from 2 at a deeper path. At /sys/fs/cgroup/mem it
  // hides nothing, as paths are compared by whole names. The loop of parents must still come to an
  // end.
  const std::vector<row> cases = {
      {"Docker without a cgroup namespace", testData("cgroup/docker-v1.mountinfo"), memory,
       "/docker/4f0a5c1e9b7d"},
      {"the whole hierarchy", base() + mount(3, 2, "/", memory, "cgroup"), memory, "/"},
      {"cgroup v2", base() + mount(3, 1, "/lxc/x", "/sys/fs/cgroup", "cgroup2"), "/sys/fs/cgroup",
       "/lxc/x"},
      {"nothing mounted there", base() + mount(3, 2, "/a", "/sys/fs/cgroup/cpu", "cgroup"), memory,
       "/"},
      {"no cgroup file system there", base() + mount(3, 2, "/a", memory, "tmpfs"), memory, "/"},
      {"another mount on it",
       base() + mount(3, 2, "/a", memory, "cgroup") + mount(4, 3, "/", memory, "tmpfs"), memory,
       "/"},
      // As a test puts a tmpfs of its own on /sys/fs/cgroup.
      {"another mount on the one it lies on",
       base() + mount(3, 2, "/a", memory, "cgroup") + mount(4, 2, "/", "/sys/fs/cgroup", "tmpfs"),
       memory, "/"},
      {"and on the one below that",
       base() + mount(3, 2, "/a", memory, "cgroup") + mount(4, 1, "/", "/", "tmpfs"), memory, "/"},
      // The kernel lists mounts in no order of their paths: / may come late.
      {"listed before the mounts it lies on",
       mount(3, 2, "/a", memory, "cgroup") + mount(2, 1, "/", "/sys/fs/cgroup", "tmpfs") +
           mount(1, 0, "/", "/", "ext4"),
       memory, "/a"},
      {"a mount beside it",
       base() + mount(3, 2, "/a", memory, "cgroup") +
           mount(4, 2, "/", "/sys/fs/cgroup/mem", "tmpfs"),
       memory, "/a"},
      {"mounted on top of another",
       base() + mount(3, 2, "/", memory, "tmpfs") + mount(4, 3, "/b", memory, "cgroup"), memory,
       "/b"},
      {"optional fields before the dash",
       base() + "3 2 0:36 /c /sys/fs/cgroup/memory rw shared:1 master:2 - cgroup cgroup rw\n",
       memory, "/c"},
      {"escaped blanks", base() + mount(3, 2, "/a\\040b", "/sys/fs/cgroup/my\\040memory", "cgroup"),
       "/sys/fs/cgroup/my memory", "/a b"},
      {"a line cut short", base() + "3 2 0:36 /a /sys/fs/cgroup/memory rw\n", memory, "/"},
      {"a loop of parents", mount(3, 4, "/a", memory, "cgroup") + mount(4, 3, "/", "/x", "tmpfs"),
       memory, "/a"},
  };
  for (const row &c : cases) EXPECT_EQ(mountedCgroupRoot(c.mountinfo, c.point), c.root) << c.what;
}

// As a hostile table can be: 3,000 mounts each on the one before, and 3,000
// cgroup2 mounts beside each other on the last of them, the last listed under
// a tmpfs. Each cgroup2 mount's way down to / is 3,000 mounts long.
TEST(mountedCgroupRoot, readsThousandsOfNestedMounts) {
  std::string table = mount(1, 0, "/", "/", "ext4");
  // IDs 2 to 3001, each with the one before as its parent. Walking down anew from each of the
  // 3,000 cgroup2 mounts would take about nine million steps.
  for (int id = 2; id <= 3001; ++id) table += mount(id, id - 1, "/", "/", "tmpfs");
  for (int n = 1; n <= 3000; ++n)
    table += mount(3001 + n, 3001, "/g" + std::to_string(n), "/sys/fs/cgroup", "cgroup2");
  // Mount 6001, with root /g3000, is the one covered here. Of those left beside it the one listed
  // last, 6000, is expected: /g2999.
  table += mount(6002, 6001, "/", "/sys/fs/cgroup", "tmpfs");
  struct row {
    const char *what;
    std::string mountinfo;
    std::string root;
  };
  // Mount 6003 shares parent 1500 and point / with mount 1501 and is listed after it, so it hides
  // 1501 and everything stacked above, all the cgroup2 mounts included.
  const std::vector<row> cases = {
      {"the last one not covered", table, "/g2999"},
      {"a nested one covered", table + mount(6003, 1500, "/", "/", "tmpfs"), "/"},
  };
  for (const row &c : cases)
    EXPECT_EQ(mountedCgroupRoot(c.mountinfo, "/sys/fs/cgroup"), c.root) << c.what;
}

// The mount's root is taken off the front of the group's path and the rest put under the mount
// point, deepest directory first: /docker/4f0a/inner under root /docker/4f0a gives top/inner, then
// top. The root must match whole names, so /docker/4f does not contain /docker/4f0a. Doubled
// slashes collapse, while "." and ".." are refused.
TEST(cgroupLevels, walksFromTheGroupUpToTheTopOfTheMount) {
  struct row {
    std::string root, path;
    bool visible;
    strings levels;
  };
  const std::string top = "/sys/fs/cgroup";
  const std::vector<row> cases = {
      {"/",
       "/system.slice/nrpe.service",
       true,
       {top + "/system.slice/nrpe.service", top + "/system.slice", top}},
      {"/", "/", true, {top}},
      {"/", "//a//b/", true, {top + "/a/b", top + "/a", top}},
      {"/docker/4f0a", "/docker/4f0a", true, {top}},
      {"/docker/4f0a", "/docker/4f0a/inner", true, {top + "/inner", top}},
      {"/docker/4f0a", "/docker/other", false, {}},
      {"/docker/4f0a", "/docker", false, {}},
      {"/docker/4f", "/docker/4f0a", false, {}},
      {"/", "/../outside", false, {}},
      {"/", "/a/./b", false, {}},
  };
  for (const row &c : cases) {
    // The entry put in beforehand must be gone afterwards: the list is replaced, not added to.
    strings levels = {"unchanged"};
    ASSERT_EQ(cgroupLevels(top, c.root, c.path, &levels), c.visible) << c.root << " " << c.path;
    if (!c.visible) continue;
    EXPECT_EQ(levels, c.levels) << c.root << " " << c.path;
  }
}

// 9223372036854771712 is 2^63 - 4096. On v1 that number and anything above it mean no limit, even
// beyond int64_t, and one less is still a limit. On v2 only "max" means none, and a number too
// large for int64_t is refused.
TEST(cgroupLimit, readsBothVersions) {
  struct row {
    std::string text;
    cgroupVersion version;
    bool readable;
    // -1 stands for no limit; 0 is a limit like any other.
    int64_t limit;
  };
  const std::vector<row> cases = {
      {"max\n", cgroupV2, true, -1},
      {"536870912\n", cgroupV2, true, 536870912},
      {"0\n", cgroupV2, true, 0},
      {"9223372036854771712\n", cgroupV2, true, 9223372036854771712},
      {"536870912\n", cgroupV1, true, 536870912},
      {"9223372036854771711\n", cgroupV1, true, 9223372036854771711},
      {"9223372036854771712\n", cgroupV1, true, -1},
      {"9223372036854775807\n", cgroupV1, true, -1},
      {"18446744073709551615\n", cgroupV1, true, -1},
      {"max\n", cgroupV1, false, 0},
      {"18446744073709551615\n", cgroupV2, false, 0},
      {"", cgroupV2, false, 0},
      {"\n", cgroupV1, false, 0},
      {"lots\n", cgroupV2, false, 0},
      {"-1\n", cgroupV2, false, 0},
      {" 536870912\n", cgroupV2, false, 0},
      {"536870912 \n", cgroupV1, false, 0},
      {"536870912\n\n", cgroupV2, false, 0},
      {"maximum\n", cgroupV2, false, 0},
  };
  for (const row &c : cases) {
    // Not -1, which is itself a valid answer.
    int64_t limit = -2;
    ASSERT_EQ(cgroupLimit(c.text, c.version, &limit), c.readable) << '"' << c.text << '"';
    if (!c.readable) continue;
    EXPECT_EQ(limit, c.limit) << '"' << c.text << '"';
  }
}

TEST(memoryStatRow, takesTheRowOfThatNameOnly) {
  const std::string v1 = testData("cgroup/v1-linux-7.3.memory.stat");
  const std::string v2 = testData("cgroup/v2-linux-6.8.memory.stat");
  struct row {
    // The rows refer to v1 and v2 above and hold no copy; a literal here would leave a reference
    // to a temporary destroyed once cases is built.
    const std::string &text;
    const char *name;
    bool found;
    int64_t value;
  };
  const std::vector<row> cases = {
      {v2, "inactive_file", true, 41943040},
      {v1, "total_inactive_file", true, 4722688},
      {v1, "hierarchical_memory_limit", true, 9223372036854771712},
      {v2, "total_inactive_file", false, 0},
      {v2, "file", true, 117440512},
      {v2, "inactive", false, 0},
  };
  for (const row &c : cases) {
    int64_t value = -1;
    ASSERT_EQ(memoryStatRow(c.text, c.name, &value), c.found) << c.name;
    if (!c.found) continue;
    EXPECT_EQ(value, c.value) << c.name;
  }
  int64_t value = -1;
  // The row must be the name, exactly one blank and digits up to the end of the line, so a second
  // blank, a sign, a unit or a leading blank rules it out.
  for (const char *text : {"inactive_file  5\n", "inactive_file -5\n", "inactive_file\n",
                           "inactive_file 5 kB\n", " inactive_file 5\n"})
    EXPECT_FALSE(memoryStatRow(text, "inactive_file", &value)) << '"' << text << '"';
  // The last row counts even without a newline after it.
  EXPECT_TRUE(memoryStatRow("file 1\ninactive_file 5", "inactive_file", &value));
  EXPECT_EQ(value, 5);
}

// One newline may follow the number or be missing. The call for "0" starts with 330825728 in
// bytes, so a zero that was not stored would show.
TEST(cgroupUsage, isOneNumber) {
  int64_t bytes = -1;
  EXPECT_TRUE(cgroupUsage("330825728\n", &bytes));
  EXPECT_EQ(bytes, 330825728);
  EXPECT_TRUE(cgroupUsage("0", &bytes));
  EXPECT_EQ(bytes, 0);
  for (const char *text : {"", "\n", "330825728 kB\n", "-1\n", "99999999999999999999\n", "1\n2\n"})
    EXPECT_FALSE(cgroupUsage(text, &bytes)) << '"' << text << '"';
}

// The result is an index into limits, or -1 when none is set. Of equal limits the later one wins,
// which in the order of cgroupLevels is the one nearer the top: two of 1073741824 at 0 and 1 give
// 1.
TEST(chosenLimit, isTheSmallestNearestTheTop) {
  struct row {
    std::vector<int64_t> limits;
    int chosen;
  };
  const std::vector<row> cases = {
      {{}, -1},
      {{-1, -1, -1}, -1},
      {{536870912, -1, -1}, 0},
      {{-1, 1073741824, -1}, 1},
      {{-1, -1, 2147483648}, 2},
      {{268435456, 1073741824, 2147483648}, 0},
      {{2147483648, 1073741824, -1}, 1},
      {{1073741824, 1073741824, -1}, 1},
      {{0, 1, -1}, 0},
  };
  for (const row &c : cases) EXPECT_EQ(chosenLimit(c.limits), c.chosen) << c.limits.size();
}

// In the first row 330825728 - 41943040 = 288882688 bytes are really in use, and 536870912 less
// that leaves 247988224. The INT64_MAX rows need the use held at zero before it is subtracted, or
// the result would overflow.
TEST(cgroupBytes, isTheLimitLessWhatIsUsedButInactiveFilePages) {
  struct row {
    int64_t limit, usage, inactive, free;
  };
  const int64_t mib = 1048576;
  const std::vector<row> cases = {
      {512 * mib, 330825728, 41943040, 247988224},
      {512 * mib, 0, 0, 512 * mib},
      {512 * mib, 512 * mib, 0, 0},
      // Use above the limit, as while the kernel reclaims: nothing free.
      {512 * mib, 600 * mib, 10 * mib, 0},
      // More inactive pages than use, read a moment apart: all of it free.
      {512 * mib, 10 * mib, 20 * mib, 512 * mib},
      {0, 4096, 0, 0},
      {INT64_MAX, INT64_MAX, 0, 0},
      {INT64_MAX, 0, INT64_MAX, INT64_MAX},
  };
  for (const row &c : cases) {
    const memoryBytes bytes = cgroupBytes(c.limit, c.usage, c.inactive);
    EXPECT_EQ(bytes.free, c.free) << c.limit << " " << c.usage << " " << c.inactive;
    EXPECT_EQ(bytes.total, c.limit);
  }
}
