/*
 * Turns the command line into one belraskOptions record and refuses values a transfer could not
 * use. readOptions lets readEach walk the arguments; the parse functions throw on a bad value, and
 * readOptions turns that into a printed line and STATE_UNKNOWN. Checks that need the whole command
 * line come after the walk.
 */
#include "options.h"

#include <unistd.h>

#include <iostream>

#include "aux.h"

namespace {

// readOptionAck refuses a granted size below 8 as well, so a lower bound here would ask for sizes
// whose every grant is invalid.
const int smallestBlockSize = 8;
const int largestBlockSize = 65464;
const int largestWindowSize = 65535;
const std::size_t digestBytes = 32;

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Returns -1 once the arguments are used up. When an option is repeated, the later value replaces
// the earlier one.
int readEach(int argc, char **argv, belraskOptions *options) {
  int option = 0;
  while ((option = nextOption(argc, argv, "VhH:p:f:t:w:c:s:46b:TS:W:")) != -1) {
    switch (option) {
      case 'H':
        options->host = optarg;
        break;
      case 'f':
        options->file = optarg;
        break;
      case 'p':
        // The cast wraps instead of refusing: 65605 becomes port 69.
        options->port = static_cast<uint16_t>(str2int(optarg));
        break;
      case 't':
        options->timeout = str2int(optarg);
        break;
      case '4':
        options->family = AF_INET;
        break;
      case '6':
        options->family = AF_INET6;
        break;
      case 'w':
        options->limits.warning = parseSeconds(optarg);
        options->strict = true;
        break;
      case 'c':
        options->limits.critical = parseSeconds(optarg);
        options->critical = optarg;
        options->strict = true;
        break;
      case 's':
        options->limits.size = parseSize(optarg);
        options->strict = true;
        break;
      case 'b':
        options->asked.blockSize = parseBlockSize(optarg);
        options->strict = true;
        break;
      case 'T':
        options->asked.transferSize = true;
        options->strict = true;
        break;
      case 'S':
        options->limits.digest = parseDigest(optarg);
        options->strict = true;
        break;
      case 'W':
        options->asked.windowSize = parseWindowSize(optarg);
        options->strict = true;
        break;
      default:
        // Ends the walk at once, so options after this one are not read and host and file need not
        // be given.
        return standardOption(option);
    }
  }
  return -1;
}

int refuse(const char *message) {
  std::cout << message << std::endl;
  return STATE_UNKNOWN;
}

}  // namespace

int readOptions(int argc, char **argv, belraskOptions *options) {
  try {
    const int status = readEach(argc, argv, options);
    if (status >= 0) return status;
  } catch (const integerConversionException &e) {
    return refuse(e.what());
  } catch (const optionValueException &e) {
    return refuse(e.what());
  }
  if (options->host == nullptr) return refuse("Hostname not specified");
  if (options->file == nullptr) return refuse("Filename not specified");
  // A limit of 0 would let the socket wait forever, and nothing else ends
  // this check.
  if (options->timeout < 1) return refuse("Error setting socket timeout");
  return -1;
}

int parseBlockSize(std::string text) {
  const int size = str2int(text);
  if (size < smallestBlockSize || size > largestBlockSize)
    throw optionValueException("Invalid block size");
  return size;
}

int parseWindowSize(std::string text) {
  const int size = str2int(text);
  if (size < 1 || size > largestWindowSize) throw optionValueException("Invalid window size");
  return size;
}

std::string parseDigest(std::string text) {
  // Besides the size, this makes the length even, so text[i + 1] below stays inside the text.
  if (text.size() != 2 * digestBytes) throw optionValueException("Invalid digest");
  std::string digest;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = hexDigit(text[i]);
    const int low = hexDigit(text[i + 1]);
    if (high < 0 || low < 0) throw optionValueException("Invalid digest");
    // The first digit of a pair is the high half: "a3" gives 10 << 4 | 3 = 163.
    digest += static_cast<char>(high << 4 | low);
  }
  return digest;
}
