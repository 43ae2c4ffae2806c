// SHA-256 through its own functions rather than EVP: EVP fetches the digest through OpenSSL's
// provider machinery, which brings the whole default provider into a statically linked
// norimo-mcp and costs its start-up about a hundred page faults. These functions are marked
// deprecated in OpenSSL 3 in favour of EVP, not withdrawn; the digest is the same.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "norimo/platform/sha256.h"

#include <openssl/sha.h>

#include "norimo/platform/sqlite.h"

namespace norimo {

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  const unsigned int length = SHA256_DIGEST_LENGTH;
  SHA256_CTX context;
  if (SHA256_Init(&context) != 1 || SHA256_Update(&context, bytes.data(), bytes.size()) != 1 ||
      SHA256_Final(digest, &context) != 1) {
    throw StorageError(0, "SHA-256 digest failed");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0x0f];
  }
  return hex;
}

}  // namespace norimo
