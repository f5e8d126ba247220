// readHealth and smartctlReason on any smartctl output: what either shows is at most 40 or
// 100 bytes, without a control byte or '|' that would end the line or start the data; a
// health line found is failing exactly when its result is not the good one of its kind.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "health.h"
#include "plain_reading.h"
#include "tables.h"

const char *servicename = "FUZZ";

namespace {

[[noreturn]] void fail(const char *what, const std::string &shown) {
  (void)std::fprintf(stderr, "%s: \"%s\"\n", what, shown.c_str());
  std::abort();
}

bool safe(const std::string &text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte != 0x7f && byte != '|';
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string output(reinterpret_cast<const char *>(data), size);
  const healthVerdict health = readHealth(output);
  if (health.result.size() > 40 || !safe(health.result)) fail("health result", health.result);
  if (!health.found && (health.failing || !health.result.empty()))
    fail("a verdict without a line", health.result);
  if (health.found && !health.failing && health.result != "PASSED" && health.result != "OK")
    fail("passing with another result", health.result);
  bool anyLine = false;
  for (const std::string &line : lines(output))
    anyLine = anyLine || begins(line, "SMART overall-health self-assessment test result:") ||
              begins(line, "SMART Health Status:");
  if (anyLine != health.found) fail("health line found otherwise", health.result);

  const std::string reason = smartctlReason(output);
  if (reason.empty() || reason.size() > 100 || !safe(reason)) fail("reason", reason);
  return 0;
}
