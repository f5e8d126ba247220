// parseSeconds on any bytes: it accepts exactly digits with an optional point
// and more digits, below 2147483648 seconds, throws optionValueException for
// everything else, and gives the value a plain reading of the digits gives.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

#include "transfer.h"

const char *servicename = "FUZZ";

namespace {

[[noreturn]] void fail(const std::string &text, const char *what) {
  (void)std::fprintf(stderr, "parseSeconds on %zu bytes \"%s\": %s\n", text.size(), text.c_str(),
                     what);
  std::abort();
}

// -1 for a text that is not a threshold: seconds and the first nine decimals
// read digit by digit after leading zeros are dropped.
long long expected(const std::string &text) {
  static const std::regex shape("([0-9]+)(\\.([0-9]+))?");
  std::smatch parts;
  if (!std::regex_match(text, parts, shape)) return -1;
  std::string seconds = parts[1].str();
  seconds.erase(0, seconds.find_first_not_of('0'));
  if (seconds.size() > 10 || (seconds.size() == 10 && seconds > "2147483647")) return -1;
  std::string decimals = parts[3].str().substr(0, 9);
  decimals.resize(9, '0');
  return std::stoll("0" + seconds) * 1000000000 + std::stoll(decimals);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  const long long want = expected(text);
  try {
    const long long got = parseSeconds(text);
    if (want < 0) fail(text, "accepted");
    if (got != want) fail(text, "wrong value");
    // Three decimals without leading zeros come back from formatSeconds as given.
    const std::size_t point = text.find('.');
    const bool plain =
        point != std::string::npos && text.size() - point == 4 && (text[0] != '0' || point == 1);
    if (plain && formatSeconds(got) != text) fail(text, "formatSeconds does not give it back");
  } catch (const optionValueException &e) {
    if (want >= 0) fail(text, "refused");
    if (std::string(e.what()) != "Invalid time threshold") fail(text, "message");
  }
  return 0;
}
