/*
 * Turns bytes into base64 text and back through 24-bit groups, each holding three bytes or four
 * 6-bit values. Both directions rest on the same alphabet string: the encoder indexes it directly,
 * and the decoder uses a reverse table computed from it at compile time. Nothing is shared between
 * calls but these constants.
 */
#include "mcp/base64.h"

#include <array>
#include <cstdint>

namespace norimo::mcp {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The table is indexed by byte value, so 'A' gives 0 and '/' gives 63. Characters outside the
// alphabet hold -1, because 0 is already a real value.
constexpr std::array<std::int8_t, 256> decoding_table() {
  std::array<std::int8_t, 256> table{};
  for (auto& entry : table) entry = -1;
  for (int i = 0; i < 64; ++i)
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return table;
}

constexpr auto kDecoding = decoding_table();

bool is_space(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

}  // namespace

std::string encode_base64(std::string_view bytes) {
  std::string text;
  // Rounds up to whole groups, which is the exact final length: 4 bytes give (4 + 2) / 3 * 4 = 8
  // characters.
  text.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = (static_cast<unsigned char>(bytes[i]) << 16) |
                                (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                                static_cast<unsigned char>(bytes[i + 2]);
    text += kAlphabet[(group >> 18) & 63];
    text += kAlphabet[(group >> 12) & 63];
    text += kAlphabet[(group >> 6) & 63];
    text += kAlphabet[group & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // One or two bytes remain here, placed at the top of the group with zero bits below. The
    // single byte 0x4D gives the values 19 and 16, hence "TQ==".
    std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    text += kAlphabet[(group >> 18) & 63];
    text += kAlphabet[(group >> 12) & 63];
    text += rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
    text += '=';
  }
  return text;
}

std::variant<std::string, Base64Problem> decode_base64(std::string_view text,
                                                       std::size_t max_bytes) {
  std::string bytes;
  std::uint32_t group = 0;
  int filled = 0;   // sextets in `group`
  int padding = 0;  // '=' seen; only whitespace and more '=' may follow
  for (const char c : text) {
    if (is_space(c)) continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    // The cast keeps bytes from 0x80 up from becoming negative indexes where char is signed.
    const std::int8_t value = kDecoding[static_cast<unsigned char>(c)];
    if (value < 0 || padding > 0) return Base64Problem::Malformed;
    group = (group << 6) | static_cast<std::uint32_t>(value);
    if (++filled == 4) {
      // Tested before the append, so the output does not grow past the cap even by one group.
      if (bytes.size() + 3 > max_bytes) return Base64Problem::TooLarge;
      bytes += static_cast<char>((group >> 16) & 0xFF);
      bytes += static_cast<char>((group >> 8) & 0xFF);
      bytes += static_cast<char>(group & 0xFF);
      group = 0;
      filled = 0;
    }
  }
  // What is left: 2 sextets are one byte, 3 are two; 1 is no byte at all.
  if (filled == 1) return Base64Problem::Malformed;
  // Padding may be absent, but when present it must complete the group: two signs after 2 sextets,
  // one after 3, and none after a full group.
  if (padding > 0 && (filled == 0 || padding != 4 - filled)) return Base64Problem::Malformed;
  if (filled >= 2) {
    const std::size_t extra = static_cast<std::size_t>(filled - 1);
    if (bytes.size() + extra > max_bytes) return Base64Problem::TooLarge;
    // Moves the sextets to where a full group would hold them. Two sextets are 12 bits and shift
    // by 12, which puts their byte at bits 16 to 23.
    group <<= 6 * (4 - filled);
    bytes += static_cast<char>((group >> 16) & 0xFF);
    if (filled == 3) bytes += static_cast<char>((group >> 8) & 0xFF);
  }
  return bytes;
}

}  // namespace norimo::mcp
