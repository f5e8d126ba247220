/*
 * Runs SHA-256 through Nettle on a state that sha256Start builds inside the caller's
 * sha256Context, so it must run before the other two functions.
 */
#include <nettle/sha2.h>

#include <new>

#include "digest.h"

namespace {

static_assert(sizeof(sha256_ctx) <= sizeof(sha256Context::state) &&
                  alignof(sha256_ctx) <= alignof(sha256Context),
              "sha256Context has no room for Nettle's state");
static_assert(SHA256_DIGEST_SIZE == sha256Bytes, "SHA-256 digests are 32 bytes");

sha256_ctx *stateOf(sha256Context *context) {
  return std::launder(reinterpret_cast<sha256_ctx *>(context->state));
}

}  // namespace

void sha256Start(sha256Context *context) { sha256_init(new (context->state) sha256_ctx); }

void sha256Add(sha256Context *context, const unsigned char *data, std::size_t length) {
  // Nettle takes the length before the data, the reverse of this function's own parameters.
  sha256_update(stateOf(context), length, data);
}

void sha256Finish(sha256Context *context, unsigned char sum[sha256Bytes]) {
  sha256_digest(stateOf(context), sha256Bytes, sum);
}
