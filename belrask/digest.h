// The SHA-256 digest of -S, over the blocks as they arrive. One source file per
// library gives it: digest_nettle.cpp (GNU Nettle) or digest_libmd.cpp (libmd,
// FreeBSD's base system), whichever CMake found.
#ifndef DIGEST_H
#define DIGEST_H

#include <cstddef>

constexpr std::size_t sha256Bytes = 32;

// Room for either library's state, so that a transfer keeps it on its own stack
// without a library's header here.
struct sha256Context {
  alignas(16) unsigned char state[256];
};

void sha256Start(sha256Context *context);
void sha256Add(sha256Context *context, const unsigned char *data, std::size_t length);
// The digest of all added so far; the context must be started again to be used again.
void sha256Finish(sha256Context *context, unsigned char sum[sha256Bytes]);

#endif
