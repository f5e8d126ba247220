#include "tables.h"

#include <string_view>

#include "aux.h"
#include "lines.h"

int judgeAnyDisk(const char *disk, const std::string &output, std::string *text) {
  if (isNvmeLog(output)) return judgeNvme(disk, output, text);
  if (hasAttributeRows(output)) return judgeAtaTable(disk, output, text);
  return judgeScsi(disk, output, text);
}

bool isAsleep(const std::string &output) {
  static const std::string_view prefix = "Device is in ";
  static const std::string_view suffix = " mode, exit(0)";
  std::string::size_type pos = 0;
  std::string_view line;
  while (nextLine(output, &pos, &line)) {
    if (line.size() >= prefix.size() + suffix.size() && startsWith(line, prefix) &&
        line.substr(line.size() - suffix.size()) == suffix)
      return true;
  }
  return false;
}
