#include "range.h"

#include <climits>
#include <utility>

#include "aux.h"

rangeException::rangeException(std::string message) : message(std::move(message)) {}

rangeException::~rangeException() noexcept = default;

const char *rangeException::what() const noexcept { return message.c_str(); }

namespace {

// The lower bound of a single value and of the tilde form: free memory is never below 0,
// so every figure under the upper bound alerts, 0 included.
constexpr int belowZero = -1;

[[noreturn]] void refuse() {
  throw rangeException("Wrong range format or maximum and minimum are unsatisfiable");
}

bool endsWithPercent(const std::string &text) { return !text.empty() && text.back() == '%'; }

// The division comes first, so 29% of 100 is 28: 0.29 is not exact in binary.
int percentBound(const std::string &text, int total) {
  int percent = str2int(text.substr(0, text.size() - 1));
  double value = static_cast<double>(total) * (static_cast<double>(percent) / 100.0);
  // Truncation toward zero keeps everything strictly between these two.
  if (!(value > static_cast<double>(INT_MIN) - 1.0 && value < static_cast<double>(INT_MAX) + 1.0))
    refuse();
  return static_cast<int>(value);
}

int bound(const std::string &text, bool percentage, int total) {
  return percentage ? percentBound(text, total) : str2int(text);
}

}  // namespace

thresholdRange parseRange(const char *text, int total) {
  std::string range = text != nullptr ? text : "";
  thresholdRange result = {0, 0};

  if (!range.empty() && range[0] == '~') {
    if (range.size() <= 2 || range[1] != ':') refuse();
    result.max = bound(range.substr(2), endsWithPercent(range), total);
    result.min = belowZero;
    return result;
  }

  bool inclusive = !range.empty() && range[0] == '@';
  std::string body = inclusive ? range.substr(1) : range;

  std::string::size_type colon = body.find(':');
  if (colon == std::string::npos) {
    result.max = bound(body, endsWithPercent(body), total);
  } else {
    if (body.find(':', colon + 1) != std::string::npos) refuse();
    std::string lower = body.substr(0, colon);
    std::string upper = body.substr(colon + 1);
    result.min = bound(lower, endsWithPercent(lower), total);
    result.max = bound(upper, endsWithPercent(body), total);
  }

  if (inclusive) {
    if (result.min == INT_MIN || result.max == INT_MAX) refuse();
    --result.min;
    ++result.max;
  }
  if (result.min > result.max) refuse();
  // Refused or not as before; then nothing free at all alerts like a little free does.
  if (colon == std::string::npos && !inclusive) result.min = belowZero;
  return result;
}
