/*
 * Checks which names may pass to smartctl, in two ways. The rules of mayPassToSmartctl,
 * isDriverNode, isDiskNode and isControllerName run on made-up paths and modes, so the tests need
 * neither root's rights nor real disks. lookUpDisk runs on the real /dev of the machine, with
 * nodes that are there on common systems, and its results go on to mayPassToSmartctl as in a real
 * lookup. What counts as a disk differs by platform, so constants and case lists are chosen by the
 * preprocessor.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "diskname.h"

namespace {

// Owned by root, and mode 0755 gives group and others no write permission: the kind of directory
// the rule accepts.
const nodeStatus rootDirectory = {0, S_IFDIR | 0755};

#ifdef __FreeBSD__
const char *const disk = "/dev/ada0";
const nodeStatus diskNode = {0, S_IFCHR | 0640};
#else
const char *const disk = "/dev/sda";
// The group may write to the node itself. That is allowed, because the rule about writers concerns
// the directories on the path.
const nodeStatus diskNode = {0, S_IFBLK | 0660};
#endif

// Pairs a resolved path with its nodes, in the order "/", each directory below it, then the last
// node. "/dev/sda" therefore needs three of them.
diskPath under(const std::string &resolved, std::vector<nodeStatus> nodes) {
  return {resolved, std::move(nodes)};
}

}  // namespace

TEST(mayPassToSmartctl, takesOnlyDisksReachedThroughRootsDirectories) {
  struct Case {
    const char *name;
    std::string given;
    diskPath path;
    bool passes;
  };
  // The usual mode of /dev/shm. The sticky bit restricts who may delete or rename entries, but the
  // directory still counts as writable by others.
  const nodeStatus shm = {0, S_IFDIR | S_ISVTX | 0777};
  // Each refused case departs from an accepted one in a single point where it can, so that a
  // failure points to the rule concerned. The given name has to be absolute, but may lie outside
  // /dev, as "/tmp/mine" does, since the resolved path decides. The number of nodes has to fit the
  // path: for "/dev/sda", two mean that the node vanished during the lookup, and four are refused
  // as well.
  const std::vector<Case> cases = {
      {"the disk itself", disk, under(disk, {rootDirectory, rootDirectory, diskNode}), true},
      {"a symlink to it", "/dev/disk/by-id/wwn-0x5000",
       under(disk, {rootDirectory, rootDirectory, diskNode}), true},
      {"a link from elsewhere", "/tmp/mine", under(disk, {rootDirectory, rootDirectory, diskNode}),
       true},
      {"a node owned by someone", disk,
       under(disk, {rootDirectory, rootDirectory, {1000, diskNode.mode}}), true},
      {"a relative name", "sda", under(disk, {rootDirectory, rootDirectory, diskNode}), false},
      {"another relative name", "./sda", under(disk, {rootDirectory, rootDirectory, diskNode}),
       false},
      {"an empty name", "", under(disk, {rootDirectory, rootDirectory, diskNode}), false},
      {"not resolved", "/dev/gone", under("", {}), false},
      {"outside /dev", "/dev/stdin",
       under("/proc/self/fd/0",
             {rootDirectory, rootDirectory, rootDirectory, rootDirectory, diskNode}),
       false},
      {"a name like /dev", "/devil/sda",
       under("/devil/sda", {rootDirectory, rootDirectory, diskNode}), false},
      {"/dev itself", "/dev", under("/dev", {rootDirectory, rootDirectory}), false},
      {"/dev/ alone", "/dev/", under("/dev/", {rootDirectory, rootDirectory}), false},
      {"a world-writable directory", "/dev/shm/sda",
       under("/dev/shm/sda", {rootDirectory, rootDirectory, shm, diskNode}), false},
      {"a group-writable directory", "/dev/x/sda",
       under("/dev/x/sda", {rootDirectory, rootDirectory, {0, S_IFDIR | 0775}, diskNode}), false},
      {"a directory of someone else", "/dev/x/sda",
       under("/dev/x/sda", {rootDirectory, rootDirectory, {1000, S_IFDIR | 0755}, diskNode}),
       false},
      {"a writable root", disk, under(disk, {{0, S_IFDIR | 0777}, rootDirectory, diskNode}), false},
      {"a symlink on the way", "/dev/x/sda",
       under("/dev/x/sda", {rootDirectory, rootDirectory, {0, S_IFLNK | 0777}, diskNode}), false},
      {"a node that vanished", disk, under(disk, {rootDirectory, rootDirectory}), false},
      {"more nodes than the path has", disk,
       under(disk, {rootDirectory, rootDirectory, rootDirectory, diskNode}), false},
      {"a regular file", "/dev/sda",
       under("/dev/sda", {rootDirectory, rootDirectory, {0, S_IFREG | 0600}}), false},
      {"a character device", "/dev/watchdog",
       under("/dev/watchdog", {rootDirectory, rootDirectory, {0, S_IFCHR | 0600}}), false},
      {"a directory", "/dev/disk",
       under("/dev/disk", {rootDirectory, rootDirectory, rootDirectory}), false},
  };
  for (const Case &c : cases) EXPECT_EQ(mayPassToSmartctl(c.given, c.path), c.passes) << c.name;
}

// The digits have to reach the end of the name, which keeps out the namespace "nvme0n1" and the
// bare "nvme". A name in a directory below /dev fails too, because the driver name has to follow
// "/dev/" directly.
TEST(isDriverNode, isADriverNameFollowedByDigitsDirectlyInDev) {
  const std::vector<std::string> drivers = {"nvme", "sg"};
  const std::vector<std::pair<std::string, bool>> cases = {
      {"/dev/nvme0", true},  {"/dev/nvme12", true},        {"/dev/sg3", true},
      {"/dev/nvme", false},  {"/dev/nvme0n1", false},      {"/dev/sg", false},
      {"/dev/sgx1", false},  {"/dev/x/nvme0", false},      {"/devnvme0", false},
      {"/tmp/nvme0", false}, {"/dev/nvme-fabrics", false},
  };
  for (const auto &c : cases) EXPECT_EQ(isDriverNode(c.first, drivers), c.second) << c.first;
}

TEST(isDiskNode, knowsThePlatformsDiskNodes) {
  struct Case {
    const char *path;
    mode_t type;
    bool disk;
  };
  // On Linux a block device passes under any name, while a character device needs a driver's name:
  // "/dev/nvme0n1" is refused here because it is given as a character device. On FreeBSD
  // partitions such as "ada0p1" are refused, since letters follow the digits. The regular files
  // and directories show that a fitting name is not enough without the right type.
  const std::vector<Case> cases = {
#if defined(__linux__)
    {"/dev/sda", S_IFBLK, true},
    {"/dev/loop0", S_IFBLK, true},
    {"/dev/mapper/x", S_IFBLK, true},
    {"/dev/nvme0", S_IFCHR, true},
    {"/dev/sg1", S_IFCHR, true},
    {"/dev/nvme0n1", S_IFCHR, false},
    {"/dev/null", S_IFCHR, false},
    {"/dev/watchdog0", S_IFCHR, false},
    {"/dev/nvme0", S_IFREG, false},
    {"/dev/sda", S_IFDIR, false},
#elif defined(__FreeBSD__)
    {"/dev/ada0", S_IFCHR, true},
    {"/dev/da12", S_IFCHR, true},
    {"/dev/nda0", S_IFCHR, true},
    {"/dev/nvd1", S_IFCHR, true},
    {"/dev/nvme0", S_IFCHR, true},
    {"/dev/ada0p1", S_IFCHR, false},
    {"/dev/nvme0ns1", S_IFCHR, false},
    {"/dev/null", S_IFCHR, false},
    {"/dev/ada0", S_IFREG, false},
    {"/dev/gpt/x", S_IFCHR, false},
#else
    {"/dev/disk0", S_IFBLK, true},
    {"/dev/rdisk0", S_IFCHR, false},
    {"/dev/null", S_IFCHR, false},
#endif
  };
  // The permission bits are added because a real st_mode carries them; isDiskNode has to look at
  // the type alone.
  for (const Case &c : cases) EXPECT_EQ(isDiskNode(c.path, c.type | 0600), c.disk) << c.path;
}

TEST(isControllerName, isOnLinuxOnlyAMegaraidBus) {
  // The name is compared as text and not resolved, so "/dev//bus/0" is refused although it means
  // the same path. Allowing digits alone after the prefix also shuts out "..", with which a name
  // could lead to another node.
  const std::vector<std::pair<std::string, bool>> cases = {
#if defined(__linux__)
    {"/dev/bus/0", true},
    {"/dev/bus/12", true},
    {"/dev/bus/", false},
    {"/dev/bus/0/x", false},
    {"/dev/bus/usb", false},
    {"/dev/bus/0x", false},
    {"/dev/bus/../sda", false},
    {"/dev//bus/0", false},
    {"dev/bus/0", false},
    {"/dev/bus/-1", false},
    {"/dev/sda", false},
#else
    {"/dev/bus/0", false},
#endif
  };
  for (const auto &c : cases) EXPECT_EQ(isControllerName(c.first), c.second) << c.first;
}

TEST(lookUpDisk, resolvesTheNameAndLooksAtEveryNodeOnThePath) {
  // /dev/null is a node that can be expected everywhere, and its path has three nodes: "/", "/dev"
  // and the device.
  const diskPath null = lookUpDisk("/dev/null");
  EXPECT_EQ(null.resolved, "/dev/null");
  // ASSERT ends the test here if the count is wrong, before the lines below index the list.
  ASSERT_EQ(null.nodes.size(), 3U);
  EXPECT_TRUE(S_ISDIR(null.nodes[0].mode));
  EXPECT_TRUE(S_ISDIR(null.nodes[1].mode));
  EXPECT_TRUE(S_ISCHR(null.nodes[2].mode));
  // The directories may be in order, but /dev/null is a character device without a disk driver's
  // name.
  EXPECT_FALSE(mayPassToSmartctl("/dev/null", null));

  // A symlink out of /dev, where the system has one.
  struct stat link = {};
  // lstat looks at the link itself, where stat would follow it and never report a symlink. On
  // Linux /dev/fd leads into /proc; where it is no link, this part is passed over.
  if (lstat("/dev/fd", &link) == 0 && S_ISLNK(link.st_mode)) {
    const diskPath descriptors = lookUpDisk("/dev/fd");
    EXPECT_NE(descriptors.resolved.compare(0, 5, "/dev/"), 0) << descriptors.resolved;
    EXPECT_FALSE(mayPassToSmartctl("/dev/fd", descriptors));
  }

  // A name that does not resolve leaves both members empty, and mayPassToSmartctl refuses such a
  // path.
  const diskPath missing = lookUpDisk("/dev/vintrel-no-such-disk");
  EXPECT_EQ(missing.resolved, "");
  EXPECT_TRUE(missing.nodes.empty());

  // Holds whether or not the system has /dev/shm: a directory is no disk, and a missing name does
  // not resolve.
  EXPECT_FALSE(mayPassToSmartctl("/dev/shm", lookUpDisk("/dev/shm")));
  // The shortest path: "/" is its own last node and must not be listed twice.
  const diskPath root = lookUpDisk("/");
  EXPECT_EQ(root.resolved, "/");
  EXPECT_EQ(root.nodes.size(), 1U);
}

#ifdef __linux__
TEST(lookUpDisk, acceptsALoopDeviceWhereThereIsOne) {
  struct stat status = {};
  // Containers and some kernels have no loop device, so the test is skipped there instead of
  // failing.
  if (stat("/dev/loop0", &status) != 0 || !S_ISBLK(status.st_mode)) GTEST_SKIP() << "no /dev/loop0";
  const diskPath loop = lookUpDisk("/dev/loop0");
  EXPECT_EQ(loop.resolved, "/dev/loop0");
  EXPECT_TRUE(mayPassToSmartctl("/dev/loop0", loop));
  // The same node by a relative name, from /dev.
  char cwd[4096];
  // The working directory belongs to the whole process, so it is saved here and restored right
  // after the lookup, before the checks, to leave later tests where they were.
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir("/dev"), 0);
  const diskPath relative = lookUpDisk("loop0");
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_EQ(relative.resolved, "/dev/loop0");
  // The lookup finds the same node as before, yet the name is refused, because a relative name
  // depends on the directory it is used from.
  EXPECT_FALSE(mayPassToSmartctl("loop0", relative));
}
#endif
