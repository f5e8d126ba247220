// diskMetrics and performanceData on any smartctl output and disk name, plain and with
// -x: the data is one line of LABEL_NAME=DIGITS[%];warn;crit;min;max figures in the order
// of their kind, with the values a second, deliberately plain reading of the rules gives.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "perfdata.h"
#include "plain_reading.h"
#include "tables.h"

// Each input is split into a disk name and a smartctl output, and the rendered performance data is
// compared byte for byte with a text built here. expected picks one of ata, nvme and scsi from the
// rows, the chosen reading lists its figures through add, and render joins them under the same
// label the tested code gets. Both settings of extended run on the same output, and a difference
// aborts through fail.
const char *servicename = "FUZZ";

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The digits stay text, so a number of any length is kept whole, leading zeros too. "34 (Min/Max
// 20/45)" gives "34"; a value that begins with anything else gives an empty string, which add
// leaves out.
std::string digitsOf(const std::string &value) {
  std::string digits;
  for (char c : value) {
    if (!isDigit(c)) break;
    digits += c;
  }
  return digits;
}

// The digits after a '-' the value begins with, the '-' kept; else as digitsOf.
std::string signedDigitsOf(const std::string &value) {
  if (value.empty() || value[0] != '-') return digitsOf(value);
  const std::string digits = digitsOf(value.substr(1));
  // A '-' without a digit after it gives nothing, not a bare "-" that would pass for a value.
  return digits.empty() ? digits : "-" + digits;
}

// Digits, with a ',', '.' or '\'' between two digits dropped.
std::string groupedDigitsOf(const std::string &value) {
  std::string digits;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    const bool separator = c == ',' || c == '.' || c == '\'';
    const bool between =
        i > 0 && isDigit(value[i - 1]) && i + 1 < value.size() && isDigit(value[i + 1]);
    // "1,234" gives "1234", while "1,,2" gives "1", since the first comma has no digit after it.
    if (isDigit(c))
      digits += c;
    else if (!(separator && between))
      break;
  }
  return digits;
}

struct expectedFigure {
  std::string name;
  std::string value;
  std::string rest;  // unit and thresholds, as rendered
};

void add(std::vector<expectedFigure> *figures, const std::string &name, const std::string &value,
         const std::string &rest) {
  // An empty value means the row was absent or unreadable, so the figure is left out and not shown
  // as zero.
  if (!value.empty()) figures->push_back({name, value, rest});
}

// A later row with the same id replaces an earlier one, and the figures are added in a fixed order
// whatever the order of the rows.
std::vector<expectedFigure> ata(const std::vector<std::string> &rows) {
  const std::vector<std::string> ids = {"5", "197", "198", "194", "190"};
  std::vector<std::string> last(ids.size());
  for (const std::string &line : rows) {
    const std::vector<std::string> t = tokens(line);
    if (t.empty() || !attributeId(t[0])) continue;
    for (std::size_t i = 0; i < ids.size(); ++i)
      if (t[0] == ids[i]) last[i] = line;
  }
  auto value = [](const std::string &row, bool mayBeNegative = false) {
    const std::vector<std::string> t = tokens(row);
    // A row with a Bogus_ name gives no figure at all.
    if (t.size() >= 2 && begins(t[1], "Bogus_")) return std::string();
    return mayBeNegative ? signedDigitsOf(lastField(row)) : digitsOf(lastField(row));
  };
  std::vector<expectedFigure> figures;
  // After the value come warn, crit, min and max: here warn 0 and min 0, while the two rows below
  // have crit 0 instead of warn.
  if (!last[0].empty()) add(&figures, "reallocated", value(last[0]), ";0;;0;");
  if (!last[1].empty()) add(&figures, "pending", value(last[1]), ";;0;0;");
  if (!last[2].empty()) add(&figures, "uncorrectable", value(last[2]), ";;0;0;");
  // Row 190 counts only when there is no row 194; a 194 row without a usable value does not fall
  // back to it.
  const std::string &temperature = last[3].empty() ? last[4] : last[3];
  if (!temperature.empty()) add(&figures, "temperature", value(temperature, true), ";;;;");
  return figures;
}

std::vector<expectedFigure> nvme(const std::vector<std::string> &rows) {
  std::string errors;
  std::string used;
  std::string spare;
  std::string threshold;
  std::string temperature;
  lastValue(rows, "Media and Data Integrity Errors:", &errors);
  lastValue(rows, "Percentage Used:", &used);
  // The colon keeps this label from matching the "Available Spare Threshold:" row.
  lastValue(rows, "Available Spare:", &spare);
  lastValue(rows, "Available Spare Threshold:", &threshold);
  lastValue(rows, "Temperature:", &temperature);
  threshold = digitsOf(threshold);
  std::vector<expectedFigure> figures;
  add(&figures, "media_errors", groupedDigitsOf(errors), ";;0;0;");
  add(&figures, "percentage_used", digitsOf(used), "%;99;;0;");
  // A threshold of "10%" gives "%;;10:;0;100", where "10:" is a range that alerts below 10;
  // without digits crit stays empty.
  add(&figures, "available_spare", digitsOf(spare),
      "%;;" + (threshold.empty() ? "" : threshold + ":") + ";0;100");
  add(&figures, "temperature", signedDigitsOf(temperature), ";;;;");
  return figures;
}

std::vector<expectedFigure> scsi(const std::vector<std::string> &rows) {
  std::string defects;
  std::string used;
  std::string digits;
  std::string temperature;
  std::vector<expectedFigure> figures;
  // The endurance percentage is looked up only when there is no defect row; a defect row without
  // digits yields neither figure.
  if (lastValue(rows, "Elements in grown defect list:", &defects))
    add(&figures, "grown_defects", digitsOf(defects), ";0;;0;");
  else if (lastValue(rows, "Percentage used endurance indicator:", &used) && percent(used, &digits))
    add(&figures, "percentage_used", digits, "%;99;;0;");
  lastValue(rows, "Current Drive Temperature:", &temperature);
  add(&figures, "temperature", signedDigitsOf(temperature), ";;;;");
  return figures;
}

std::vector<expectedFigure> expected(const std::string &output, bool extended) {
  const std::vector<std::string> rows = lines(output);
  if (!extended) return ata(rows);
  // The NVMe heading is searched in all rows first, so it wins even when a row before it looks
  // like an ATA attribute.
  for (const std::string &line : rows)
    if (begins(line, "SMART/Health Information (NVMe Log 0x02")) return nvme(rows);
  for (const std::string &line : rows) {
    const std::vector<std::string> t = tokens(line);
    if (!t.empty() && attributeId(t[0])) return ata(rows);
  }
  return scsi(rows);
}

// No figures give an empty string without a bar; otherwise the text looks like "
// |sda_pending=0;;0;0; sda_temperature=34;;;;".
std::string render(const std::string &label, const std::vector<expectedFigure> &figures) {
  std::string data;
  for (const expectedFigure &f : figures)
    data += std::string(data.empty() ? " |" : " ") + label + "_" + f.name + "=" + f.value + f.rest;
  return data;
}

[[noreturn]] void fail(const char *what, const std::string &data, const std::string &want) {
  (void)std::fprintf(stderr, "diskMetrics: %s\n got \"%s\"\nwant \"%s\"\n", what, data.c_str(),
                     want.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string disk;
  std::string output;
  splitInput(data, size, &disk, &output);

  const std::string label = diskLabel(disk);
  for (char c : label) {
    const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) || c == '_' ||
                      c == '.' || c == '-';
    if (!safe) fail("a label byte a host would split at", label, "");
  }
  for (bool extended : {false, true}) {
    const std::string rendered = performanceData(diskMetrics(label, output, extended));
    const std::string want = render(label, expected(output, extended));
    if (rendered != want) fail(extended ? "-x figures" : "figures", rendered, want);
    // The one permitted bar is at index 1, after the leading space, so the search starts at 2.
    // This also catches a fault that both readings share.
    if (rendered.find('\n') != std::string::npos || rendered.find('|', 2) != std::string::npos)
      fail("a second line or a second bar", rendered, want);
  }
  return 0;
}
