/*
 * Prepares labels and figures for the performance data, dropping figures without a value and
 * keeping the disks' labels distinct.
 */
#include "perfdata.h"

#include <set>
#include <utility>

void addFigure(std::vector<perfValue> *values, perfValue value) {
  if (!value.value.empty()) values->push_back(std::move(value));
}

// "/dev/disk/by-id/x" becomes "disk_by-id_x".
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

std::vector<std::string> uniqueLabels(const std::vector<std::string> &shownNames) {
  std::vector<std::string> labels;
  std::set<std::string> taken;
  for (const std::string &name : shownNames) {
    const std::string label = diskLabel(name);
    std::string unique = label;
    // Suffixed labels are recorded too: "/dev/sda", "sda" and "sda_2" give "sda", "sda_2" and
    // "sda_2_2". The result therefore depends on the order of the names.
    for (int n = 2; !taken.insert(unique).second; ++n) unique = label + "_" + std::to_string(n);
    labels.push_back(unique);
  }
  return labels;
}
