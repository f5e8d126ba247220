// belrask's command line, read into one record.
#ifndef OPTIONS_H
#define OPTIONS_H

#include <sys/socket.h>

#include <cstdint>
#include <string>

#include "negotiation.h"
#include "transfer.h"

struct belraskOptions {
  const char *host = nullptr;      // -H
  const char *file = nullptr;      // -f
  uint16_t port = 69;              // -p: only the low 16 bits count
  int timeout = 10;                // -t, seconds
  int family = AF_UNSPEC;          // -4 AF_INET, -6 AF_INET6
  transferLimits limits;           // -w, -c, -s, -S
  const char *critical = nullptr;  // -c as given, for the line of a transfer it cuts short
  optionRequest asked;             // -b, -T, -W
  bool strict = false;             // any of -w, -c, -s, -b, -T, -S, -W given
};

// Reads the options in command-line order and checks that host and file are there.
// Returns -1 when the check is to run; otherwise the run is over, its text printed, and
// the result is its exit status: help and version 0, a refused option or value 3.
int readOptions(int argc, char **argv, belraskOptions *options);

// A -b text through str2int, whose integerConversionException passes; a size below 8 or
// above 65464 throws optionValueException ("Invalid block size").
int parseBlockSize(std::string text);

// A -W text through str2int, whose integerConversionException passes; a window below 1 or
// above 65535 throws optionValueException ("Invalid window size").
int parseWindowSize(std::string text);

// A -S text: 64 hexadecimal digits in either case, as the 32 bytes they stand for;
// anything else throws optionValueException ("Invalid digest").
std::string parseDigest(std::string text);

#endif
