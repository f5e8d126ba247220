// Performance data: the figures after the status line's text that a monitoring host
// graphs, each rendered as label=value[unit];warn;crit;min;max.
#ifndef VINTREL_PERFDATA_H
#define VINTREL_PERFDATA_H

#include <string>
#include <vector>

// One figure; warn, crit, min and max may be empty.
struct perfValue {
  std::string label;
  std::string value;
  std::string unit;
  std::string warn;
  std::string crit;
  std::string min;
  std::string max;
};

// Appends value unless its value is empty: a figure for which smartctl printed no number
// is left out.
void addFigure(std::vector<perfValue> *values, perfValue value);

// " |" and the figures joined by blanks; empty when there is none.
std::string performanceData(const std::vector<perfValue> &values);

// The label of a disk's figures: its shown name without a leading "/dev/", every byte
// outside A-Za-z0-9_.- as '_' (a host splits the data at blanks, '=' and quotes).
std::string diskLabel(const std::string &shownName);

#endif
