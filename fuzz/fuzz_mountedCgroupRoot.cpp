// mountedCgroupRoot on any mount table: it never throws, and gives what a plain
// reading gives, one that walks down from each cgroup mount and looks at every
// mount on each step of the way: "/", or the root of a cgroup mount there.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cgroup.h"
#include "plain_reading.h"

namespace {

[[noreturn]] void fail(const char *what, const std::string &got, const std::string &want) {
  (void)std::fprintf(stderr, "mountedCgroupRoot: %s: got \"%s\", a plain reading \"%s\"\n", what,
                     got.c_str(), want.c_str());
  std::abort();
}

std::string unescaped(const std::string &field) {
  std::string text;
  for (std::size_t at = 0; at < field.size(); ++at) {
    const std::string code = field.substr(at + 1, 3);
    if (field[at] == '\\' && code.size() == 3 && code[0] >= '0' && code[0] <= '3' &&
        code[1] >= '0' && code[1] <= '7' && code[2] >= '0' && code[2] <= '7') {
      text += static_cast<char>((code[0] - '0') * 64 + (code[1] - '0') * 8 + (code[2] - '0'));
      at += 3;
    } else {
      text += field[at];
    }
  }
  return text;
}

struct mount {
  std::string id, parent, root, point;
  bool cgroup;
};

// Nothing on m at its mount point, nor on any mount on the way down from it but
// by the one the walk came from; a walk longer than the table is a loop.
bool visible(const std::vector<mount> &mounts, std::size_t m) {
  const std::size_t none = mounts.size();
  std::size_t from = none;
  std::size_t at = m;
  for (std::size_t steps = 0; at != none && steps <= mounts.size(); ++steps) {
    std::size_t next = none;
    for (std::size_t other = 0; other < mounts.size(); ++other) {
      if (other != from && other != at && mounts[other].parent == mounts[at].id &&
          mounts[other].point == mounts[at].point)
        return false;
      if (other != at && mounts[other].id == mounts[at].parent) next = other;
    }
    from = at;
    at = next;
  }
  return true;
}

std::string plainRoot(const std::string &mountinfo, const std::string &point) {
  std::vector<mount> mounts;
  for (const std::string &line : split(mountinfo, '\n')) {
    const std::vector<std::string> fields = split(line, ' ');
    std::size_t dash = 6;
    while (dash < fields.size() && fields[dash] != "-") ++dash;
    if (dash + 1 >= fields.size()) continue;
    const std::string &type = fields[dash + 1];
    mounts.push_back({fields[0], fields[1], unescaped(fields[3]), unescaped(fields[4]),
                      type == "cgroup" || type == "cgroup2"});
  }
  std::string root = "/";
  for (std::size_t m = 0; m < mounts.size(); ++m)
    if (mounts[m].cgroup && mounts[m].point == point && visible(mounts, m)) root = mounts[m].root;
  return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string point = input.ConsumeBool() ? "/sys/fs/cgroup" : "/sys/fs/cgroup/memory";
  const std::string mountinfo = input.ConsumeRemainingBytesAsString();
  const std::string got = mountedCgroupRoot(mountinfo, point);
  const std::string want = plainRoot(mountinfo, point);
  if (got != want) fail("not the plain reading's", got, want);
  return 0;
}
