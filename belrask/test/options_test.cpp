/*
 * Feeds made-up command lines to the option reader, and single values to the parsers for block
 * size, window size and digest. The command lines go through read, which builds an argument vector
 * as a process gets it and hands back the options and a status. A status of -1 means that the
 * transfer may go on; any other is the exit status, and the text that explains it is on standard
 * output. The parsers throw on a bad value, and the reader answers such a value with status 3 and
 * a message.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <iostream>
#include <list>
#include <string>
#include <utility>
#include <vector>

#include "aux.h"
#include "options.h"

const char *servicename = "TFTP";

// belrask's texts are its main's; these show which one readOptions chose.
void printVersion() { std::cout << "version" << std::endl; }
// The two words differ so that a test can tell the answer to -h from the answer to a bad option.
void printHelp(bool detailed) { std::cout << (detailed ? "help" : "usage") << std::endl; }

namespace {

// Reads args as belrask's command line; the status readOptions returned goes to *status.
// The options point into the arguments, which, as a process's, live to the end.
belraskOptions read(std::vector<std::string> given, int *status) {
  // A list leaves its elements where they are when it grows, so pointers into the arguments of
  // earlier calls stay valid. A vector could move them, and short strings hold their text inside
  // the moved object.
  static std::list<std::vector<std::string>> kept;
  kept.push_back(std::move(given));
  std::vector<std::string> &args = kept.back();
  // getopt takes the first argument for the program's name and starts reading at the second.
  args.insert(args.begin(), "belrask");
  std::vector<char *> argv;
  argv.reserve(args.size() + 1);
  for (std::string &arg : args) argv.push_back(arg.data());
  // The vector ends in a null pointer, as main's does, and the count passed on leaves it out. The
  // vector itself goes when read returns; the strings it points to stay in kept.
  argv.push_back(nullptr);
  // The position is global to the process, and without the reset a second command line would be
  // read from where the first one ended.
  optind = 0;  // getopt starts afresh
  belraskOptions options;
  *status = readOptions(static_cast<int>(args.size()), argv.data(), &options);
  return options;
}

}  // namespace

TEST(parseBlockSize, from8To65464) {
  EXPECT_EQ(parseBlockSize("8"), 8);
  EXPECT_EQ(parseBlockSize("1468"), 1468);
  EXPECT_EQ(parseBlockSize("65464"), 65464);
  // These are all numbers that fit an int, so it is the range check that refuses them. Text that
  // is no number throws the other exception.
  for (const char *text : {"7", "0", "-1", "65465", "2147483647", "-2147483648"})
    EXPECT_THROW(parseBlockSize(text), optionValueException) << text;
  EXPECT_THROW(parseBlockSize("x"), integerConversionException);
  try {
    parseBlockSize("7");
  } catch (const optionValueException &e) {
    EXPECT_STREQ(e.what(), "Invalid block size");
  }
}

TEST(parseWindowSize, from1To65535) {
  EXPECT_EQ(parseWindowSize("1"), 1);
  EXPECT_EQ(parseWindowSize("16"), 16);
  EXPECT_EQ(parseWindowSize("65535"), 65535);
  // A plus sign and leading zeros are accepted here, on the command line; in a server's
  // acknowledgement the sign is refused.
  EXPECT_EQ(parseWindowSize("+0016"), 16);
  for (const char *text : {"0", "-1", "-0", "65536", "2147483647", "-2147483648"}) {
    try {
      parseWindowSize(text);
      ADD_FAILURE() << "accepted " << text;
    } catch (const optionValueException &e) {
      EXPECT_STREQ(e.what(), "Invalid window size") << text;
    }
  }
  // 2147483648 is one more than a 32-bit int holds, so it fails in the conversion, before the
  // range is looked at.
  for (const char *text : {"", "x", "2147483648"})
    EXPECT_THROW(parseWindowSize(text), integerConversionException) << text;
}

TEST(parseDigest, sixtyFourHexadecimalDigitsInEitherCase) {
  // Two digits make one byte, the high half first. The lower-case half ends with ff in byte 15 and
  // the upper-case half begins with FF in byte 16, so both cases are read at the same value.
  const std::string hex = "00112233445566778899aabbccddeeffFFEEDDCCBBAA99887766554433221100";
  const std::string digest = parseDigest(hex);
  ASSERT_EQ(digest.size(), 32U);
  // The casts matter where char is signed: 0xff would otherwise compare as -1.
  EXPECT_EQ(static_cast<unsigned char>(digest[0]), 0x00);
  EXPECT_EQ(static_cast<unsigned char>(digest[1]), 0x11);
  EXPECT_EQ(static_cast<unsigned char>(digest[15]), 0xff);
  EXPECT_EQ(static_cast<unsigned char>(digest[16]), 0xff);
  EXPECT_EQ(static_cast<unsigned char>(digest[31]), 0x00);
  // The repeated characters are the ASCII neighbours of the valid ranges: '/' and ':' around the
  // digits, '@' and 'G' around A to F, '`' before a. The last text has a zero byte in place of one
  // digit and still 64 characters, so its length alone does not give it away.
  for (const std::string &text :
       {std::string(), hex.substr(1), hex + "0", hex + "00", hex + hex, "g" + hex.substr(1),
        hex.substr(0, 63) + " ", std::string(64, ':'), std::string(64, '/'), std::string(64, '@'),
        std::string(64, '`'), std::string(64, 'G'),
        hex.substr(0, 32) + std::string("\0", 1) + hex.substr(33)}) {
    try {
      parseDigest(text);
      ADD_FAILURE() << "accepted " << text;
    } catch (const optionValueException &e) {
      EXPECT_STREQ(e.what(), "Invalid digest");
    }
  }
}

TEST(readOptions, aStrictTransferForAnyOfTheSixOptions) {
  const std::string digest(64, 'a');
  // Each row adds one option to a command line that is otherwise complete, so that option alone
  // must set strict.
  for (const std::vector<std::string> &extra :
       std::vector<std::vector<std::string>>{{"-w", "1"},
                                             {"-c", "1"},
                                             {"-s", "1"},
                                             {"-b", "512"},
                                             {"-T"},
                                             {"-S", digest},
                                             {"-W", "16"}}) {
    std::vector<std::string> args = {"-H", "h", "-f", "f"};
    args.insert(args.end(), extra.begin(), extra.end());
    int status = 0;
    EXPECT_TRUE(read(args, &status).strict) << extra[0];
    EXPECT_EQ(status, -1);
  }
  int status = 0;
  // A timeout, a port and an address family leave the transfer plain. The port ends up in 16 bits:
  // 70000 - 65536 = 4464.
  const belraskOptions plain =
      read({"-H", "h", "-f", "f", "-t", "3", "-p", "70000", "-4"}, &status);
  EXPECT_EQ(status, -1);
  EXPECT_FALSE(plain.strict);
  EXPECT_EQ(plain.timeout, 3);
  EXPECT_EQ(plain.port, 4464);
  EXPECT_FALSE(asksForOptions(plain.asked));
}

TEST(readOptions, theLastOfEachCountsAndCIsKeptAsGiven) {
  int status = 0;
  const belraskOptions o = read({"-H", "h", "-f", "f", "-6", "-4", "-c", "9", "-c", "0.50", "-b",
                                 "9", "-b", "1468", "-T", "-W", "4", "-W", "16"},
                                &status);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(o.family, AF_INET);
  EXPECT_STREQ(o.critical, "0.50");
  // The limit counts billionths of the unit given, so 0.50 is 500000000, while critical keeps the
  // text with its trailing zero.
  EXPECT_EQ(o.limits.critical, 500000000);
  EXPECT_EQ(o.asked.blockSize, 1468);
  EXPECT_TRUE(o.asked.transferSize);
  EXPECT_EQ(o.asked.windowSize, 16);
  EXPECT_EQ(read({"-H", "h", "-f", "f", "-4", "-6"}, &status).family, AF_INET6);
  EXPECT_EQ(read({"-H", "h", "-f", "f"}, &status).family, AF_UNSPEC);
}

TEST(readOptions, endsTheRunWithTheStatusOfWhatItPrinted) {
  // Options take effect in the order given: -h before a bad -b prints the help with status 0, and
  // the bad -b before -h ends the run with status 3. What is missing is reported host first, then
  // file name: the row without either names the host.
  struct {
    std::vector<std::string> args;
    int status;
    std::string output;
  } const cases[] = {
      {{"-h", "-b", "7"}, 0, "help\n"},
      {{"-V"}, 0, "version\n"},
      {{"-Z"}, 3, "usage\n"},
      {{"-b"}, 3, "usage\n"},
      {{"-S"}, 3, "usage\n"},
      {{"-b", "7", "-h"}, 3, "Invalid block size\n"},
      {{"-S", "abc", "-V"}, 3, "Invalid digest\n"},
      {{"-W", "0", "-h"}, 3, "Invalid window size\n"},
      {{"-W", "65536"}, 3, "Invalid window size\n"},
      {{"-W", "w"}, 3, "Integer conversion error\n"},
      {{"-W"}, 3, "usage\n"},
      {{"-b", "abc"}, 3, "Integer conversion error\n"},
      {{"-T", "-6"}, 3, "Hostname not specified\n"},
      {{"-H", "::1", "-T"}, 3, "Filename not specified\n"},
      {{"-H", "::1", "-f", "f", "-t", "0", "-T"}, 3, "Error setting socket timeout\n"},
  };
  for (const auto &c : cases) {
    testing::internal::CaptureStdout();
    int status = -1;
    read(c.args, &status);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output) << c.args[0];
    EXPECT_EQ(status, c.status) << c.args[0];
  }
}
