#include "remember.h"

#include <optional>
#include <vector>

#include "history.h"

namespace {

// How long a run waits for the others that read and replace state files at once.
const int lockSeconds = 10;

// -g for one disk that got a verdict: its state read and, where it changed, replaced,
// under the folder's lock; false when the lock could not be had or the file replaced.
bool rememberDisk(const stateFolder &folder, const std::string &identity,
                  const std::vector<perfValue> &figures, long long now, int days,
                  historyUpdate *update) {
  if (!lockStateFolder(folder, lockSeconds)) return false;
  diskState was;
  std::optional<diskState> last;
  if (loadState(folder, identity, &was)) last = was;
  *update = updateHistory(last, identity, figures, now, days);
  const bool kept = !update->changed || saveState(folder, update->next);
  unlockStateFolder(folder);
  return kept;
}

}  // namespace

bool judgeByHistory(const stateFolder &folder, const std::string &identity, diskReading reading,
                    const verdictRules &rules, long long now, int days, diskResult *result) {
  historyUpdate update;
  if (identity.empty()) {
    result->note = "no identity";
  } else if (!rememberDisk(folder, identity, result->figures, now, days, &update)) {
    return false;
  } else if (update.quiet != 0) {
    reading.quiet = update.quiet;
    *result = judgeReading(reading, rules);
    result->note = update.note;
  }
  return true;
}
