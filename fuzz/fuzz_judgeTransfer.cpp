// judgeTransfer with thresholds that parseSeconds read from any text, any
// announced size and digest, and any file name: the state follows the order
// size, announced size, digest, -c, -w; the text is the line those give, with
// performance data when -w, -c or -s is set; the name in it carries no
// control character and no '|'.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "aux.h"
#include "transfer.h"

// A FuzzedDataProvider cuts the input into limits, a measurement, content details and a file name,
// which go to judgeTransfer. The expected status and line are then built here from the same values
// and must match exactly. The line relies on shownName, which is first checked byte by byte, and
// on formatSeconds, which is taken as given. A mismatch aborts through fail.
const char *servicename = "FUZZ";

namespace {

[[noreturn]] void fail(const char *what, const std::string &text) {
  (void)std::fprintf(stderr, "judgeTransfer: %s: \"%s\"\n", what, text.c_str());
  std::abort();
}

// Text that parseSeconds refuses becomes notGiven, as if the option were absent; another exception
// type would escape and be reported as a crash.
long long threshold(const std::string &text) {
  try {
    return parseSeconds(text);
  } catch (const optionValueException &) {
    return notGiven;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider input(data, size);
  transferLimits limits;
  limits.warning = threshold(input.ConsumeRandomLengthString(24));
  limits.critical = threshold(input.ConsumeRandomLengthString(24));
  if (input.ConsumeBool()) limits.size = input.ConsumeIntegralInRange<long long>(0, 2147483647);
  transferMeasure measured = {};
  measured.nanoseconds = input.ConsumeIntegralInRange<long long>(0, 4000000000000000000);
  // A random 64-bit count would almost never equal the size limit, so one choice copies the limit
  // to reach the matching case too.
  measured.bytes = input.ConsumeBool() && limits.size != notGiven
                       ? static_cast<unsigned long long>(limits.size)
                       : input.ConsumeIntegral<unsigned long long>();
  transferContent content;
  // The mask keeps the announced size from 0 to 2147483647; a larger byte count is cut by it and
  // so becomes a mismatch.
  if (input.ConsumeBool())
    content.announced = input.ConsumeBool() ? static_cast<long long>(measured.bytes & 0x7fffffff)
                                            : input.ConsumeIntegral<int32_t>() & 0x7fffffff;
  if (input.ConsumeBool()) {
    // When the input runs out the digest can be shorter or empty, and an empty limit switches the
    // check off.
    limits.digest = input.ConsumeBytesAsString(32);
    content.digest = input.ConsumeBool() ? limits.digest : input.ConsumeBytesAsString(32);
  }
  const std::string file = input.ConsumeRemainingBytesAsString();

  const transferVerdict verdict = judgeTransfer(file, measured, limits, content);
  const std::string &text = verdict.text;

  const bool sizeDiffers =
      limits.size != notGiven && measured.bytes != static_cast<unsigned long long>(limits.size);
  const bool announcedDiffers =
      content.announced != notGiven &&
      measured.bytes != static_cast<unsigned long long>(content.announced);
  const bool digestDiffers = !limits.digest.empty() && content.digest != limits.digest;
  int status = STATE_OK;
  // Strictly greater: a time equal to a threshold passes. The critical limit is tested before the
  // warning one, so exceeding both is CRITICAL.
  if (sizeDiffers || announcedDiffers || digestDiffers ||
      (limits.critical != notGiven && measured.nanoseconds > limits.critical))
    status = STATE_CRITICAL;
  else if (limits.warning != notGiven && measured.nanoseconds > limits.warning)
    status = STATE_WARNING;
  if (verdict.status != status) fail("state out of order", text);

  const std::string name = shownName(file);
  if (name.size() != file.size()) fail("shown name of another length", text);
  for (std::size_t i = 0; i < file.size(); ++i) {
    // As a signed char, bytes from 0x80 up would be negative and fall below 0x20.
    const auto byte = static_cast<unsigned char>(file[i]);
    const bool masked = byte < 0x20 || byte == 0x7f || byte == '|';
    if (name[i] != (masked ? '?' : file[i])) fail("name not shown byte for byte", name);
  }

  const std::string time = formatSeconds(measured.nanoseconds);
  std::string line = name;
  // Names the first cause only: if size and digest both differ, just the size is reported. The
  // last branch serves both time limits.
  if (status == STATE_OK)
    line += " retrieved successfully";
  else if (sizeDiffers)
    line +=
        " is " + std::to_string(measured.bytes) + " bytes, expected " + std::to_string(limits.size);
  else if (announcedDiffers)
    line += " is " + std::to_string(measured.bytes) + " bytes, server announced " +
            std::to_string(content.announced);
  else if (digestDiffers)
    line += " content does not match the digest";
  else
    line += " retrieved in " + time + " s";
  // An announced size or a digest alone adds no performance data. A limit not given leaves its
  // field empty, so the later fields keep their places.
  if (limits.warning != notGiven || limits.critical != notGiven || limits.size != notGiven) {
    line += " |time=" + time + "s;";
    if (limits.warning != notGiven) line += formatSeconds(limits.warning);
    line += ";";
    if (limits.critical != notGiven) line += formatSeconds(limits.critical);
    line += ";0; size=" + std::to_string(measured.bytes) + "B;;;0;";
  }
  if (text != line) fail("text differs from the expected line", text);
  return 0;
}
