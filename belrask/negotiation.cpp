#include "negotiation.h"

#include <strings.h>

namespace {

const int plainBlockSize = 512;
const int smallestBlockSize = 8;

// The decimal value of text, or -1 when it is not digits or exceeds most.
long long digits(const std::string &text, long long most) {
  if (text.empty()) return -1;
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    const int digit = c - '0';
    // Two tests, since most - digit may be negative, where a division rounds toward zero.
    if (value > most / 10 || value * 10 > most - digit) return -1;
    value = value * 10 + digit;
  }
  return value;
}

// The zero-ended text from *at on, which then points past its zero byte; false when the
// datagram ends first.
bool nextText(const unsigned char *datagram, std::size_t length, std::size_t *at,
              std::string *text) {
  text->clear();
  for (std::size_t i = *at; i < length; ++i) {
    if (datagram[i] == 0) {
      *at = i + 1;
      return true;
    }
    *text += static_cast<char>(datagram[i]);
  }
  return false;
}

}  // namespace

bool asksForOptions(optionRequest asked) {
  return asked.blockSize > 0 || asked.transferSize || asked.windowSize > 0;
}

std::string requestOptions(optionRequest asked) {
  std::string options;
  if (asked.blockSize > 0) {
    options.append("blksize").append(1, '\0');
    options.append(std::to_string(asked.blockSize)).append(1, '\0');
  }
  if (asked.transferSize) options.append("tsize").append(1, '\0').append("0").append(1, '\0');
  if (asked.windowSize > 0) {
    options.append("windowsize").append(1, '\0');
    options.append(std::to_string(asked.windowSize)).append(1, '\0');
  }
  return options;
}

optionGrant readOptionAck(const unsigned char *datagram, std::size_t length, optionRequest asked) {
  const optionGrant invalid = {false, plainBlockSize, -1, 0};
  optionGrant grant = {true, plainBlockSize, -1, 0};
  bool sawBlockSize = false;
  bool sawTransferSize = false;
  bool sawWindowSize = false;
  std::size_t at = 2;
  std::string name;
  std::string value;
  while (at < length) {
    if (!nextText(datagram, length, &at, &name) || !nextText(datagram, length, &at, &value))
      return invalid;
    if (strcasecmp(name.c_str(), "blksize") == 0 && asked.blockSize > 0 && !sawBlockSize) {
      const long long size = digits(value, asked.blockSize);
      if (size < smallestBlockSize) return invalid;
      grant.blockSize = static_cast<int>(size);
      sawBlockSize = true;
    } else if (strcasecmp(name.c_str(), "tsize") == 0 && asked.transferSize && !sawTransferSize) {
      grant.announced = digits(value, 9223372036854775807LL);
      if (grant.announced < 0) return invalid;
      sawTransferSize = true;
    } else if (strcasecmp(name.c_str(), "windowsize") == 0 && asked.windowSize > 0 &&
               !sawWindowSize) {
      const long long size = digits(value, asked.windowSize);
      if (size < 1) return invalid;
      grant.windowSize = static_cast<int>(size);
      sawWindowSize = true;
    } else {
      return invalid;
    }
  }
  // An acknowledgement that grants nothing answers no request of ours.
  if (!sawBlockSize && !sawTransferSize && !sawWindowSize) return invalid;
  return grant;
}
