#include "perfdata.h"

#include <utility>

void addFigure(std::vector<perfValue> *values, perfValue value) {
  if (!value.value.empty()) values->push_back(std::move(value));
}

std::string performanceData(const std::vector<perfValue> &values) {
  std::string data;
  for (const perfValue &v : values) {
    data += data.empty() ? " |" : " ";
    data +=
        v.label + "=" + v.value + v.unit + ";" + v.warn + ";" + v.crit + ";" + v.min + ";" + v.max;
  }
  return data;
}

std::string diskLabel(const std::string &shownName) {
  static const std::string dev = "/dev/";
  std::string label =
      shownName.compare(0, dev.size(), dev) == 0 ? shownName.substr(dev.size()) : shownName;
  for (char &c : label) {
    const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '_' || c == '.' || c == '-';
    if (!kept) c = '_';
  }
  return label;
}
