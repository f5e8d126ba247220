/*
 * Turns threshold texts into numbers and a finished transfer into a status with its text. The
 * parsers throw on values they cannot use; the numbers then serve as limits, where notGiven
 * switches a check off. judgeTransfer builds the performance data once, then returns at the first
 * check that fails, so the order of its checks decides which problem is reported.
 */
#include "transfer.h"

#include <utility>

#include "aux.h"

optionValueException::optionValueException(std::string message) : message(std::move(message)) {}

optionValueException::~optionValueException() noexcept = default;

const char *optionValueException::what() const noexcept { return message.c_str(); }

namespace {

// A limit as performance data shows it: empty when not given.
std::string shownLimit(long long nanoseconds) {
  return nanoseconds == notGiven ? std::string() : formatSeconds(nanoseconds);
}

std::string transferData(transferMeasure measured, transferLimits limits) {
  // A digest alone brings no performance data.
  if (limits.warning == notGiven && limits.critical == notGiven && limits.size == notGiven)
    return "";
  return performanceData({{"time", formatSeconds(measured.nanoseconds), "s",
                           shownLimit(limits.warning), shownLimit(limits.critical), "0", ""},
                          {"size", std::to_string(measured.bytes), "B", "", "", "0", ""}});
}

}  // namespace

long long parseSeconds(std::string text) {
  long long nanoseconds = 0;
  if (!readSeconds(text, &nanoseconds)) throw optionValueException("Invalid time threshold");
  return nanoseconds;
}

long long parseSize(std::string text) {
  const int size = str2int(text);
  // Zero is a valid size. Refusing negatives also keeps a typed -1 from being taken for notGiven.
  if (size < 0) throw optionValueException("Invalid file size");
  return size;
}

std::string formatSeconds(long long nanoseconds) {
  // Adding 999999 before the division rounds up: 1000000 ns stays 1 ms, while 1000001 ns becomes 2
  // ms and is shown as "0.002".
  const long long milliseconds = (nanoseconds + 999999) / 1000000;
  std::string decimals = std::to_string(milliseconds % 1000);
  decimals.insert(0, 3 - decimals.size(), '0');
  return std::to_string(milliseconds / 1000) + "." + decimals;
}

transferVerdict judgeTransfer(std::string file, transferMeasure measured, transferLimits limits,
                              const transferContent &content) {
  const std::string name = shownName(std::move(file));
  const std::string perf = transferData(measured, limits);
  const std::string took = name + " retrieved in " + formatSeconds(measured.nanoseconds) + " s";
  if (limits.size != notGiven && measured.bytes != static_cast<unsigned long long>(limits.size))
    return {STATE_CRITICAL, name + " is " + std::to_string(measured.bytes) + " bytes, expected " +
                                std::to_string(limits.size) + perf};
  if (content.announced != notGiven &&
      measured.bytes != static_cast<unsigned long long>(content.announced))
    return {STATE_CRITICAL, name + " is " + std::to_string(measured.bytes) +
                                " bytes, server announced " + std::to_string(content.announced) +
                                perf};
  if (!limits.digest.empty() && content.digest != limits.digest)
    return {STATE_CRITICAL, name + " content does not match the digest" + perf};
  // The raw nanoseconds are compared, and a time equal to the limit passes. With a limit of 2 s,
  // 2000000001 ns is critical and shown as "2.001". This check precedes -w so that a time above
  // both limits is critical.
  if (limits.critical != notGiven && measured.nanoseconds > limits.critical)
    return {STATE_CRITICAL, took + perf};
  if (limits.warning != notGiven && measured.nanoseconds > limits.warning)
    return {STATE_WARNING, took + perf};
  return {STATE_OK, name + " retrieved successfully" + perf};
}
