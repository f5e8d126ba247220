#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reply.h"

namespace {

// Built byte by byte from ints, so zero bytes and values above 0x7f can be written plainly.
std::string bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

replyVerdict judge(const std::string &datagram, bool wholeOpcode = false) {
  return judgeReply(reinterpret_cast<const unsigned char *>(datagram.data()), datagram.size(), 512,
                    wholeOpcode);
}

// The block number goes high byte first: 0x1234 becomes 0x12, 0x34.
std::string dataPacket(int block, std::size_t size, int opcodeHigh = 0) {
  return bytes({opcodeHigh, 3, block >> 8, block & 0xff}) + std::string(size, 'd');
}

}  // namespace

// Below four bytes there is no whole block number or error code to read. The length is judged
// before the opcode, so {0, 5, 0} is no reply and not a server error.
TEST(belraskReply, tooShortIsNoReply) {
  for (const std::string &datagram : {std::string(), bytes({0}), bytes({0, 3}), bytes({0, 5, 0})}) {
    const replyVerdict v = judge(datagram);
    EXPECT_EQ(v.kind, replyVerdict::noReply) << datagram.size();
    EXPECT_EQ(v.text, "Timeout occurred");
  }
}

TEST(belraskReply, dataIsAcknowledgedAndAFullBlockAsksForMore) {
  struct {
    std::string datagram;
    replyVerdict::kindType kind;
    uint16_t block;
    bool lax = false;  // only where the opcode's low byte alone counts
  } const cases[] = {
      {dataPacket(1, 0), replyVerdict::lastData, 1},
      {dataPacket(1, 511), replyVerdict::lastData, 1},
      {dataPacket(1, 512), replyVerdict::moreData, 1},
      {dataPacket(2, 488), replyVerdict::lastData, 2},
      {dataPacket(0x1234, 512), replyVerdict::moreData, 0x1234},
      {dataPacket(0xffff, 1), replyVerdict::lastData, 0xffff},
      {dataPacket(0, 512), replyVerdict::moreData, 0},
      // Byte 0 is not looked at, but in a strict transfer.
      {dataPacket(7, 3, 0xff), replyVerdict::lastData, 7, true},
      {dataPacket(7, 512, 0x01), replyVerdict::moreData, 7, true},
  };
  for (const auto &c : cases) {
    for (const bool wholeOpcode : {false, true}) {
      if (wholeOpcode && c.lax) continue;
      const replyVerdict v = judge(c.datagram, wholeOpcode);
      EXPECT_EQ(v.kind, c.kind) << c.datagram.size() << " bytes, block " << c.block;
      EXPECT_EQ(v.block, c.block);
      EXPECT_EQ(v.text, "");
    }
  }
}

TEST(belraskReply, anythingButDataIsAServerError) {
  const std::string message(600, 'm');
  struct {
    std::string datagram;
    std::string text;
    bool strict = false;  // only where both bytes of the opcode count
  } const cases[] = {
      {bytes({0, 5, 0, 1}) + "File not found" + bytes({0}), "1: File not found"},
      {bytes({0, 5, 0, 0, 0}), "0: "},
      {bytes({0, 5, 0, 0}), "0: "},
      {bytes({0, 5, 0, 10}) + "x", ":: x"},
      // The error code's high byte is not looked at; the low byte wraps.
      {bytes({0, 5, 1, 2}) + "two", "2: two"},
      // The message ends at its first zero byte or at the datagram's end.
      {bytes({0, 5, 0, 2}) + "abc" + bytes({0}) + "def", "2: abc"},
      {bytes({0, 5, 0, 2}) + message.substr(0, 512), "2: " + message.substr(0, 512)},
      // Other opcodes read as error packets from byte 3 on.
      {bytes({0, 4, 0, 1}), "1: "},
      {bytes({0, 1}) + "file" + bytes({0}) + "octet" + bytes({0}), "?: le"},
      {bytes({3, 2, 0, 3}) + "z", "3: z"},
      // In a strict transfer the opcode is both bytes: 259 and 256 + 6 are no data.
      {dataPacket(1, 512, 0x01), "1: " + std::string(512, 'd'), true},
      {dataPacket(0x0102, 3, 0xff), "2: ddd", true},
      {bytes({1, 6}) + "blksize" + bytes({0, '8', 0}), "?: ksize", true},
  };
  for (const auto &c : cases) {
    for (const bool wholeOpcode : {true, false}) {
      if (!wholeOpcode && c.strict) continue;
      const replyVerdict v = judge(c.datagram, wholeOpcode);
      EXPECT_EQ(v.kind, replyVerdict::serverError) << c.text;
      EXPECT_EQ(v.text, c.text);
    }
  }
}

TEST(belraskReply, anOptionAcknowledgementHasBothBytesOfItsOpcode) {
  struct {
    std::string datagram;
    bool isAck;
  } const cases[] = {
      {bytes({0, 6}), true},
      {bytes({0, 6}) + "tsize" + bytes({0, '1', 0}), true},
      {bytes({1, 6}) + "tsize" + bytes({0, '1', 0}), false},
      {bytes({0xff, 6}), false},
      {bytes({0, 3, 0, 1}), false},
      {bytes({0}), false},
      {std::string(), false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(
        isOptionAck(reinterpret_cast<const unsigned char *>(c.datagram.data()), c.datagram.size()),
        c.isAck)
        << c.datagram.size();
}

// A newline would start a second line and a bar would start performance data. The code character
// is filtered like the message: 0x30 + 0x4e is '~', the last character shown as it is, and one
// more gives 0x7f and '?'.
TEST(belraskReply, controlBytesAndBarsInTheServersTextShowAsQuestionMarks) {
  struct {
    std::string datagram;
    std::string text;
  } const cases[] = {
      {bytes({0, 5, 0, 1}) + "ok\nTFTP OK - forged", "1: ok?TFTP OK - forged"},
      {bytes({0, 5, 0, 1}) + "x|load=1;2;3", "1: x?load=1;2;3"},
      {bytes({0, 5, 0, 1}) + "\r\t\x01\x1f\x7f" + " \x20~", "1: ?????  ~"},
      // '0' + 0x4c is '|'; '0' + 0xd0 wraps to a zero byte; '0' + 0xda is '\n'.
      {bytes({0, 5, 0, 0x4c}), "?: "},
      {bytes({0, 5, 0, 0xd0}), "?: "},
      {bytes({0, 5, 0, 0xda}), "?: "},
      {bytes({0, 5, 0, 0x4e}) + "~", "~: ~"},
      {bytes({0, 5, 0, 0x4f}) + "\x7e\x7f\x80", "?: ~??"},
  };
  for (const auto &c : cases) EXPECT_EQ(judge(c.datagram).text, c.text);
}

// Each byte is judged alone, so the two-byte letter in "caf\xc3\xa9" gives two question marks.
// Code 0xff wraps: 0x30 + 0xff = 0x12f, whose low byte 0x2f is '/'. One literal is split because
// the '2' after \x9b would otherwise belong to the hex escape.
TEST(belraskReply, theServersTextIsNetasciiAndAllElseShowsAsQuestionMarks) {
  struct {
    std::string datagram;
    std::string text;
  } const cases[] = {
      // C1 controls (0x9b is a terminal's CSI), UTF-8 and broken UTF-8.
      {bytes({0, 5, 0, 1}) + "\x9b"
                             "2J\x85x",
       "1: ?2J?x"},
      {bytes({0, 5, 0, 1}) + "caf\xc3\xa9 \xff\xfe\x80", "1: caf?? ???"},
      {bytes({0, 5, 0, 1}) + " !~}", "1:  !~}"},
      // From code 0x50 on, '0' + code is 0x80 or more, up to 0xff at 0xcf.
      {bytes({0, 5, 0, 0x50}) + "y", "?: y"},
      {bytes({0, 5, 0, 0x6b}), "?: "},
      {bytes({0, 5, 0, 0xcf}), "?: "},
      {bytes({0, 5, 0xff, 0xff}), "/: "},
  };
  for (const auto &c : cases) {
    const replyVerdict v = judge(c.datagram);
    EXPECT_EQ(v.kind, replyVerdict::serverError) << c.text;
    EXPECT_EQ(v.text, c.text);
  }
}
