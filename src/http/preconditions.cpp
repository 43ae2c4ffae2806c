#include "http/preconditions.h"

#include <httplib.h>

#include "http/http_answers.h"
#include "http/request_records.h"
#include "norimo/model/errors.h"

namespace norimo::http {
namespace {

// The characters HTTP allows inside an entity tag's quotes (etagc).
bool is_etag_character(char ch) {
  const auto byte = static_cast<unsigned char>(ch);
  return byte == 0x21 || (byte >= 0x23 && byte != 0x7f);
}

}  // namespace

std::string entity_tag(const std::string& tag) {
  return "\"" + tag + "\"";
}

TagCondition parse_if_match(std::string_view header) {
  TagCondition condition;
  if (trimmed_of_ows(header) == "*") {
    condition.any = true;
    return condition;
  }
  while (!header.empty()) {
    const auto comma = header.find(',');
    const std::string_view entry = trimmed_of_ows(header.substr(0, comma));
    header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
    // Weak tags and anything that is not a quoted opaque tag are left out: they match nothing.
    if (entry.size() < 2 || entry.front() != '"' || entry.back() != '"') continue;
    const std::string_view opaque = entry.substr(1, entry.size() - 2);
    bool valid = true;
    for (const char ch : opaque) valid = valid && is_etag_character(ch);
    if (valid) condition.tags.emplace_back(opaque);
  }
  return condition;
}

std::optional<TagCondition> if_match(const httplib::Request& req) {
  if (!req.has_header("If-Match")) return std::nullopt;
  return parse_if_match(req.get_header_value("If-Match"));
}

// A refused condition becomes 412 with the receipt as it is now, its tag in the ETag header.
void answer_conditional(httplib::Response& res, Json result) {
  if (const auto tag = result.find("etag"); tag != result.end()) {
    res.set_header("ETag", entity_tag(tag->get<std::string>()));
    result.erase(tag);
  }
  const auto error = result.find("error");
  if (error != result.end() && error->value("code", "") == "precondition_failed") {
    Json body = object_with_room(2);
    body["error"] = std::move(*error);
    body["receipt"] = std::move(result["receipt"]);
    answer_json(res, body, 412);
    return;
  }
  answer_json(res, result);
}

}  // namespace norimo::http
