// Base64 (RFC 4648, the standard alphabet) for the bytes that travel inside MCP's JSON: photos
// sent by the assistant and images sent back to it.
//
// decode_base64 takes padded or unpadded text and skips ASCII whitespace (line breaks of
// clients that wrap), refuses any other character, misplaced padding or a dangling final
// character, and stops as soon as the decoded bytes would exceed `max_bytes` (so a huge text is
// never decoded whole). Pure functions; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

namespace norimo::mcp {

enum class Base64Problem { Malformed, TooLarge };

std::string encode_base64(std::string_view bytes);

std::variant<std::string, Base64Problem> decode_base64(std::string_view text,
                                                       std::size_t max_bytes);

}  // namespace norimo::mcp
