// What the HTTP API checks before an endpoint runs: fuzzed bytes as a JSON body (with the
// first line as its media type, and as application/json), the body records of every endpoint
// that takes one, and the integer and boolean query and path parameters.
//
// Properties: no exception escapes a check; a refusal is a 4xx envelope
// {"error": {"code", "message"[, "member"]}} whose JSON text is valid UTF-8; an accepted record
// holds what its declaration promises.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <variant>

#include "fuzz_support.h"
#include "http/http_answers.h"
#include "http/request_records.h"

using norimo::Json;
using norimo::fuzz::require;
using norimo::fuzz::violated;
namespace http = norimo::http;

namespace {

std::string_view input_text;

template <class T>
const T* accepted(const http::Checked<T>& checked) {
  if (const auto* refusal = std::get_if<http::Refusal>(&checked)) {
    const int status = http::refusal_status(refusal->kind);
    require(status >= 400 && status < 500, "a refusal of a request is not a 4xx answer",
            input_text);
    const Json body = http::refusal_body(*refusal);
    const std::string text = http::json_text(body);
    require(norimo::fuzz::is_valid_utf8(text), "a refusal is not valid UTF-8", text);
    const Json error = body.value("error", Json());
    require(error.is_object() && error.value("code", Json()).is_string() &&
                error.value("message", Json()).is_string() &&
                (!error.contains("member") || error["member"].is_string()),
            "a refusal is not an error envelope", text);
    return nullptr;
  }
  return &std::get<T>(checked);
}

void check_records(const Json& body) {
  const auto receipts = http::check_register_receipts_request(body);
  if (const auto* request = accepted(receipts)) {
    require(request->receipts.is_array(), "accepted receipts are not a list", input_text);
    for (const Json& receipt : request->receipts) {
      require(receipt.is_object(), "an accepted receipt is not an object", input_text);
    }
  }
  const auto update = http::check_update_receipt_request(body);
  if (const auto* request = accepted(update)) {
    require(request->patch.is_object(), "an accepted patch is not an object", input_text);
  }
  (void)accepted(http::check_merge_store_request(body));
  const auto store = http::check_update_store_request(body);
  if (const auto* request = accepted(store)) {
    require(request->store_patch.is_object(), "an accepted store patch is not an object",
            input_text);
  }
  const auto import = http::check_import_json_request(body);
  if (const auto* request = accepted(import)) {
    require(request->envelope.is_object(), "an accepted import is not an object", input_text);
  }
}

void check_body(std::string_view content_type, std::string_view body) {
  const auto checked = http::parse_json_object_body(content_type, body);
  if (const Json* object = accepted(checked)) {
    require(object->is_object(), "an accepted body is not an object", input_text);
    check_records(*object);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  input_text = norimo::fuzz::as_text(data, size);
  try {
    const std::size_t line_end = input_text.find('\n');
    if (line_end != std::string_view::npos) {
      check_body(input_text.substr(0, line_end), input_text.substr(line_end + 1));
    }
    check_body("application/json", input_text);
    (void)accepted(http::parse_integer_parameter("limit", input_text));
    (void)accepted(http::parse_boolean_parameter("allowWarnings", input_text));
  } catch (const std::exception& error) {
    violated(std::string("exception escaped a request check: ") + error.what(), input_text);
  }
  return 0;
}
