#include "report.h"

#include <cstddef>

namespace {

const char *const stateWords[] = {"OK", "WARNING", "CRITICAL", "UNKNOWN"};

int overallState(const std::vector<diskResult> &results) {
  int overall = STATE_OK;
  for (const diskResult &r : results) {
    if (r.state == STATE_UNKNOWN || r.state == STATE_CRITICAL)
      overall = r.state;
    else if (r.state == STATE_WARNING && overall == STATE_OK)
      overall = STATE_WARNING;
  }
  return overall;
}

// "NAME: STATE DETAILS", where the disk's text begins with its name, and the reason of an
// UNREADABLE or TIMEOUT disk in brackets.
std::string diskLine(const diskResult &r) {
  std::string line = r.shown + ": " + stateWords[r.state] + r.text.substr(r.shown.size());
  if (!r.reason.empty()) line += " (" + r.reason + ")";
  if (!r.note.empty()) line += " (" + r.note + ")";
  return line + "\n";
}

std::string joined(const std::vector<const diskResult *> &results) {
  std::string text;
  for (const diskResult *r : results) text += (text.empty() ? "" : ", ") + r->text;
  return text;
}

std::string allOk(std::size_t disks) {
  return std::to_string(disks) + (disks == 1 ? " disk OK" : " disks OK");
}

}  // namespace

report makeReport(const std::vector<diskResult> &results, const std::vector<std::string> &labels,
                  bool perDisk, bool performance, const std::string &textEnd) {
  report made;
  made.state = overallState(results);
  std::vector<perfValue> figures;
  if (performance) {
    for (std::size_t i = 0; i < results.size(); ++i) {
      for (perfValue figure : results[i].figures) {
        figure.label = labels[i] + "_" + figure.label;
        figures.push_back(figure);
      }
    }
  }
  std::vector<const diskResult *> all;
  std::vector<const diskResult *> notOk;
  std::vector<const diskResult *> ok;
  for (const diskResult &r : results) {
    all.push_back(&r);
    (r.state == STATE_OK ? ok : notOk).push_back(&r);
  }
  if (!perDisk) {
    made.text = "disk status: " + joined(all) + textEnd + performanceData(figures);
    return made;
  }
  made.text = "disk status: " + (notOk.empty() ? allOk(results.size()) : joined(notOk)) + textEnd;
  for (const diskResult *r : notOk) made.diskLines += diskLine(*r);
  for (const diskResult *r : ok) made.diskLines += diskLine(*r);
  // Behind the last disk's line, where both engines read it: an engine that keeps only the
  // start of a long output (Nagios 4 keeps 8192 bytes for certain) then keeps the first
  // line and the disks that are not OK.
  if (!made.diskLines.empty())
    made.diskLines.insert(made.diskLines.size() - 1, performanceData(figures));
  return made;
}
