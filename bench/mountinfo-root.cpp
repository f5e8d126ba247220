// quorlane -C's reading of a mount table, on a file: prints the root of the
// cgroup file system mounted at MOUNT-POINT and exits 0 when it is ROOT.
//
//   mountinfo-root FILE MOUNT-POINT ROOT
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "cgroup.h"

int main(int argc, char **argv) {
  if (argc != 4) {
    (void)std::fprintf(stderr, "usage: mountinfo-root FILE MOUNT-POINT ROOT\n");
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  if (!file) {
    (void)std::fprintf(stderr, "mountinfo-root: cannot read %s\n", argv[1]);
    return 2;
  }
  const std::string root = mountedCgroupRoot(text.str(), argv[2]);
  (void)std::printf("%s\n", root.c_str());
  return root == argv[3] ? 0 : 1;
}
