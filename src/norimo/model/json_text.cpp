/*
 * Renders a JSON value as message text in the style of Python literals. A recursive writer walks
 * the value and appends to one string, handing texts and object keys to the quoting routine and
 * floating-point numbers to the number layout. Quoting decodes UTF-8 one code point at a time and
 * asks a table of printable ranges whether to copy the original bytes or write an escape. Plain
 * notation differs from value notation only for a string at the top level.
 */
#include "norimo/model/json_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <system_error>

namespace norimo {

namespace {

// Both ends belong to the range.
struct CodePointRange {
  char32_t first;
  char32_t last;
};

// The lookup in is_printable is a binary search, so the rows must ascend and must not overlap.
constexpr CodePointRange kPrintableRanges[] = {
#include "norimo/model/unicode_printable_table.inc"
};

// Writes exactly `width` digits, highest first and padded with zeros: 10 at width 2 becomes 0a.
// Digits beyond the width would be dropped, so callers choose a width that holds the value.
void append_hex(std::string& out, std::uint32_t value, int width) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (int shift = (width - 1) * 4; shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 0xF];
}

// Decodes one UTF-8 sequence at `pos`; on success advances `pos` and returns the code point.
// A malformed sequence yields nothing and leaves `pos` alone.
std::optional<char32_t> decode_utf8(std::string_view text, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  int length = 0;
  char32_t code_point = 0;
  // The smallest code point that needs this sequence length; a smaller result is an overlong form
  // and is refused at the end. C1 81 would decode to 0x41, below 0x80.
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, code_point = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code_point = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code_point = lead & 0x07, minimum = 0x10000;
  } else {
    return std::nullopt;
  }
  // Must come before the loop, which reads the continuation bytes without a bounds check of its
  // own.
  if (pos + static_cast<std::size_t>(length) > text.size()) return std::nullopt;
  for (int i = 1; i < length; ++i) {
    const unsigned char next = byte(pos + static_cast<std::size_t>(i));
    if ((next & 0xC0) != 0x80) return std::nullopt;
    code_point = (code_point << 6) | (next & 0x3F);
  }
  if (code_point < minimum || code_point > 0x10FFFF) return std::nullopt;
  pos += static_cast<std::size_t>(length);
  return code_point;
}

void append_utf8(std::string& out, std::string_view text, std::size_t from, std::size_t to) {
  out.append(text.substr(from, to - from));
}

// A string between quotes, escaped the way a Python repr() escapes it.
std::string quoted_text(std::string_view text) {
  const bool has_single = text.find('\'') != std::string_view::npos;
  const bool has_double = text.find('"') != std::string_view::npos;
  // Double quotes are used only when they save escaping: it's becomes "it's", but a text holding
  // both kinds stays in single quotes with its single quotes escaped.
  const char quote = has_single && !has_double ? '"' : '\'';
  std::string out(1, quote);
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Decoding moves `pos` past the sequence, so the start is kept to copy the original bytes of a
    // printable character.
    const std::size_t start = pos;
    const std::optional<char32_t> decoded = decode_utf8(text, pos);
    if (!decoded) {
      // Not reachable from parsed JSON; shown byte by byte so that nothing is lost.
      out += "\\x";
      append_hex(out, static_cast<unsigned char>(text[pos]), 2);
      ++pos;
      continue;
    }
    const char32_t c = *decoded;
    if (c == static_cast<char32_t>(quote) || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (is_printable(c)) {
      append_utf8(out, text, start, pos);
    } else if (c < 0x100) {
      out += "\\x";
      append_hex(out, c, 2);
    } else if (c < 0x10000) {
      out += "\\u";
      append_hex(out, c, 4);
    } else {
      out += "\\U";
      append_hex(out, c, 8);
    }
  }
  out += quote;
  return out;
}

// The shortest text that reads back as `value`, laid out as Python's repr() lays out a float:
// positional from 1e-4 up to below 1e16, with at least one digit after the point; otherwise
// d.ddde+XX with at least two exponent digits.
std::string float_text(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";

  std::array<char, 64> buffer{};
  // Without a precision argument to_chars gives the fewest digits that read back as the same
  // double. The scientific form keeps digits and exponent apart, so both layouts below can be
  // built from them.
  const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                          std::chars_format::scientific);
  if (error != std::errc{}) return "nan";  // cannot happen with 64 bytes
  const std::string_view shortest(buffer.data(), static_cast<std::size_t>(end - buffer.data()));

  std::string out;
  std::size_t pos = 0;
  if (shortest[pos] == '-') {
    out += '-';
    ++pos;
  }
  std::string digits;
  while (pos < shortest.size() && shortest[pos] != 'e') {
    if (shortest[pos] != '.') digits += shortest[pos];
    ++pos;
  }
  int exponent = 0;
  const std::string_view exponent_text = shortest.substr(pos + 1);
  const char* exponent_begin = exponent_text.data();
  // from_chars accepts a leading minus but not a plus.
  if (exponent_text.front() == '+') ++exponent_begin;
  std::from_chars(exponent_begin, exponent_text.data() + exponent_text.size(), exponent);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  // The value is 0.<digits> times ten to the power of `point`.
  const int point = exponent + 1;
  const int count = static_cast<int>(digits.size());
  // 1234.5 arrives as 1.2345e+03: digits 12345, point 4, so the point falls inside the digits.
  // 0.0001 has point -3 and becomes 0. followed by three zeros and 1. 1e16 has point 17 and takes
  // the exponent form.
  if (point > -4 && point <= 16) {
    if (point <= 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-point), '0');
      out += digits;
    } else if (point < count) {
      out += digits.substr(0, static_cast<std::size_t>(point));
      out += '.';
      out += digits.substr(static_cast<std::size_t>(point));
    } else {
      // The whole number needs zeros up to its point: 100 has the digit 1 and point 3, giving
      // 100.0.
      out += digits;
      out.append(static_cast<std::size_t>(point - count), '0');
      out += ".0";
    }
    return out;
  }
  out += digits[0];
  if (count > 1) {
    out += '.';
    out += digits.substr(1);
  }
  out += exponent < 0 ? "e-" : "e+";
  const int magnitude = exponent < 0 ? -exponent : exponent;
  if (magnitude < 10) out += '0';
  out += std::to_string(magnitude);
  return out;
}

// Calls itself for array elements and object members, so a string inside a container is quoted in
// either notation.
void append_value(std::string& out, const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
    case Json::value_t::binary:
      out += "None";
      return;
    case Json::value_t::boolean:
      out += value.get<bool>() ? "True" : "False";
      return;
    case Json::value_t::number_integer:
      out += std::to_string(value.get<std::int64_t>());
      return;
    case Json::value_t::number_unsigned:
      out += std::to_string(value.get<std::uint64_t>());
      return;
    case Json::value_t::number_float:
      out += float_text(value.get<double>());
      return;
    case Json::value_t::string:
      out += quoted_text(value.get_ref<const std::string&>());
      return;
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const Json& element : value) {
        if (!first) out += ", ";
        first = false;
        append_value(out, element);
      }
      out += ']';
      return;
    }
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out += ", ";
        first = false;
        out += quoted_text(key);
        out += ": ";
        append_value(out, member);
      }
      out += '}';
      return;
    }
  }
}

}  // namespace

bool is_printable(char32_t code_point) {
  const auto* const end = std::end(kPrintableRanges);
  // Finds the first range that starts after the code point; only the range just before it can
  // contain the code point.
  const auto* const it =
      std::upper_bound(std::begin(kPrintableRanges), end, code_point,
                       [](char32_t c, const CodePointRange& range) { return c < range.first; });
  // The code point lies below the first range, so there is no preceding range to look at.
  if (it == std::begin(kPrintableRanges)) return false;
  return code_point <= std::prev(it)->last;
}

std::string value_notation(const Json& value) {
  std::string out;
  append_value(out, value);
  return out;
}

// Only a string that is the whole value is shown bare; an array holding the string a still gives
// ['a'].
std::string plain_notation(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  return value_notation(value);
}

}  // namespace norimo
