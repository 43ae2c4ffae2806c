// SHA-256 of a byte string as 64 lowercase hexadecimal digits: the digest behind receipt ids,
// duplicate keys and receipt tags, and the digest of files too large to hold in memory (the
// pieces handed to Sha256Stream in turn). Throws StorageError in the unlikely case that the
// digest cannot be computed. Pure; any thread (a Sha256Stream belongs to one thread at a time).
#pragma once

#include <string>
#include <string_view>

namespace norimo {

std::string sha256_hex(std::string_view bytes);

// The digest of bytes that arrive in pieces: update() with each piece in order, then hex().
class Sha256Stream {
 public:
  Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;
  ~Sha256Stream();

  void update(std::string_view piece);
  // The digest of everything given so far; the stream is spent afterwards.
  std::string hex();

 private:
  struct State;
  State* state_;
};

}  // namespace norimo
