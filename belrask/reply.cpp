#include "reply.h"

namespace {

// The text lands in the one status line the monitoring host reads: a server
// must not be able to break that line or append performance data to it. Its
// messages are netascii, so nothing outside printable ASCII is shown either
// (C1 controls, broken UTF-8).
char shown(unsigned char byte) {
  if (byte < 0x20 || byte > 0x7e || byte == '|') return '?';
  return static_cast<char>(byte);
}

}  // namespace

std::string errorText(const unsigned char *datagram, std::size_t length) {
  std::string text(1, shown(static_cast<unsigned char>('0' + datagram[3])));
  text += ": ";
  for (std::size_t i = 4; i < length && datagram[i] != 0; ++i) text += shown(datagram[i]);
  return text;
}

replyVerdict judgeReply(const unsigned char *datagram, std::size_t length, std::size_t blockSize,
                        bool wholeOpcode) {
  if (length < 4) return {replyVerdict::noReply, 0, "Timeout occurred"};
  if (datagram[1] != 3 || (wholeOpcode && datagram[0] != 0))
    return {replyVerdict::serverError, 0, errorText(datagram, length)};
  const uint16_t block = static_cast<uint16_t>(datagram[2] << 8 | datagram[3]);
  if (length - 4 >= blockSize) return {replyVerdict::moreData, block, ""};
  return {replyVerdict::lastData, block, ""};
}

bool isOptionAck(const unsigned char *datagram, std::size_t length) {
  return length >= 2 && datagram[0] == 0 && datagram[1] == 6;
}
