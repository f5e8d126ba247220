/*
 * Checks the SHA-256 code against known digests, with the messages fed in pieces of several sizes
 * and with a context used a second time. A digest takes three calls in order: start the context,
 * add the bytes, finish into an array of sha256Bytes. The raw sum is turned into lower-case
 * hexadecimal so that it compares with the digests as text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "digest.h"

namespace {

std::string hex(const unsigned char *bytes, std::size_t length) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < length; ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

// The digest of text added in pieces of at most piece bytes.
std::string digestOf(const std::string &text, std::size_t piece) {
  sha256Context context;
  sha256Start(&context);
  // An empty text never enters the loop, so its digest comes from start and finish alone. The last
  // piece is cut to what is left: 56 bytes by 63 make one call of 56.
  for (std::size_t at = 0; at < text.size(); at += piece)
    sha256Add(&context, reinterpret_cast<const unsigned char *>(text.data()) + at,
              std::min(piece, text.size() - at));
  unsigned char sum[sha256Bytes];
  sha256Finish(&context, sum);
  return hex(sum, sizeof sum);
}

}  // namespace

TEST(sha256, givesTheStandardDigestsWhateverTheBlocks) {
  struct row {
    std::string text;
    std::string digest;
  };
  const std::vector<row> cases = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  // The piece sizes lie around SHA-256's block of 64 bytes: 63 leaves it one byte short, 64 fills
  // it, and 1468 is 22 blocks and 60 bytes over.
  for (const row &c : cases)
    for (std::size_t piece : {1, 63, 64, 512, 1468, 65464})
      EXPECT_EQ(digestOf(c.text, piece), c.digest) << c.text.size() << " bytes by " << piece;
}

TEST(sha256, startsAfreshOnAContextUsedBefore) {
  sha256Context context;
  sha256Start(&context);
  sha256Add(&context, reinterpret_cast<const unsigned char *>("stale"), 5);
  unsigned char sum[sha256Bytes];
  sha256Finish(&context, sum);
  sha256Start(&context);
  sha256Add(&context, reinterpret_cast<const unsigned char *>("abc"), 3);
  sha256Finish(&context, sum);
  EXPECT_EQ(hex(sum, sizeof sum),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}
