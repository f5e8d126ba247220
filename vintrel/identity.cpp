/*
 * Builds a stable key for a disk from smartctl's information section. readInfoLines collects the
 * known fields in one pass, then diskIdentity picks the kind of disk by which model or vendor
 * field is present, NVMe first, then ATA, then SCSI. The chosen parts go through joined, which
 * cleans them for use in labels and file names.
 */
#include "identity.h"

#include <sstream>
#include <vector>

// Replaces byte by byte, so the length stays the same, a two-byte UTF-8 character becomes "__",
// and different texts can end up equal.
std::string sanitized(std::string text) {
  for (char &c : text) {
    const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '_' || c == '.' || c == '-';
    if (!kept) c = '_';
  }
  return text;
}

namespace {

struct infoLines {
  std::string ataModel, nvmeModel, serial, scsiSerial, wwn, vendor, product, unitId, nspace;
  bool tooLong = false;
};

std::string trimmed(const std::string &text) {
  const std::string::size_type first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r") + 1 - first);
}

// "Namespace 1 Size/Capacity:" names the namespace smartctl reads.
std::string namespaceOf(const std::string &line) {
  static const std::string head = "Namespace ";
  if (line.compare(0, head.size(), head) != 0) return "";
  const std::string::size_type end = line.find_first_not_of("0123456789", head.size());
  // At most 10 digits, enough for any 32-bit number, and a blank must follow: "Namespace 1
  // Size/Capacity:" gives "1".
  if (end == head.size() || end - head.size() > 10 || end == std::string::npos || line[end] != ' ')
    return "";
  return line.substr(head.size(), end - head.size());
}

infoLines readInfoLines(const std::string &output) {
  infoLines info;
  // Keys must match exactly, case included: "Serial Number" and "Serial number" fill different
  // members.
  const std::pair<const char *, std::string infoLines::*> fields[] = {
      {"Device Model", &infoLines::ataModel}, {"Model Number", &infoLines::nvmeModel},
      {"Serial Number", &infoLines::serial},  {"Serial number", &infoLines::scsiSerial},
      {"LU WWN Device Id", &infoLines::wwn},  {"Vendor", &infoLines::vendor},
      {"Product", &infoLines::product},       {"Logical Unit id", &infoLines::unitId}};
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (info.nspace.empty()) info.nspace = namespaceOf(line);
    const std::string::size_type colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string key = line.substr(0, colon);
    for (const auto &field : fields) {
      // The first value that is not empty wins; later lines with the same key are ignored.
      if (key != field.first || !(info.*field.second).empty()) continue;
      info.*field.second = trimmed(line.substr(colon + 1));
      // Measured after trimming but before any cleaning. One oversized field voids the whole
      // identity, even a serial that a WWN would have made unnecessary.
      if ((info.*field.second).size() > maxIdentityPart) info.tooLong = true;
    }
  }
  return info;
}

// Also lowers A-Z, so that spacing and case do not change the key: "5 0014EE 2B" becomes
// "50014ee2b".
std::string withoutBlanks(const std::string &text) {
  std::string kept;
  for (char c : text)
    if (c != ' ') kept += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return kept;
}

// The parts joined, or empty when one of them is.
std::string joined(const std::vector<std::string> &parts) {
  std::string identity;
  for (const std::string &part : parts) {
    // Without this, disks of one model that show no serial would share an identity.
    if (part.empty()) return "";
    identity += (identity.empty() ? "" : "_") + part;
  }
  return sanitized(identity);
}

}  // namespace

std::string diskIdentity(const std::string &output) {
  const infoLines info = readInfoLines(output);
  if (info.tooLong) return "";
  if (!info.nvmeModel.empty()) {
    std::vector<std::string> parts = {info.nvmeModel, info.serial};
    if (!info.nspace.empty()) parts.push_back("ns" + info.nspace);
    return joined(parts);
  }
  if (!info.ataModel.empty()) {
    if (!info.wwn.empty()) return joined({"wwn", withoutBlanks(info.wwn)});
    return joined({info.ataModel, info.serial});
  }
  if (!info.vendor.empty() || !info.product.empty()) {
    if (!info.unitId.empty()) {
      std::string id = withoutBlanks(info.unitId);
      // The prefix goes after lowering, so "0x5000C500" gives "lu_5000c500"; a bare "0x" leaves an
      // empty part and thus no identity.
      if (id.compare(0, 2, "0x") == 0) id.erase(0, 2);
      return joined({"lu", id});
    }
    return joined({info.vendor, info.product, info.scsiSerial});
  }
  return "";
}
