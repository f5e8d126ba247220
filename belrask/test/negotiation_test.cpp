#include <gtest/gtest.h>

#include <string>

#include "negotiation.h"

namespace {

optionRequest asking(int blockSize, bool transferSize) {
  optionRequest asked;
  asked.blockSize = blockSize;
  asked.transferSize = transferSize;
  return asked;
}

optionGrant read(const std::string &datagram, optionRequest asked) {
  return readOptionAck(reinterpret_cast<const unsigned char *>(datagram.data()), datagram.size(),
                       asked);
}

}  // namespace

TEST(requestOptions, blockSizeThenTransferSizeAsAsked) {
  using namespace std::string_literals;
  EXPECT_EQ(requestOptions(asking(0, false)), "");
  EXPECT_EQ(requestOptions(asking(1468, false)), "blksize\0"s "1468\0"s);
  EXPECT_EQ(requestOptions(asking(0, true)), "tsize\0"s "0\0"s);
  EXPECT_EQ(requestOptions(asking(8, true)), "blksize\0"s "8\0"s "tsize\0"s "0\0"s);
  EXPECT_FALSE(asksForOptions(asking(0, false)));
  EXPECT_TRUE(asksForOptions(asking(512, false)));
  EXPECT_TRUE(asksForOptions(asking(0, true)));
}

TEST(readOptionAck, whatIsGranted) {
  using namespace std::string_literals;
  const std::string head = "\0\6"s;
  struct {
    std::string options;
    optionRequest asked;
    bool valid;
    int blockSize;
    long long announced;
  } const cases[] = {
      {"blksize\0"s "1468\0"s, asking(1468, false), true, 1468, -1},
      {"blksize\0"s "1024\0"s, asking(1468, false), true, 1024, -1},
      {"blksize\0"s "8\0"s, asking(1468, false), true, 8, -1},
      {"blksize\0"s "65464\0"s, asking(65464, false), true, 65464, -1},
      {"blksize\0"s "001468\0"s, asking(1468, false), true, 1468, -1},
      {"BLKSIZE\0"s "512\0"s "TSize\0"s "42\0"s, asking(1468, true), true, 512, 42},
      {"tsize\0"s "0\0"s "blksize\0"s "1468\0"s, asking(1468, true), true, 1468, 0},
      {"tsize\0"s "9223372036854775807\0"s, asking(0, true), true, 512, 9223372036854775807LL},
      // Options asked for need not all be granted.
      {"tsize\0"s "7\0"s, asking(1468, true), true, 512, 7},
      {""s, asking(1468, true), true, 512, -1},
      // Not asked for, twice, or unknown.
      {"tsize\0"s "7\0"s, asking(1468, false), false, 512, -1},
      {"blksize\0"s "512\0"s, asking(0, true), false, 512, -1},
      {"blksize\0"s "512\0"s "blksize\0"s "512\0"s, asking(1468, false), false, 512, -1},
      {"tsize\0"s "1\0"s "tsize\0"s "1\0"s, asking(0, true), false, 512, -1},
      {"timeout\0"s "5\0"s, asking(1468, true), false, 512, -1},
      {"\0"s "1468\0"s, asking(1468, true), false, 512, -1},
      {"blksize \0"s "1468\0"s, asking(1468, false), false, 512, -1},
      // blksize above the one asked for, below 8, or no decimal number.
      {"blksize\0"s "1469\0"s, asking(1468, false), false, 512, -1},
      {"blksize\0"s "7\0"s, asking(1468, false), false, 512, -1},
      {"blksize\0"s "0\0"s, asking(1468, false), false, 512, -1},
      {"blksize\0"s "\0"s, asking(1468, false), false, 512, -1},
      {"blksize\0"s "-8\0"s, asking(1468, false), false, 512, -1},
      {"blksize\0"s "+8\0"s, asking(1468, false), false, 512, -1},
      {"blksize\0"s " 8\0"s, asking(1468, false), false, 512, -1},
      {"blksize\0"s "8x\0"s, asking(1468, false), false, 512, -1},
      {"blksize\0"s "18446744073709553084\0"s, asking(1468, false), false, 512, -1},
      // tsize that is not digits or does not fit 63 bits.
      {"tsize\0"s "\0"s, asking(0, true), false, 512, -1},
      {"tsize\0"s "-1\0"s, asking(0, true), false, 512, -1},
      {"tsize\0"s "0x10\0"s, asking(0, true), false, 512, -1},
      {"tsize\0"s "9223372036854775808\0"s, asking(0, true), false, 512, -1},
      // A name or value that the datagram ends in.
      {"tsize\0"s "7"s, asking(0, true), false, 512, -1},
      {"tsize\0"s, asking(0, true), false, 512, -1},
      {"tsize"s, asking(0, true), false, 512, -1},
      {"tsize\0"s "7\0"s "x"s, asking(0, true), false, 512, -1},
  };
  for (const auto &c : cases) {
    const optionGrant grant = read(head + c.options, c.asked);
    EXPECT_EQ(grant.valid, c.valid) << c.options;
    if (!c.valid) continue;
    EXPECT_EQ(grant.blockSize, c.blockSize) << c.options;
    EXPECT_EQ(grant.announced, c.announced) << c.options;
  }
}

TEST(readOptionAck, readsNoByteBeyondTheDatagram) {
  // The value's zero byte lies just past the datagram's end.
  const std::string bytes("\0\6tsize\0" "7\0", 10);
  EXPECT_FALSE(read(bytes.substr(0, 9), asking(0, true)).valid);
  EXPECT_TRUE(read(bytes, asking(0, true)).valid);
}
