/*
 * Runs SHA-256 through libmd on a state that sha256Start builds inside the caller's sha256Context,
 * so it must run before the other two.
 */
#include <sha256.h>

#include <new>

#include "digest.h"

namespace {

static_assert(sizeof(SHA256_CTX) <= sizeof(sha256Context::state) &&
                  alignof(SHA256_CTX) <= alignof(sha256Context),
              "sha256Context has no room for libmd's state");

// The array is declared as bytes; launder gives a valid pointer to the SHA256_CTX created there.
SHA256_CTX *stateOf(sha256Context *context) {
  return std::launder(reinterpret_cast<SHA256_CTX *>(context->state));
}

}  // namespace

void sha256Start(sha256Context *context) { SHA256_Init(new (context->state) SHA256_CTX); }

void sha256Add(sha256Context *context, const unsigned char *data, std::size_t length) {
  SHA256_Update(stateOf(context), data, length);
}

void sha256Finish(sha256Context *context, unsigned char sum[sha256Bytes]) {
  SHA256_Final(sum, stateOf(context));
}
