// parseScan, isDeviceType and isReadOnlyDeviceType on any bytes, checked against a plain
// reading: each line split at every blank must be DEVICE, "-d", TYPE, "#" and then
// anything, TYPE the shape of a device type; a read-only type is such a shape whose parts
// between '+' each match the list's pattern.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "devicetype.h"
#include "plain_reading.h"
#include "scan.h"

const char *servicename = "FUZZ";

namespace {

// The length test comes before the match, so the regex sees at most 64 bytes; std::regex_match may
// recurse with the length of its text. Separators stand singly between runs: "sat,12" fits,
// "sat,,12" and "sat," do not.
bool typeShape(const std::string &type) {
  static const std::regex shape("[a-z0-9]+([,+/-][a-z0-9]+)*");
  return !type.empty() && type.size() <= 64 && std::regex_match(type, shape);
}

bool readOnlyShape(const std::string &type) {
  static const std::regex part(
      "auto|ata|scsi|usbcypress|usbprolific|usbsunplus|sntasmedia|sntrealtek|marvell|"
      "(nvme|sntjmicron)(,(0x)?[0-9a-f]{1,8})?|sat(,auto)?(,12|,16)?|usbjmicron(,p)?(,[01])?|"
      "(megaraid|3ware|cciss),[0-9]{1,10}|aacraid(,[0-9]{1,10}){3}|"
      "areca,[0-9]{1,10}(/[0-9]{1,10})?|hpt,[0-9]{1,10}(/[0-9]{1,10}){1,2}");
  // Holds the whole type to 64 bytes, which the part pattern alone would not: it has no view of
  // how many parts there are.
  if (!typeShape(type)) return false;
  std::string::size_type start = 0;
  // "sat+ata" gives "sat" (0 to 3), then "ata" from 4 with end at npos, where substr takes the
  // rest. start then wraps to 0, but the loop ends before it is used.
  for (std::string::size_type end = 0; end != std::string::npos; start = end + 1) {
    end = type.find('+', start);
    if (!std::regex_match(type.substr(start, end - start), part)) return false;
  }
  return true;
}

// Two blanks in a row leave an empty part between them, which shifts "-d" out of place and so
// drops the line in expected.
std::vector<std::string> splitAtBlanks(const std::string &line) {
  std::vector<std::string> parts(1);
  for (char c : line) {
    if (c == ' ')
      parts.emplace_back();
    else
      parts.back() += c;
  }
  return parts;
}

std::vector<scannedDisk> expected(const std::string &output) {
  std::vector<scannedDisk> disks;
  for (const std::string &line : lines(output)) {
    const std::vector<std::string> parts = splitAtBlanks(line);
    // The size test must come first, as it guards the indexes after it.
    if (parts.size() < 4 || parts[1] != "-d" || parts[3] != "#") continue;
    const std::string &device = parts[0];
    const std::string &type = parts[2];
    if (device.empty() || device[0] == '#' || device[0] == '-' || !typeShape(type)) continue;
    // Type "megaraid,5" on /dev/bus/0 is shown as "/dev/bus/0[megaraid,5]"; a type without a comma
    // leaves the bare device.
    std::string shown = device;
    if (type.find(',') != std::string::npos) shown += "[" + type + "]";
    disks.push_back({device, type, shown});
  }
  return disks;
}

[[noreturn]] void fail(const char *what, const std::string &input) {
  (void)std::fprintf(stderr, "parseScan: %s on \"%s\"\n", what, input.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string input(reinterpret_cast<const char *>(data), size);
  // Reaching past 64 bytes tries both sides of the length limit.
  if (size <= 80 && isDeviceType(input) != typeShape(input)) fail("isDeviceType", input);
  if (size <= 80 && isReadOnlyDeviceType(input) != readOnlyShape(input))
    fail("isReadOnlyDeviceType", input);

  const std::vector<scannedDisk> got = parseScan(input);
  const std::vector<scannedDisk> want = expected(input);
  // Must precede the loop, which indexes want by got's size.
  if (got.size() != want.size()) fail("number of disks", input);
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (got[i].device != want[i].device || got[i].type != want[i].type ||
        got[i].shown != want[i].shown)
      fail("a disk read otherwise", input);
    // Also covers types from inputs over 80 bytes, which skip the direct check above.
    if (!isDeviceType(got[i].type)) fail("a type isDeviceType refuses", input);
  }
  return 0;
}
