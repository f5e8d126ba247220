// judgeReply on any datagram a receive can deliver (0 to 516 bytes): it never
// throws, sorts the datagram by its length and byte 1 alone, and gives a text
// of printable ASCII without '|', which cannot break the status line.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "reply.h"

namespace {

[[noreturn]] void fail(const char *what, std::size_t length) {
  (void)std::fprintf(stderr, "judgeReply on %zu bytes: %s\n", length, what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > replyBufferSize) return 0;
  // Exactly the received bytes, so reading past them shows up as an overflow.
  const std::vector<unsigned char> datagram(data, data + size);
  const replyVerdict verdict = judgeReply(datagram.data(), datagram.size());

  if (size < 4) {
    if (verdict.kind != replyVerdict::noReply) fail("short datagram not taken as no reply", size);
    if (verdict.text != "Timeout occurred") fail("text of no reply", size);
    return 0;
  }
  if (data[1] == 3) {
    const replyVerdict::kindType expected =
        size - 4 == 512 ? replyVerdict::moreData : replyVerdict::lastData;
    if (verdict.kind != expected) fail("data packet sorted wrongly by its length", size);
    if (verdict.block != (data[2] << 8 | data[3])) fail("block number", size);
    return 0;
  }
  if (verdict.kind != replyVerdict::serverError) fail("non-data reply not a server error", size);
  const std::string &text = verdict.text;
  if (text.size() < 3 || text.compare(1, 2, ": ") != 0) fail("error text shape", size);
  // One character for the code, ": ", then at most one character per message byte.
  if (text.size() > 3 + (size - 4)) fail("error text longer than the message", size);
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte > 0x7e || c == '|') fail("byte beyond printable ASCII or '|'", size);
  }
  std::size_t messageLength = 0;
  while (4 + messageLength < size && data[4 + messageLength] != 0) ++messageLength;
  if (text.size() != 3 + messageLength) fail("message not cut at its first zero byte", size);
  return 0;
}
