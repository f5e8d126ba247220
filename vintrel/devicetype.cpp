#include "devicetype.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace {

bool isLowerAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

bool isJoiner(char c) { return c == ',' || c == '+' || c == '/' || c == '-'; }

bool isDecimal(std::string_view text) {
  return !text.empty() && text.size() <= 10 &&
         text.find_first_not_of("0123456789") == std::string_view::npos;
}

// A namespace ID as smartctl reads it: hexadecimal, with or without "0x".
bool isNamespace(std::string_view text) {
  if (text.substr(0, 2) == "0x") text.remove_prefix(2);
  return !text.empty() && text.size() <= 8 &&
         text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

std::vector<std::string_view> split(std::string_view text, char at) {
  std::vector<std::string_view> parts;
  for (std::string_view::size_type start = 0;;) {
    const std::string_view::size_type end = text.find(at, start);
    parts.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

bool areDecimals(const std::vector<std::string_view> &numbers, std::size_t fewest,
                 std::size_t most) {
  return numbers.size() >= fewest && numbers.size() <= most &&
         std::all_of(numbers.begin(), numbers.end(), isDecimal);
}

// The readings of smartctl 7.3's manual page, type by type. The plain types name the
// interface and how smartctl -A asks it for the attributes; none of them writes.
// "usbcypress" only without its ",0xN": the manual warns that another operation code
// risks damage to the device or its file systems. "usbjmicron" without ",x": the manual
// warns that 48-bit commands on a bridge without them give I/O errors and may disconnect
// the drive. A controller's member ("megaraid,N", "areca,N/E", "3ware,N", "hpt,L/M/N",
// "cciss,N", "aacraid,H,L,ID") is chosen through the controller's own pass-through and
// read as any disk is. Left out: "intelliprop,N" selects its disk by writing the ATA
// vendor log 0xc0; "jmb39x" and "jms56x" pass every command through a READ and a WRITE
// of a sector of the volume (LBA 33 to 62), put back only when smartctl is not killed,
// and "force" skips smartctl's check that the sector is unused; "test" reads no data
// and is no type to check a disk by.
bool isReadOnlyPart(std::string_view part) {
  static const std::string_view plain[] = {"auto",       "ata",        "scsi",       "nvme",
                                           "sat",        "usbcypress", "usbjmicron", "usbprolific",
                                           "usbsunplus", "sntasmedia", "sntjmicron", "sntrealtek",
                                           "marvell"};
  for (std::string_view name : plain)
    if (part == name) return true;
  const std::string_view::size_type comma = part.find(',');
  if (comma == std::string_view::npos) return false;
  const std::string_view name = part.substr(0, comma);
  const std::string_view rest = part.substr(comma + 1);
  const std::vector<std::string_view> fields = split(rest, ',');
  if (name == "nvme" || name == "sntjmicron") return fields.size() == 1 && isNamespace(rest);
  if (name == "sat")
    return rest == "auto" || rest == "12" || rest == "16" || rest == "auto,12" || rest == "auto,16";
  if (name == "usbjmicron")
    return rest == "p" || rest == "0" || rest == "1" || rest == "p,0" || rest == "p,1";
  if (name == "megaraid" || name == "3ware" || name == "cciss") return areDecimals(fields, 1, 1);
  if (name == "aacraid") return areDecimals(fields, 3, 3);
  if (fields.size() != 1) return false;
  if (name == "areca") return areDecimals(split(rest, '/'), 1, 2);
  if (name == "hpt") return areDecimals(split(rest, '/'), 2, 3);
  return false;
}

}  // namespace

bool isDeviceType(const std::string &type) {
  if (type.empty() || type.size() > 64) return false;
  bool inGroup = false;
  for (char c : type) {
    if (isLowerAlnum(c))
      inGroup = true;
    else if (isJoiner(c) && inGroup)
      inGroup = false;
    else
      return false;
  }
  return inGroup;
}

bool isReadOnlyDeviceType(const std::string &type) {
  if (!isDeviceType(type)) return false;
  const std::vector<std::string_view> parts = split(type, '+');
  return std::all_of(parts.begin(), parts.end(), isReadOnlyPart);
}
