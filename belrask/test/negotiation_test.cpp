/*
 * Checks both halves of the option negotiation: the option text that a request carries, and what
 * is accepted of the server's acknowledgement. An optionRequest built by asking drives both,
 * because an acknowledgement is judged against what was asked for. The tables write options with
 * bars for zero bytes; z turns them into the real bytes and read passes them on with their exact
 * length.
 */
#include <gtest/gtest.h>

#include <string>

#include "negotiation.h"

namespace {

// A blockSize or windowSize of 0 means that the option is not asked for, so asking(0, false) gives
// an empty option text.
optionRequest asking(int blockSize, bool transferSize, int windowSize = 0) {
  optionRequest asked;
  asked.blockSize = blockSize;
  asked.transferSize = transferSize;
  asked.windowSize = windowSize;
  return asked;
}

// Options as a table shows them: '|' stands for each zero byte.
std::string z(std::string text) {
  // The bars are replaced only after the string has its length. A literal with real zero bytes
  // would be cut at the first one on its way into a std::string, while z("tsize|7|") keeps all 8
  // bytes.
  for (char &c : text)
    if (c == '|') c = '\0';
  return text;
}

// The length comes from the string and not from a terminator, so a case can end in the middle of a
// name or value.
optionGrant read(const std::string &datagram, optionRequest asked) {
  return readOptionAck(reinterpret_cast<const unsigned char *>(datagram.data()), datagram.size(),
                       asked);
}

}  // namespace

TEST(requestOptions, blockSizeThenTransferSizeAsAsked) {
  // The options come in a fixed order, blksize, tsize, windowsize, and those not asked for leave
  // nothing behind. tsize is sent with the value 0, since the client has no size to tell.
  EXPECT_EQ(requestOptions(asking(0, false)), "");
  EXPECT_EQ(requestOptions(asking(1468, false)), z("blksize|1468|"));
  EXPECT_EQ(requestOptions(asking(0, true)), z("tsize|0|"));
  EXPECT_EQ(requestOptions(asking(8, true)), z("blksize|8|tsize|0|"));
  EXPECT_EQ(requestOptions(asking(0, false, 16)), z("windowsize|16|"));
  EXPECT_EQ(requestOptions(asking(1468, true, 65535)), z("blksize|1468|tsize|0|windowsize|65535|"));
  EXPECT_TRUE(asksForOptions(asking(0, false, 1)));
  EXPECT_FALSE(asksForOptions(asking(0, false)));
  EXPECT_TRUE(asksForOptions(asking(512, false)));
  EXPECT_TRUE(asksForOptions(asking(0, true)));
}

TEST(readOptionAck, whatIsGranted) {
  // The two bytes 0 and 6 are the opcode of an option acknowledgement; the escape \6 is a single
  // byte, not a digit.
  const std::string head = z("|\6");
  // An option that is not granted leaves its default: 512 for the block size, -1 for the announced
  // size, 0 for the window. Some long numbers are chosen to pass if the parser wrapped at 64 bits:
  // 18446744073709553084 is 2^64 + 1468, which would look like the very block size asked for, and
  // 18446744073709551620 is 2^64 + 4, which would look like a window of 4.
  struct {
    std::string options;
    optionRequest asked;
    bool valid;
    int blockSize;
    long long announced;
    // The initializer lets rows without a window leave this member out and expect 0.
    long long windowSize = 0;
  } const cases[] = {
      {z("blksize|1468|"), asking(1468, false), true, 1468, -1},
      {z("blksize|1024|"), asking(1468, false), true, 1024, -1},
      {z("blksize|8|"), asking(1468, false), true, 8, -1},
      {z("blksize|65464|"), asking(65464, false), true, 65464, -1},
      {z("blksize|001468|"), asking(1468, false), true, 1468, -1},
      {z("BLKSIZE|512|TSize|42|"), asking(1468, true), true, 512, 42},
      {z("tsize|0|blksize|1468|"), asking(1468, true), true, 1468, 0},
      {z("tsize|9223372036854775807|"), asking(0, true), true, 512, 9223372036854775807LL},
      // Options asked for need not all be granted.
      {z("tsize|7|"), asking(1468, true), true, 512, 7},
      // But at least one of them.
      {z(""), asking(1468, true), false, 512, -1},
      {z(""), asking(0, false, 16), false, 512, -1},
      // windowsize from 1 to the window asked for.
      {z("windowsize|16|"), asking(0, false, 16), true, 512, -1, 16},
      {z("WindowSize|1|"), asking(1468, true, 16), true, 512, -1, 1},
      {z("blksize|1468|tsize|3|windowsize|65535|"), asking(1468, true, 65535), true, 1468, 3,
       65535},
      {z("windowsize|0016|"), asking(0, false, 16), true, 512, -1, 16},
      {z("windowsize|17|"), asking(0, false, 16), false, 512, -1},
      {z("windowsize|0|"), asking(0, false, 16), false, 512, -1},
      {z("windowsize||"), asking(0, false, 16), false, 512, -1},
      {z("windowsize|+4|"), asking(0, false, 16), false, 512, -1},
      {z("windowsize|4 |"), asking(0, false, 16), false, 512, -1},
      {z("windowsize|18446744073709551620|"), asking(0, false, 16), false, 512, -1},
      {z("windowsize|4|windowsize|4|"), asking(0, false, 16), false, 512, -1},
      {z("windowsize|4|"), asking(1468, true), false, 512, -1},
      // Not asked for, twice, or unknown.
      {z("tsize|7|"), asking(1468, false), false, 512, -1},
      {z("blksize|512|"), asking(0, true), false, 512, -1},
      {z("blksize|512|blksize|512|"), asking(1468, false), false, 512, -1},
      {z("tsize|1|tsize|1|"), asking(0, true), false, 512, -1},
      {z("timeout|5|"), asking(1468, true), false, 512, -1},
      {z("|1468|"), asking(1468, true), false, 512, -1},
      {z("blksize |1468|"), asking(1468, false), false, 512, -1},
      // blksize above the one asked for, below 8, or no decimal number.
      {z("blksize|1469|"), asking(1468, false), false, 512, -1},
      {z("blksize|9|"), asking(8, false), false, 512, -1},
      {z("blksize|7|"), asking(1468, false), false, 512, -1},
      {z("blksize|0|"), asking(1468, false), false, 512, -1},
      {z("blksize||"), asking(1468, false), false, 512, -1},
      {z("blksize|-8|"), asking(1468, false), false, 512, -1},
      {z("blksize|+8|"), asking(1468, false), false, 512, -1},
      {z("blksize| 8|"), asking(1468, false), false, 512, -1},
      {z("blksize|8x|"), asking(1468, false), false, 512, -1},
      {z("blksize|18446744073709553084|"), asking(1468, false), false, 512, -1},
      // tsize that is not digits or does not fit 63 bits.
      {z("tsize||"), asking(0, true), false, 512, -1},
      {z("tsize|-1|"), asking(0, true), false, 512, -1},
      {z("tsize|0x10|"), asking(0, true), false, 512, -1},
      {z("tsize|9223372036854775808|"), asking(0, true), false, 512, -1},
      // Twenty digits and more, also where they would wrap to a small number in 64 bits.
      {z("tsize|99999999999999999999|"), asking(0, true), false, 512, -1},
      {z("tsize|18446744073709551626|"), asking(0, true), false, 512, -1},
      {z("tsize|") + std::string(40, '9') + z("|"), asking(0, true), false, 512, -1},
      // A name or value that the datagram ends in.
      {z("tsize|7"), asking(0, true), false, 512, -1},
      {z("tsize|"), asking(0, true), false, 512, -1},
      {z("tsize"), asking(0, true), false, 512, -1},
      {z("tsize|7|x"), asking(0, true), false, 512, -1},
  };
  for (const auto &c : cases) {
    const optionGrant grant = read(head + c.options, c.asked);
    EXPECT_EQ(grant.valid, c.valid) << c.options;
    // For a refused acknowledgement only valid is compared; the 512 and -1 in those rows merely
    // fill the members before the next row.
    if (!c.valid) continue;
    EXPECT_EQ(grant.blockSize, c.blockSize) << c.options;
    EXPECT_EQ(grant.announced, c.announced) << c.options;
    EXPECT_EQ(grant.windowSize, c.windowSize) << c.options;
  }
}

TEST(readOptionAck, readsNoByteBeyondTheDatagram) {
  // The value's zero byte lies just past the datagram's end.
  const std::string bytes = z("|\6tsize|7|");
  // The whole datagram has 10 bytes, and the first 9 end with the digit 7. The std::string made by
  // substr keeps a zero byte of its own right after them, so a parser that looked one byte too far
  // would find the value properly ended and accept it.
  EXPECT_FALSE(read(bytes.substr(0, 9), asking(0, true)).valid);
  EXPECT_TRUE(read(bytes, asking(0, true)).valid);
}
