#include "cgroup.h"

#include <unordered_map>
#include <utility>

#include "kerneltext.h"

namespace {

// cgroup v1 writes this, or more, for a group without a limit.
constexpr int64_t v1NoLimit = 9223372036854771712;

// Keeps empty pieces, so positions in the result match the fields of the line, and an empty text
// gives one empty piece. For the last piece end is npos, and the oversized length makes substr
// take the rest.
std::vector<std::string> split(const std::string &text, char separator) {
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  for (;;) {
    const std::string::size_type end = text.find(separator, start);
    parts.push_back(text.substr(start, end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

// The names of a path's components; false for "." and "..".
bool components(const std::string &path, std::vector<std::string> *names) {
  names->clear();
  for (const std::string &name : split(path, '/')) {
    if (name == "." || name == "..") return false;
    // Dropping empty names makes "/" a path without components and "/a//b/" the same as "/a/b".
    if (!name.empty()) names->push_back(name);
  }
  return true;
}

// mountinfo writes a blank, a tab, a newline and a backslash in a path as \040,
// \011, \012 and \134.
std::string unescaped(const std::string &field) {
  std::string text;
  for (std::string::size_type at = 0; at < field.size(); ++at) {
    // A first digit of at most 3 keeps the value within one byte: \040 is 0 * 64 + 4 * 8 + 0 = 32,
    // a blank. A backslash without three such digits is copied as it stands.
    if (field[at] == '\\' && at + 3 < field.size() && field[at + 1] >= '0' &&
        field[at + 1] <= '3' && field[at + 2] >= '0' && field[at + 2] <= '7' &&
        field[at + 3] >= '0' && field[at + 3] <= '7') {
      text += static_cast<char>((field[at + 1] - '0') * 64 + (field[at + 2] - '0') * 8 +
                                (field[at + 3] - '0'));
      at += 3;
    } else {
      text += field[at];
    }
  }
  return text;
}

// A line of mountinfo.
struct mount {
  std::string id, parent, root, point;
  bool cgroup;
};

// The mounts of a mount table by what a walk down from a mount asks of them,
// each question one look-up, so that a hostile table of thousands of nested
// mounts costs no more than its length.
class mountTable {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  explicit mountTable(const std::vector<mount> &mounts) : mounts_(mounts) {
    for (std::size_t at = 0; at < mounts.size(); ++at) {
      std::pair<std::size_t, std::size_t> &last =
          byId_.emplace(mounts[at].id, std::make_pair(npos, npos)).first->second;
      last = {at, last.first};
      ++onTop_[mounts[at].parent + " " + mounts[at].point];
    }
  }

  // The mount that m lies on: of those with its parent's ID, the last listed
  // but m itself; npos for none.
  std::size_t parentOf(std::size_t m) const {
    const auto found = byId_.find(mounts_[m].parent);
    if (found == byId_.end()) return npos;
    return found->second.first != m ? found->second.first : found->second.second;
  }

  // Whether a mount other than m and the one the walk came from (npos for
  // none) lies on m at m's mount point.
  bool covered(std::size_t m, std::size_t from) const {
    const auto found = onTop_.find(mounts_[m].id + " " + mounts_[m].point);
    std::size_t count = found == onTop_.end() ? 0 : found->second;
    if (mounts_[m].parent == mounts_[m].id) --count;
    if (from != npos && mounts_[from].parent == mounts_[m].id &&
        mounts_[from].point == mounts_[m].point)
      --count;
    return count > 0;
  }

 private:
  const std::vector<mount> &mounts_;
  // The last two mounts with each ID: a mount's parent is never itself.
  std::unordered_map<std::string, std::pair<std::size_t, std::size_t>> byId_;
  // How many mounts lie on each ID at each mount point.
  std::unordered_map<std::string, std::size_t> onTop_;
};

// For each mount, whether nothing but the way itself is mounted on the mounts
// on its way down: the one it lies on, the one that one lies on, and so on.
// Each mount's answer is worked out once and kept, so a walk stops where an
// earlier one went; a loop of parents hides nothing.
std::vector<bool> visibleAbove(const mountTable &table, std::size_t count) {
  enum { unknown, walking, visible, hidden };
  std::vector<char> state(count, unknown);
  std::vector<std::size_t> path;
  for (std::size_t first = 0; first < count; ++first) {
    if (state[first] != unknown) continue;
    path = {first};
    state[first] = walking;
    char answer = visible;
    for (;;) {
      const std::size_t below = path.back();
      const std::size_t next = table.parentOf(below);
      if (next == mountTable::npos) break;
      if (table.covered(next, below)) {
        answer = hidden;
        break;
      }
      if (state[next] == walking) break;
      if (state[next] != unknown) {
        answer = state[next];
        break;
      }
      state[next] = walking;
      path.push_back(next);
    }
    for (const std::size_t m : path) state[m] = answer;
  }
  std::vector<bool> above(count);
  for (std::size_t m = 0; m < count; ++m) above[m] = state[m] == visible;
  return above;
}

}  // namespace

bool memoryCgroup(const std::string &procSelfCgroup, cgroupPlace *place) {
  bool haveV1 = false;
  bool haveV2 = false;
  std::string v1Path;
  std::string v2Path;
  for (const std::string &line : split(procSelfCgroup, '\n')) {
    // "ID:CONTROLLERS:PATH"; the path may itself hold colons.
    const std::string::size_type first = line.find(':');
    if (first == std::string::npos) continue;
    const std::string::size_type second = line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    // Only the first line of this form counts, and it is merely remembered: a v1 line with memory
    // found later still wins. With "0::/a" and "5:memory:/b" the result is v1 and "/b".
    if (line.compare(0, first, "0") == 0 && controllers.empty() && !haveV2) {
      haveV2 = true;
      v2Path = path;
    }
    if (haveV1) continue;
    for (const std::string &controller : split(controllers, ','))
      if (controller == "memory") {
        haveV1 = true;
        v1Path = path;
      }
  }
  place->version = haveV1 ? cgroupV1 : haveV2 ? cgroupV2 : cgroupNone;
  place->path = haveV1 ? v1Path : haveV2 ? v2Path : "";
  // place is filled in even when this returns false; having no group at all counts as success,
  // with an empty path.
  return place->version == cgroupNone || (!place->path.empty() && place->path[0] == '/');
}

std::string mountedCgroupRoot(const std::string &mountinfo, const std::string &mountPoint) {
  std::vector<mount> mounts;
  for (const std::string &line : split(mountinfo, '\n')) {
    // ID PARENT MAJOR:MINOR ROOT MOUNT-POINT OPTIONS [OPTIONAL...] - TYPE SOURCE OPTIONS
    const std::vector<std::string> fields = split(line, ' ');
    std::string::size_type dash = 6;
    while (dash < fields.size() && fields[dash] != "-") ++dash;
    if (dash + 1 >= fields.size()) continue;
    mounts.push_back({fields[0], fields[1], unescaped(fields[3]), unescaped(fields[4]),
                      fields[dash + 1] == "cgroup" || fields[dash + 1] == "cgroup2"});
  }
  const mountTable table(mounts);
  const std::vector<bool> above = visibleAbove(table, mounts.size());
  std::string root = "/";
  for (std::size_t m = 0; m < mounts.size(); ++m)
    if (mounts[m].cgroup && mounts[m].point == mountPoint && !table.covered(m, mountTable::npos) &&
        above[m])
      root = mounts[m].root;
  return root;
}

// Whole components are compared, so "/docker/ab" is not inside "/docker/a". With mount point
// "/sys/fs/cgroup", root "/docker/a" and path "/docker/a/b", the levels are "/sys/fs/cgroup/b" and
// then "/sys/fs/cgroup". On false, levels is left untouched.
bool cgroupLevels(const std::string &mountPoint, const std::string &root, const std::string &path,
                  std::vector<std::string> *levels) {
  std::vector<std::string> rootNames;
  std::vector<std::string> names;
  if (!components(root, &rootNames) || !components(path, &names)) return false;
  if (names.size() < rootNames.size()) return false;
  for (std::vector<std::string>::size_type i = 0; i < rootNames.size(); ++i)
    if (names[i] != rootNames[i]) return false;

  levels->clear();
  std::string directory = mountPoint;
  std::vector<std::string> downward = {directory};
  for (std::vector<std::string>::size_type i = rootNames.size(); i < names.size(); ++i) {
    directory += "/" + names[i];
    downward.push_back(directory);
  }
  // Built from the top down and stored reversed, because chosenLimit and the reading of the limits
  // both take index 0 as the process's own group.
  levels->assign(downward.rbegin(), downward.rend());
  return true;
}

bool cgroupLimit(const std::string &text, cgroupVersion version, int64_t *limit) {
  if (version == cgroupV2 && (text == "max\n" || text == "max")) {
    *limit = -1;
    return true;
  }
  int64_t value = 0;
  if (singleNumber(text, &value)) {
    *limit = version == cgroupV1 && value >= v1NoLimit ? -1 : value;
    return true;
  }
  // v1: digits beyond 63 bits are more than v1NoLimit too.
  const std::string digits =
      !text.empty() && text.back() == '\n' ? text.substr(0, text.size() - 1) : text;
  // Only v1 gets this second chance; for v2 a text that singleNumber refuses is an error unless it
  // is "max".
  if (version == cgroupV1 && !digits.empty() &&
      digits.find_first_not_of("0123456789") == std::string::npos) {
    *limit = -1;
    return true;
  }
  return false;
}

bool cgroupUsage(const std::string &text, int64_t *bytes) { return singleNumber(text, bytes); }

bool memoryStatRow(const std::string &text, const std::string &name, int64_t *value) {
  std::string row;
  return rowValue(text, name, ' ', &row) && singleNumber(row, value);
}

// Since later entries lie nearer the top, "<=" lets the higher of two equal limits win: {100, -1,
// 100} gives 2.
int chosenLimit(const std::vector<int64_t> &limits) {
  int chosen = -1;
  for (std::vector<int64_t>::size_type i = 0; i < limits.size(); ++i)
    if (limits[i] >= 0 && (chosen < 0 || limits[i] <= limits[static_cast<std::size_t>(chosen)]))
      chosen = static_cast<int>(i);
  return chosen;
}

// Both differences stop at 0, as usage and inactive pages come from separate reads and need not
// agree. Limit 1000, usage 900 and inactive 300 give 600 used and 400 free.
memoryBytes cgroupBytes(int64_t limit, int64_t usage, int64_t inactiveFile) {
  const int64_t used = usage > inactiveFile ? usage - inactiveFile : 0;
  return {used < limit ? limit - used : 0, limit};
}
