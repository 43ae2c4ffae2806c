// SHA-256 through its own functions rather than EVP: EVP fetches the digest through OpenSSL's
// provider machinery, which brings the whole default provider into a statically linked
// norimo-mcp and costs its start-up about a hundred page faults. These functions are marked
// deprecated in OpenSSL 3 in favour of EVP, not withdrawn; the digest is the same.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "norimo/platform/sha256.h"

#include <openssl/sha.h>

#include "norimo/platform/sqlite.h"

namespace norimo {
namespace {

[[noreturn]] void digest_failed() {
  throw StorageError(0, "SHA-256 digest failed");
}

std::string hex_of(const unsigned char (&digest)[SHA256_DIGEST_LENGTH]) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(SHA256_DIGEST_LENGTH * 2);
  for (unsigned char byte : digest) {
    hex += kHex[byte >> 4];
    hex += kHex[byte & 0x0f];
  }
  return hex;
}

}  // namespace

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256_CTX context;
  if (SHA256_Init(&context) != 1 || SHA256_Update(&context, bytes.data(), bytes.size()) != 1 ||
      SHA256_Final(digest, &context) != 1) {
    digest_failed();
  }
  return hex_of(digest);
}

struct Sha256Stream::State {
  SHA256_CTX context;
};

Sha256Stream::Sha256Stream() : state_(new State) {
  if (SHA256_Init(&state_->context) != 1) {
    delete state_;
    digest_failed();
  }
}

Sha256Stream::~Sha256Stream() {
  delete state_;
}

void Sha256Stream::update(std::string_view piece) {
  if (SHA256_Update(&state_->context, piece.data(), piece.size()) != 1) digest_failed();
}

std::string Sha256Stream::hex() {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  if (SHA256_Final(digest, &state_->context) != 1) digest_failed();
  return hex_of(digest);
}

}  // namespace norimo
