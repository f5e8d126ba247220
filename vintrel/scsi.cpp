#include <string_view>

#include "attributes.h"
#include "aux.h"
#include "lines.h"
#include "tables.h"

namespace {

const std::string_view grownDefects = "Elements in grown defect list:";

}  // namespace

int judgeScsi(const char *disk, const std::string &output, std::string *text) {
  std::string defects;
  bool found = false;
  std::string::size_type pos = 0;
  std::string_view line;
  while (nextLine(output, &pos, &line))
    if (labelledValue(line, grownDefects, &defects)) found = true;
  if (!found) return unknownDisk(disk, text);
  *text = std::string(disk) + " grown_defects:" + defects;
  return defects == "0" ? STATE_OK : STATE_WARNING;
}
