// readOptionAck on any datagram and any request: it reads no byte beyond the datagram,
// and grants exactly what a plain reading of the zero-ended name and value pairs grants:
// only options asked for, each once and at least one, blksize from 8 to the size asked,
// tsize in 63 bits, windowsize from 1 to the window asked.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "negotiation.h"

namespace {

[[noreturn]] void fail(const char *what) {
  (void)std::fprintf(stderr, "readOptionAck: %s\n", what);
  std::abort();
}

std::string lower(std::string text) {
  for (char &c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The number in text if it is digits of at most limit (below 2^63), else -1: leading
// zeros dropped, 19 digits fit 64 bits unsigned.
long long number(const std::string &text, unsigned long long limit) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return -1;
  const std::size_t first = text.find_first_not_of('0');
  if (first == std::string::npos) return 0;
  if (text.size() - first > 19) return -1;
  const unsigned long long value = std::stoull(text.substr(first));
  return value > limit ? -1 : static_cast<long long>(value);
}

optionGrant expected(const std::string &body, optionRequest asked) {
  const optionGrant invalid = {false, 512, -1, 0};
  optionGrant grant = {true, 512, -1, 0};
  std::vector<std::string> texts;
  std::size_t at = 0;
  while (at < body.size()) {
    const std::size_t zero = body.find('\0', at);
    if (zero == std::string::npos) return invalid;
    texts.push_back(body.substr(at, zero - at));
    at = zero + 1;
  }
  if (texts.size() % 2 != 0) return invalid;
  bool sawSize = false;
  bool sawTransfer = false;
  bool sawWindow = false;
  for (std::size_t i = 0; i < texts.size(); i += 2) {
    const std::string name = lower(texts[i]);
    if (name == "blksize" && asked.blockSize > 0 && !sawSize) {
      const long long size = number(texts[i + 1], static_cast<unsigned long long>(asked.blockSize));
      if (size < 8) return invalid;
      grant.blockSize = static_cast<int>(size);
      sawSize = true;
    } else if (name == "tsize" && asked.transferSize && !sawTransfer) {
      grant.announced = number(texts[i + 1], 9223372036854775807ULL);
      if (grant.announced < 0) return invalid;
      sawTransfer = true;
    } else if (name == "windowsize" && asked.windowSize > 0 && !sawWindow) {
      const long long size =
          number(texts[i + 1], static_cast<unsigned long long>(asked.windowSize));
      if (size < 1) return invalid;
      grant.windowSize = static_cast<int>(size);
      sawWindow = true;
    } else {
      return invalid;
    }
  }
  if (texts.empty()) return invalid;
  return grant;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider input(data, size);
  optionRequest asked;
  if (input.ConsumeBool()) asked.blockSize = input.ConsumeIntegralInRange<int>(8, 65464);
  asked.transferSize = input.ConsumeBool();
  if (input.ConsumeBool()) asked.windowSize = input.ConsumeIntegralInRange<int>(1, 65535);
  const std::string body = input.ConsumeRemainingBytesAsString();
  // Exactly the datagram's bytes, so reading past them shows up as an overflow.
  std::vector<unsigned char> datagram = {0, 6};
  datagram.insert(datagram.end(), body.begin(), body.end());

  const optionGrant got = readOptionAck(datagram.data(), datagram.size(), asked);
  const optionGrant want = expected(body, asked);
  if (got.valid != want.valid) fail(want.valid ? "refused a valid one" : "took an invalid one");
  if (!got.valid) return 0;
  if (got.blockSize != want.blockSize) fail("block size");
  if (got.announced != want.announced) fail("announced size");
  if (got.windowSize != want.windowSize) fail("window size");
  // Without an acknowledged blksize the transfer goes on at 512, whatever was asked.
  if (got.blockSize != 512 && (got.blockSize < 8 || got.blockSize > asked.blockSize))
    fail("block size out of range");
  return 0;
}
