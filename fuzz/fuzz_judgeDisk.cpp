// judgeDisk on any smartctl output and disk name, checked against a second,
// deliberately plain reading of the same rules.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "attributes.h"
#include "aux.h"

const char *servicename = "FUZZ";

namespace {

std::vector<std::string> lines(const std::string &output) {
  std::vector<std::string> found;
  std::string current;
  for (char c : output) {
    if (c == '\n') {
      found.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) found.push_back(current);
  return found;
}

std::string firstToken(const std::string &line) {
  std::size_t i = 0;
  while (i < line.size() && line[i] == ' ') ++i;
  std::string token;
  while (i < line.size() && line[i] != ' ') token += line[i++];
  return token;
}

std::string lastField(std::string row) {
  const std::size_t n = row.size();
  if (n > 0 && row[n - 1] == ')') {
    for (std::size_t i = n - 1; i > 0; --i) {
      if (row[i - 1] == ' ' && row[i] == '(') {
        row.resize(i - 1);
        break;
      }
    }
  }
  std::size_t start = row.size();
  while (start > 0 && row[start - 1] != ' ') --start;
  return row.substr(start);
}

int reference(const std::string &disk, const std::string &output, std::string *text) {
  std::string row5;
  std::string row197;
  std::string row198;
  for (const std::string &line : lines(output)) {
    const std::string id = firstToken(line);
    if (id == "5") row5 = line;
    if (id == "197") row197 = line;
    if (id == "198") row198 = line;
  }
  if (row5.empty() || row197.empty() || row198.empty()) {
    *text = disk + " status UNKNOWN";
    return STATE_UNKNOWN;
  }
  const std::string v5 = lastField(row5);
  const std::string v197 = lastField(row197);
  const std::string v198 = lastField(row198);
  *text = disk + " reallocated_count:" + v5 + " current_pending:" + v197 +
          " offline_uncorrectable:" + v198;
  if (v197 != "0" || v198 != "0") return STATE_CRITICAL;
  return v5 != "0" ? STATE_WARNING : STATE_OK;
}

[[noreturn]] void fail(const char *what, const std::string &text) {
  (void)std::fprintf(stderr, "judgeDisk: %s; text \"%s\"\n", what, text.c_str());
  std::abort();
}

}  // namespace

// The input is the disk name, a NUL byte, then smartctl's output. A name from
// the command line cannot hold a NUL; the output can.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string input(reinterpret_cast<const char *>(data), size);
  const std::size_t nul = input.find('\0');
  const std::string disk = nul == std::string::npos ? std::string() : input.substr(0, nul);
  const std::string output = nul == std::string::npos ? input : input.substr(nul + 1);

  std::string text = "left over";
  const int state = judgeDisk(disk.c_str(), output, &text);
  if (state < STATE_OK || state > STATE_UNKNOWN) fail("state out of 0-3", text);
  if (text.compare(0, disk.size(), disk) != 0) fail("text does not begin with the disk", text);
  // Rows are split at newlines, so only the disk name can bring one in.
  if (text.find('\n', disk.size()) != std::string::npos) fail("newline after the name", text);
  if (state == STATE_UNKNOWN && text != disk + " status UNKNOWN") fail("UNKNOWN text", text);

  std::string expected;
  const int expectedState = reference(disk, output, &expected);
  if (state != expectedState) fail("state differs from the plain reading", text);
  if (text != expected) fail("text differs from the plain reading", text);
  return 0;
}
