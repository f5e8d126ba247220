/*
 * Turns the scan's lines into disks in one pass: fieldAt cuts a field and moves the position, and
 * parseScan checks what stands between the fields. A line that fails a check is skipped without
 * ending the scan.
 */
#include "scan.h"

#include <algorithm>
#include <string_view>

#include "devicetype.h"
#include "lines.h"

namespace {

// The field that starts at *pos, up to the next blank or the end; *pos moves past it.
std::string_view fieldAt(std::string_view line, std::string_view::size_type *pos) {
  const std::string_view::size_type end = std::min(line.find(' ', *pos), line.size());
  const std::string_view field = line.substr(*pos, end - *pos);
  *pos = end;
  return field;
}

}  // namespace

std::vector<scannedDisk> parseScan(const std::string &output) {
  std::vector<scannedDisk> disks;
  std::string::size_type pos = 0;
  std::string_view line;
  while (nextLine(output, &pos, &line)) {
    std::string_view::size_type at = 0;
    const std::string_view device = fieldAt(line, &at);
    // The device is empty when the line is empty or begins with a blank. One that begins with '-'
    // would look like an option on smartctl's command line.
    if (device.empty() || device[0] == '#' || device[0] == '-') continue;
    if (line.substr(at, 4) != " -d ") continue;
    at += 4;
    const std::string type(fieldAt(line, &at));
    const std::string_view comment = line.substr(at);
    // The type has to be followed by a comment, which may be a bare " #" at the end of the line.
    if (!isDeviceType(type) || !(comment == " #" || startsWith(comment, " # "))) continue;
    scannedDisk disk{std::string(device), type, std::string(device)};
    // For example, "/dev/bus/0 -d megaraid,3 # ..." is shown as "/dev/bus/0[megaraid,3]", while
    // device and type stay apart for smartctl.
    if (type.find(',') != std::string::npos) disk.shown += "[" + type + "]";
    disks.push_back(disk);
  }
  return disks;
}
