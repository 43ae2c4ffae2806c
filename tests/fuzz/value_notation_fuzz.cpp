// How messages quote raw JSON values: any JSON value -> value and plain notation. The bytes
// are read as a JSON document when they are one; they are also taken as a string value and as
// an object key as they are, since texts read back from a database file need not be UTF-8.
//
// Properties: nothing throws; the notation is valid UTF-8 and holds no control character
// (C0, DEL, C1) as itself. (The plain notation of a lone string is that string itself by
// design, so it is checked for every other value.)
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "norimo/model/json_text.h"

using norimo::Json;
using norimo::fuzz::require;
using norimo::fuzz::violated;

namespace {

bool has_raw_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
    // U+0080..U+009F are C2 80..C2 9F in UTF-8.
    if (byte == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

void check_notations(const Json& value, std::string_view input) {
  std::vector<std::string> notations;
  try {
    notations.push_back(norimo::value_notation(value));
    if (!value.is_string()) notations.push_back(norimo::plain_notation(value));
  } catch (const std::exception& error) {
    violated(std::string("exception escaped: ") + error.what(), input);
  }
  for (const std::string& text : notations) {
    require(norimo::fuzz::is_valid_utf8(text), "the notation is not valid UTF-8", text);
    require(!has_raw_control_character(text), "the notation holds a control character", text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = norimo::fuzz::as_text(data, size);
  const Json parsed = Json::parse(bytes, nullptr, false);
  if (!parsed.is_discarded()) check_notations(parsed, bytes);
  check_notations(Json(std::string(bytes)), bytes);
  Json object = Json::object();
  object[std::string(bytes)] = Json::array({std::string(bytes), 1});
  check_notations(object, bytes);
  return 0;
}
