#include "verdict.h"

#include "attributes.h"
#include "health.h"
#include "tables.h"

namespace {

int worse(int state, int other) { return other > state ? other : state; }

// Without -x any failure is a failed read; with -H, smartctl's exit status bits 3 to 7
// report what it found of the disk instead.
bool failedRead(bool exited, int status, bool health) {
  if (!health) return status != 0;
  return !exited || (status & 7) != 0;
}

// The figures -p reports, labelled by metric alone; each named one judged by its ranges,
// and shown in the text where the table's text lacks it.
void judgeFigures(const std::string &shown, const std::string &output, const verdictRules &rules,
                  metricSet quiet, diskResult *result) {
  result->figures = diskMetrics("", output, rules.extended);
  for (perfValue &figure : result->figures) {
    figure.label.erase(0, 1);
    metric m = metric::reallocated;
    if (!findMetric(figure.label, &m)) continue;
    if (inSet(quiet, m)) {
      // A counter that stands still is OK whatever it is: no range applies to it now, and a
      // grapher must not colour it as one that does.
      figure.warn.clear();
      figure.crit.clear();
    }
    if (!inSet(rules.thresholds.named, m)) continue;
    const metricRanges &ranges = rules.thresholds.ranges[static_cast<int>(m)];
    if (!inSet(quiet, m)) {
      figure.warn = ranges.warnText;
      figure.crit = ranges.critText;
      result->state = worse(result->state, judgeMetric(ranges, figure.value));
    }
    const std::string shownAs = std::string(" ") + metricTextLabel(m) + ":";
    if (result->text.find(shownAs, shown.size()) == std::string::npos)
      result->text += " " + figure.label + ":" + figure.value;
  }
}

void judgeHealth(const std::string &output, diskResult *result) {
  const healthVerdict health = readHealth(output);
  if (!health.found) {
    result->text += " health:unavailable";
  } else if (health.failing) {
    result->state = STATE_CRITICAL;
    result->text += " health:" + health.result;
  }
}

}  // namespace

diskResult judgeReading(const diskReading &reading, const verdictRules &rules) {
  diskResult result;
  result.shown = reading.shown;
  const runningChild &smartctl = *reading.smartctl;
  const std::string &shown = reading.shown;
  const std::string &output = smartctl.output;
  const bool exited = !smartctl.signalled && smartctl.status >= 0;
  if (smartctl.timedOut) {
    result.text = shown + " status TIMEOUT";
    result.reason = "smartctl took longer than " + rules.limit + " s";
    result.state = STATE_UNKNOWN;
  } else if (!rules.extended && failedRead(exited, smartctl.status, rules.health)) {
    result.readFailed = true;
  } else if (rules.extended && isUnreadable(exited, smartctl.status, output)) {
    result.text = shown + " status UNREADABLE";
    result.reason = smartctlReason(output);
    result.state = STATE_UNKNOWN;
  } else if (rules.standby && isAsleep(output)) {
    result.text = shown + " status STANDBY";
  } else {
    const metricSet ruled = rules.thresholds.named | reading.quiet;
    result.state = rules.extended ? judgeAnyDisk(shown.c_str(), output, &result.text, ruled)
                                  : judgeDisk(shown.c_str(), output, &result.text, ruled);
    if (result.state != STATE_UNKNOWN && (rules.performance || rules.history || ruled != 0))
      judgeFigures(shown, output, rules, reading.quiet, &result);
    if (rules.health) judgeHealth(output, &result);
  }
  // smartctl's values, as any name, may hold what would end the line or start the data.
  result.text = shownName(result.text);
  return result;
}
