// SHA-256 of a byte string as 64 lowercase hexadecimal digits: the digest behind receipt ids,
// duplicate keys and receipt tags. Throws StorageError in the unlikely case that the digest
// cannot be computed. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace norimo {

std::string sha256_hex(std::string_view bytes);

}  // namespace norimo
