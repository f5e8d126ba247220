// judgeDisk, judgeAnyDisk (every kind of table) and isAsleep on any smartctl output
// and disk name, each checked against a second, deliberately plain reading of the
// same rules; with every metric left to other rules, the same texts and no worse state.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "attributes.h"
#include "aux.h"
#include "plain_reading.h"
#include "tables.h"

// One smartctl output goes through judgeDisk, judgeAnyDisk and isAsleep, and state and text must
// equal what the reference functions here work out. reference covers the plain table;
// anyDiskReference chooses between nvmeReference, ataReference and scsiReference by the rows it
// finds. Both judges then run again with the full metric set, and those results are held against
// the first ones, so the order of the calls in the entry point matters.
const char *servicename = "FUZZ";

namespace {

// Only spaces separate here, so a tab stays part of the token, and a blank line gives an empty
// one.
std::string firstToken(const std::string &line) {
  std::size_t i = 0;
  while (i < line.size() && line[i] == ' ') ++i;
  std::string token;
  while (i < line.size() && line[i] != ' ') token += line[i++];
  return token;
}

// The last row of each id wins, and all three ids must be present, or the disk is UNKNOWN whatever
// the others say.
int reference(const std::string &disk, const std::string &output, std::string *text) {
  std::string row5;
  std::string row197;
  std::string row198;
  for (const std::string &line : lines(output)) {
    const std::string id = firstToken(line);
    if (id == "5") row5 = line;
    if (id == "197") row197 = line;
    if (id == "198") row198 = line;
  }
  if (row5.empty() || row197.empty() || row198.empty()) {
    *text = disk + " status UNKNOWN";
    return STATE_UNKNOWN;
  }
  const std::string v5 = lastField(row5);
  const std::string v197 = lastField(row197);
  const std::string v198 = lastField(row198);
  *text = disk + " reallocated_count:" + v5 + " current_pending:" + v197 +
          " offline_uncorrectable:" + v198;
  // Values are compared as text, so anything but exactly "0" counts as a fault. Pending and
  // uncorrectable sectors outrank reallocated ones: 8 reallocated with 1 pending is CRITICAL, not
  // WARNING.
  if (v197 != "0" || v198 != "0") return STATE_CRITICAL;
  return v5 != "0" ? STATE_WARNING : STATE_OK;
}

// Numbers of any length: both padded with zeros to one length, then compared as text.
bool lessThan(std::string a, std::string b) {
  // "9" against "10" becomes "09" against "10", which sorts rightly; unpadded, "9" would come
  // after "10". Equal numbers are not less.
  const std::size_t width = std::max(a.size(), b.size());
  a.insert(0, width - a.size(), '0');
  b.insert(0, width - b.size(), '0');
  return a < b;
}

std::string unknown(const std::string &disk, int *state) {
  *state = STATE_UNKNOWN;
  return disk + " status UNKNOWN";
}

// The critical warning and media error rows are required. The other three are optional: a missing
// one takes no part in the state.
std::string nvmeReference(const std::string &disk, const std::vector<std::string> &rows,
                          int *state) {
  // The code below uses these labels by index, so their order must match the uses of found and
  // values.
  const std::vector<std::string> labels = {
      "Critical Warning:", "Media and Data Integrity Errors:", "Available Spare:",
      "Percentage Used:", "Available Spare Threshold:"};
  // The "-" stays in the text for a row that never came; found tells it from a row whose value
  // really is "-".
  std::vector<std::string> values(labels.size(), "-");
  std::vector<bool> found(labels.size(), false);
  for (const std::string &line : rows) {
    for (std::size_t i = 0; i < labels.size(); ++i) {
      if (!begins(line, labels[i])) continue;
      std::size_t start = labels[i].size();
      while (start < line.size() && line[start] == ' ') ++start;
      values[i] = line.substr(start);
      found[i] = true;
    }
  }
  if (!found[0] || !found[1]) return unknown(disk, state);
  std::string spare;
  std::string threshold;
  std::string used;
  // Spare counts as low only when both rows are there and both read as percentages: 9% against a
  // threshold of 10% is low, 10% against 10% is not.
  const bool lowSpare = found[2] && found[4] && percent(values[2], &spare) &&
                        percent(values[4], &threshold) && lessThan(spare, threshold);
  if (values[0] != "0x00" || values[1] != "0" || lowSpare)
    *state = STATE_CRITICAL;
  else if (found[3] && percent(values[3], &used) && !lessThan(used, "100"))
    *state = STATE_WARNING;
  else
    *state = STATE_OK;
  // The threshold can decide the state but is not part of the text.
  return disk + " critical_warning:" + values[0] + " media_errors:" + values[1] +
         " available_spare:" + values[2] + " percentage_used:" + values[3];
}

// The state starts at OK and only rises through max, from rows that are failing now and from the
// three counters. A missing counter shows "-" and raises nothing, unlike in reference, where it
// makes the disk UNKNOWN.
std::string ataReference(const std::string &disk, const std::vector<std::string> &rows,
                         int *state) {
  const std::vector<std::string> ids = {"5", "197", "198"};
  const std::vector<std::string> labels = {
      " reallocated_count:", " current_pending:", " offline_uncorrectable:"};
  // Runs parallel to ids and labels: reallocated sectors warn, the other two are critical.
  const std::vector<int> raises = {STATE_WARNING, STATE_CRITICAL, STATE_CRITICAL};
  std::vector<std::string> found(3);
  std::string failing;
  *state = STATE_OK;
  for (const std::string &line : rows) {
    const std::vector<std::string> t = tokens(line);
    if (t.empty() || !attributeId(t[0])) continue;
    for (std::size_t i = 0; i < ids.size(); ++i)
      if (t[0] == ids[i]) found[i] = line;
    bool now = false;
    bool preFail = false;
    // A third column beginning with "0x" marks the table with the type in column 7 and the failure
    // in column 9. Otherwise the third column holds flag letters and the failure is in column 7.
    if (t.size() >= 3 && begins(t[2], "0x")) {
      now = t.size() >= 9 && t[8] == "FAILING_NOW";
      preFail = now && t[6] == "Pre-fail";
    } else {
      now = t.size() >= 7 && t[6] == "NOW";
      // Testing now first ensures there are at least seven columns before t[2] is read.
      preFail = now && t[2][0] == 'P';
    }
    if (!now) continue;
    // Each failing row is listed in table order, so a repeated id can appear twice here, though
    // only its last row gives the counter.
    failing += " failing_now:" + t[1];
    // A Bogus_ attribute is still named in the text but has no say in the state.
    if (!begins(t[1], "Bogus_"))
      *state = std::max<int>(*state, preFail ? STATE_CRITICAL : STATE_WARNING);
  }
  std::string text = disk;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    text += labels[i];
    if (found[i].empty()) {
      text += "-";
      continue;
    }
    const std::string value = lastField(found[i]);
    const std::vector<std::string> t = tokens(found[i]);
    if (t.size() >= 2 && begins(t[1], "Bogus_")) {
      text += value + "(bogus)";
      continue;
    }
    text += value;
    std::string counted = value;
    // With two numbers around a slash only the first is judged: "0/15" raises nothing and "3/120"
    // does, while the text keeps the whole value.
    const std::size_t slash = value.find('/');
    if (slash != std::string::npos && allDigits(value.substr(0, slash)) &&
        allDigits(value.substr(slash + 1)))
      counted = value.substr(0, slash);
    if (counted != "0") *state = std::max(*state, raises[i]);
  }
  return text + failing;
}

std::string scsiReference(const std::string &disk, const std::vector<std::string> &rows,
                          int *state) {
  std::string defects;
  // A defect row settles the matter alone; the endurance percentage is read only without one.
  // Neither path gives CRITICAL.
  if (lastValue(rows, "Elements in grown defect list:", &defects)) {
    *state = defects == "0" ? STATE_OK : STATE_WARNING;
    return disk + " grown_defects:" + defects;
  }
  std::string used;
  std::string digits;
  if (!lastValue(rows, "Percentage used endurance indicator:", &used) || !percent(used, &digits))
    return unknown(disk, state);
  *state = lessThan(digits, "100") ? STATE_OK : STATE_WARNING;
  // The text carries the value as it was read, though only its digits were judged.
  return disk + " percentage_used:" + used;
}

// The NVMe heading is looked for in all rows before any attribute id, and the SCSI reading takes
// whatever is left, including empty output.
std::string anyDiskReference(const std::string &disk, const std::string &output, int *state) {
  const std::vector<std::string> rows = lines(output);
  for (const std::string &line : rows)
    if (begins(line, "SMART/Health Information (NVMe Log 0x02"))
      return nvmeReference(disk, rows, state);
  for (const std::string &line : rows) {
    const std::vector<std::string> t = tokens(line);
    if (!t.empty() && attributeId(t[0])) return ataReference(disk, rows, state);
  }
  return scsiReference(disk, rows, state);
}

bool asleepReference(const std::string &output) {
  const std::string prefix = "Device is in ";
  const std::string suffix = " mode, exit(0)";
  const std::vector<std::string> rows = lines(output);
  return std::any_of(rows.begin(), rows.end(), [&](const std::string &line) {
    // The length test keeps the subtraction below from wrapping on a short line, and stops prefix
    // and suffix from sharing a space: "Device is in mode, exit(0)" has 26 characters, not the 27
    // needed, and is refused.
    return line.size() >= prefix.size() + suffix.size() && begins(line, prefix) &&
           line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0;
  });
}

[[noreturn]] void fail(const char *what, const std::string &text) {
  (void)std::fprintf(stderr, "judgeDisk: %s; text \"%s\"\n", what, text.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string disk;
  std::string output;
  splitInput(data, size, &disk, &output);

  // Starting with other text shows whether the call replaces the string or merely appends to it.
  std::string text = "left over";
  const int state = judgeDisk(disk.c_str(), output, &text);
  if (state < STATE_OK || state > STATE_UNKNOWN) fail("state out of 0-3", text);
  if (text.compare(0, disk.size(), disk) != 0) fail("text does not begin with the disk", text);
  // Rows are split at newlines, so only the disk name can bring one in.
  if (text.find('\n', disk.size()) != std::string::npos) fail("newline after the name", text);
  if (state == STATE_UNKNOWN && text != disk + " status UNKNOWN") fail("UNKNOWN text", text);

  std::string expected;
  const int expectedState = reference(disk, output, &expected);
  if (state != expectedState) fail("state differs from the plain reading", text);
  if (text != expected) fail("text differs from the plain reading", text);

  std::string anyText = "left over";
  const int anyState = judgeAnyDisk(disk.c_str(), output, &anyText);
  if (anyText.compare(0, disk.size(), disk) != 0)
    fail("-x text does not begin with the disk", anyText);
  if (anyText.find('\n', disk.size()) != std::string::npos)
    fail("-x newline after the name", anyText);
  if (anyState == STATE_UNKNOWN && anyText != disk + " status UNKNOWN")
    fail("-x UNKNOWN text", anyText);
  // No valid state is -1, so a reference that forgot to set it could not match by chance.
  int expectedAnyState = -1;
  const std::string expectedAny = anyDiskReference(disk, output, &expectedAnyState);
  if (anyState != expectedAnyState) fail("-x state differs from the plain reading", anyText);
  if (anyText != expectedAny) fail("-x text differs from the plain reading", anyText);

  // Metrics left to other rules: the same texts, and never a worse state.
  const metricSet all = (1U << metricCount) - 1;
  std::string ruledText;
  const int ruledState = judgeDisk(disk.c_str(), output, &ruledText, all);
  // UNKNOWN is the highest state, so a change from UNKNOWN to OK would pass as no worse; the
  // second comparison rules that out.
  if (ruledText != text || ruledState > state ||
      (state == STATE_UNKNOWN) != (ruledState == STATE_UNKNOWN))
    fail("ruled metrics change the text or worsen the state", ruledText);
  const int ruledAnyState = judgeAnyDisk(disk.c_str(), output, &ruledText, all);
  if (ruledText != anyText || ruledAnyState > anyState ||
      (anyState == STATE_UNKNOWN) != (ruledAnyState == STATE_UNKNOWN))
    fail("-x ruled metrics change the text or worsen the state", ruledText);

  if (isAsleep(output) != asleepReference(output)) fail("standby line read otherwise", output);
  return 0;
}
