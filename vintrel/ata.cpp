#include <string_view>
#include <vector>

#include "attributes.h"
#include "aux.h"
#include "lines.h"
#include "tables.h"

namespace {

bool isDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// smartctl writes attribute IDs 1 to 255 in decimal, without leading zeros.
bool isAttributeId(std::string_view token) {
  if (!isDigits(token) || token.size() > 3 || token[0] == '0') return false;
  return token.size() < 3 || token <= "255";
}

// smartctl's raw24/raw32 formats print two counts, "0/5280540": the first is the one
// the attribute is named for.
std::string_view count(std::string_view raw) {
  const std::string_view::size_type slash = raw.find('/');
  if (slash != std::string_view::npos && isDigits(raw.substr(0, slash)) &&
      isDigits(raw.substr(slash + 1)))
    return raw.substr(0, slash);
  return raw;
}

// A firmware fault smartctl knows of: it names the attribute "Bogus_..." and the
// value means nothing.
bool isBogus(std::string_view name) { return startsWith(name, "Bogus_"); }

struct failure {
  bool now;
  bool preFail;
};

// The default layout: ID NAME FLAG(0x....) VALUE WORST THRESH TYPE UPDATED WHEN_FAILED RAW;
// the brief one: ID NAME FLAGS VALUE WORST THRESH FAIL RAW, with FLAGS "P" first for
// a pre-fail attribute.
failure failureOf(const std::vector<std::string_view> &fields) {
  if (fields.size() > 2 && startsWith(fields[2], "0x")) {
    if (fields.size() < 9) return {false, false};
    return {fields[8] == "FAILING_NOW", fields[6] == "Pre-fail"};
  }
  if (fields.size() < 7) return {false, false};
  return {fields[6] == "NOW", fields[2][0] == 'P'};
}

struct attribute {
  metric name;
  const char *id;
  const char *label;  // in the disk text
  int stateWhenCounted;
  const char *figure;  // in the performance data, with its thresholds
  const char *warn;
  const char *crit;
};

const attribute watched[] = {
    {metric::reallocated, "5", " reallocated_count:", STATE_WARNING, "_reallocated", "0", ""},
    {metric::pending, "197", " current_pending:", STATE_CRITICAL, "_pending", "", "0"},
    {metric::uncorrectable, "198", " offline_uncorrectable:", STATE_CRITICAL, "_uncorrectable", "",
     "0"},
};

// The drive's temperature: row 194, or row 190 (airflow) where 194 is absent.
const char *const temperatureIds[] = {"194", "190"};

int worse(int state, int other) { return other > state ? other : state; }

// The count a row's raw value begins with, or its number with a sign where it may be
// negative (a temperature); none for a row smartctl names Bogus_.
std::string figureOf(const std::string &row, bool mayBeNegative = false) {
  const std::vector<std::string_view> fields = leadingFields(row, 2);
  if (fields.size() > 1 && isBogus(fields[1])) return "";
  return mayBeNegative ? leadingNumber(rawValue(row)) : leadingDigits(rawValue(row));
}

}  // namespace

bool hasAttributeRows(const std::string &output) {
  std::string::size_type pos = 0;
  std::string_view line;
  while (nextLine(output, &pos, &line)) {
    if (isAttributeId(firstField(line))) return true;
  }
  return false;
}

int judgeAtaTable(const char *disk, const std::string &output, std::string *text, metricSet ruled) {
  std::string rows[3];
  std::string failingNow;
  int state = STATE_OK;
  std::string::size_type pos = 0;
  std::string_view line;
  while (nextLine(output, &pos, &line)) {
    if (!isAttributeId(firstField(line))) continue;
    const std::vector<std::string_view> fields = leadingFields(line, 9);
    for (int i = 0; i < 3; ++i)
      if (fields[0] == watched[i].id) rows[i].assign(line);
    const failure failed = failureOf(fields);
    if (!failed.now) continue;
    failingNow += " failing_now:";
    failingNow += fields[1];
    // A worn-out or overheated old-age attribute is not yet a failing disk.
    if (!isBogus(fields[1])) state = worse(state, failed.preFail ? STATE_CRITICAL : STATE_WARNING);
  }

  *text = disk;
  for (int i = 0; i < 3; ++i) {
    *text += watched[i].label;
    if (rows[i].empty()) {
      *text += "-";
      continue;
    }
    const std::string raw = rawValue(rows[i]);
    const std::vector<std::string_view> fields = leadingFields(rows[i], 2);
    if (fields.size() > 1 && isBogus(fields[1])) {
      *text += raw + "(bogus)";
      continue;
    }
    *text += raw;
    if (count(raw) != "0" && !inSet(ruled, watched[i].name))
      state = worse(state, watched[i].stateWhenCounted);
  }
  *text += failingNow;
  return state;
}

void ataMetrics(const std::string &label, const std::string &output,
                std::vector<perfValue> *values) {
  std::string rows[3];
  std::string temperatures[2];
  std::string::size_type pos = 0;
  std::string_view line;
  while (nextLine(output, &pos, &line)) {
    const std::string_view id = firstField(line);
    if (!isAttributeId(id)) continue;
    for (int i = 0; i < 3; ++i)
      if (id == watched[i].id) rows[i].assign(line);
    for (int i = 0; i < 2; ++i)
      if (id == temperatureIds[i]) temperatures[i].assign(line);
  }
  for (int i = 0; i < 3; ++i) {
    if (rows[i].empty()) continue;
    const attribute &a = watched[i];
    addFigure(values, {label + a.figure, figureOf(rows[i]), "", a.warn, a.crit, "0", ""});
  }
  const std::string &temperature = temperatures[0].empty() ? temperatures[1] : temperatures[0];
  if (!temperature.empty())
    addFigure(values, {label + "_temperature", figureOf(temperature, true), "", "", "", "", ""});
}
