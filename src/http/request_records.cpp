/*
 * Turns raw body and parameter text into typed values, or into a Refusal that says which member
 * was at fault. A body first goes through parse_json_object_body, and the check_ functions then
 * take the resulting object, reject undeclared members and read the rest one by one. They stop at
 * the first problem, so the order of the checks decides which refusal a client sees. Nothing here
 * writes a response or keeps state between calls.
 */
#include "http/request_records.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <initializer_list>

#include "norimo/model/query_dates.h"

namespace norimo::http {

namespace {

// Both lambdas take unsigned char because std::isspace and std::tolower are undefined for negative
// values other than EOF, which bytes from 0x80 up would be where char is signed.
std::string lower_trimmed(std::string_view text) {
  const auto is_space = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!text.empty() && is_space(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  while (!text.empty() && is_space(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  std::string lowered(text);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lowered;
}

bool is_json_media_type(std::string_view content_type) {
  // Parameters after the semicolon are cut off first, so "Application/JSON; charset=utf-8"
  // compares as "application/json". Without a semicolon find gives npos and substr keeps the whole
  // text.
  const std::string media = lower_trimmed(content_type.substr(0, content_type.find(';')));
  if (media == "application/json") return true;
  return media.starts_with("application/") && media.ends_with("+json");
}

Refusal invalid(std::string message, std::string member) {
  return Refusal{RefusalKind::InvalidRequest, std::move(message), std::move(member)};
}

std::string in_quotes(std::string_view name) {
  return "'" + std::string(name) + "'";
}

// Refuses the first member of `body` that is not among `declared`.
std::optional<Refusal> undeclared_member(const Json& body,
                                         std::initializer_list<std::string_view> declared) {
  for (const auto& [name, value] : body.items()) {
    if (std::find(declared.begin(), declared.end(), name) == declared.end()) {
      return invalid("member " + in_quotes(name) + " is not allowed here", name);
    }
  }
  return std::nullopt;
}

bool is_integer(const Json& value) {
  return value.is_number_integer() || value.is_number_unsigned();
}

// An optional boolean member: absent gives `fallback`.
Checked<bool> boolean_member(const Json& body, std::string_view name, bool fallback) {
  const auto found = body.find(name);
  // Only a missing member gives the fallback. An explicit null is present but not a boolean, so it
  // is refused.
  if (found == body.end()) return fallback;
  if (!found->is_boolean())
    return invalid(in_quotes(name) + " must be a boolean", std::string(name));
  return found->get<bool>();
}

// An optional array of JSON objects: absent gives an empty array.
Checked<Json> object_array_member(const Json& body, std::string_view name) {
  const auto found = body.find(name);
  if (found == body.end()) return Json::array();
  if (!found->is_array()) return invalid(in_quotes(name) + " must be an array", std::string(name));
  for (std::size_t index = 0; index < found->size(); ++index) {
    if (!(*found)[index].is_object()) {
      // The refusal names the element, counted from zero: for "receipts": [{}, 3] the member is
      // "receipts[1]".
      const std::string member = std::string(name) + "[" + std::to_string(index) + "]";
      return invalid(member + " must be a JSON object", member);
    }
  }
  return *found;
}

// A member that may be a string or null; true when absent or of that type.
bool string_or_null(const Json& body, std::string_view name) {
  const auto found = body.find(name);
  return found == body.end() || found->is_string() || found->is_null();
}

}  // namespace

Checked<Json> parse_json_object_body(std::string_view content_type, std::string_view body) {
  // Emptiness is tested before the media type, so an empty body sent with a wrong Content-Type is
  // answered as a missing object, not as an unsupported type.
  if (body.empty()) return invalid("a JSON object is required as the request body", "body");
  if (!is_json_media_type(content_type)) {
    return Refusal{RefusalKind::UnsupportedMediaType,
                   "the request body must be sent as application/json", "Content-Type"};
  }
  // The false turns off exceptions: a syntax error comes back as a discarded value, which has to
  // be tested before anything else is asked of the result.
  Json parsed = Json::parse(body, nullptr, false);
  if (parsed.is_discarded()) {
    return Refusal{RefusalKind::MalformedBody, "the request body is not valid JSON", "body"};
  }
  if (!parsed.is_object()) return invalid("the request body must be a JSON object", "body");
  return parsed;
}

Checked<std::int64_t> parse_integer_parameter(std::string_view name, std::string_view text) {
  std::int64_t value = 0;
  // The sign is dropped only for the digit test; from_chars below still reads the whole text. The
  // test refuses "", "-", "+5" and " 5" alike.
  const std::string_view digits = text.starts_with('-') ? text.substr(1) : text;
  const bool only_digits = !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) {
    return c >= '0' && c <= '9';
  });
  if (only_digits) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Digits alone do not prove that the value fits: "9223372036854775808" passes the test above,
    // but from_chars reports it out of range, and it falls through to the same refusal as text
    // that is no number.
    if (error == std::errc() && end == text.data() + text.size()) return value;
  }
  return invalid(in_quotes(name) + " must be an integer", std::string(name));
}

Checked<std::int64_t> parse_integer_parameter_within(std::string_view name, std::string_view text,
                                                     std::int64_t minimum,
                                                     std::optional<std::int64_t> maximum) {
  auto parsed = parse_integer_parameter(name, text);
  if (const auto* value = std::get_if<std::int64_t>(&parsed)) {
    // Both bounds are inclusive. With a minimum of 0 and no maximum, "-1" is refused as "must be
    // an integer at least 0". A refusal from the plain parse skips this block and is returned
    // unchanged.
    if (*value < minimum || (maximum && *value > *maximum)) {
      std::string range = "at least " + std::to_string(minimum);
      if (maximum)
        range = "between " + std::to_string(minimum) + " and " + std::to_string(*maximum);
      return invalid(in_quotes(name) + " must be an integer " + range, std::string(name));
    }
  }
  return parsed;
}

Checked<bool> parse_boolean_parameter(std::string_view name, std::string_view text) {
  // Trimming and lowering make " YES " count as true. An empty text matches neither list and is
  // refused.
  const std::string word = lower_trimmed(text);
  if (word == "true" || word == "1" || word == "yes" || word == "on") return true;
  if (word == "false" || word == "0" || word == "no" || word == "off") return false;
  return invalid(in_quotes(name) + " must be a boolean", std::string(name));
}

Checked<std::optional<std::string>> parse_date_parameter(std::string_view name,
                                                         std::string_view text) {
  if (auto problem = query_date_problem(name, Json(std::string(text)))) {
    return invalid(std::move(*problem), std::string(name));
  }
  // The Checked result holds a value here, namely an empty optional, so "no bound" stays distinct
  // from a refusal.
  if (text.empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::string(text));
}

Checked<std::optional<std::int64_t>> parse_amount_parameter(std::string_view name,
                                                            std::string_view text) {
  if (text.empty()) return std::optional<std::int64_t>();
  // The refusal of the integer parse is dropped in favour of the message below, which also quotes
  // the text. Zero and negative amounts are accepted, so "-5" gives -5.
  const auto parsed = parse_integer_parameter(name, text);
  if (const auto* value = std::get_if<std::int64_t>(&parsed)) {
    return std::optional<std::int64_t>(*value);
  }
  return invalid(std::string(name) + " は円単位の整数で指定してください（例: 1000）: '" +
                     std::string(text) + "'",
                 std::string(name));
}

Checked<RegisterReceiptsRequest> check_register_receipts_request(const Json& body) {
  if (auto refusal = undeclared_member(body, {"receipts", "allowWarnings", "separatePurchases"})) {
    return *refusal;
  }
  RegisterReceiptsRequest request;
  auto receipts = object_array_member(body, "receipts");
  if (auto* refusal = std::get_if<Refusal>(&receipts)) return *refusal;
  // The array is moved into the request before the marks are checked, so their check has to take
  // the count from request.receipts; the local variant no longer holds the elements.
  request.receipts = std::move(std::get<Json>(receipts));
  const auto allow = boolean_member(body, "allowWarnings", false);
  if (const auto* refusal = std::get_if<Refusal>(&allow)) return *refusal;
  request.allow_warnings = std::get<bool>(allow);
  const auto found = body.find("separatePurchases");
  auto marks =
      separate_purchase_marks(found == body.end() ? nullptr : &*found, request.receipts.size());
  // The string alternative is the problem text, which is passed on as the refusal's message.
  if (const auto* problem = std::get_if<std::string>(&marks)) {
    return invalid(*problem, "separatePurchases");
  }
  request.separate_purchases = std::move(std::get<PurchaseMarks>(marks));
  return request;
}

Checked<UpdateReceiptRequest> check_update_receipt_request(const Json& body) {
  if (auto refusal = undeclared_member(body, {"patch", "allowWarnings"})) return *refusal;
  UpdateReceiptRequest request;
  // A missing patch leaves the default empty object, while a null patch is refused because it is
  // not an object.
  if (const auto found = body.find("patch"); found != body.end()) {
    if (!found->is_object()) return invalid("'patch' must be a JSON object", "patch");
    request.patch = *found;
  }
  const auto allow = boolean_member(body, "allowWarnings", false);
  if (const auto* refusal = std::get_if<Refusal>(&allow)) return *refusal;
  request.allow_warnings = std::get<bool>(allow);
  return request;
}

Checked<MergeStoreRequest> check_merge_store_request(const Json& body) {
  if (auto refusal = undeclared_member(body, {"into"})) return *refusal;
  const auto found = body.find("into");
  if (found == body.end()) return invalid("'into' is required", "into");
  if (!is_integer(*found)) return invalid("'into' must be an integer", "into");
  // JSON integers above INT64_MAX are held as unsigned, and reading one as int64_t would wrap:
  // 9223372036854775808 would become a negative id. The type is asked first so that a negative
  // number is not read as a huge unsigned one.
  if (found->is_number_unsigned() && found->get<std::uint64_t>() > INT64_MAX) {
    return invalid("'into' is out of range", "into");
  }
  return MergeStoreRequest{found->get<std::int64_t>()};
}

Checked<RevertReceiptRequest> check_revert_receipt_request(const Json& body) {
  if (auto refusal = undeclared_member(body, {"version", "allowWarnings"})) return *refusal;
  const auto found = body.find("version");
  if (found == body.end()) return invalid("'version' is required", "version");
  // is_number_integer is also true for unsigned values. One above INT64_MAX wraps to a negative
  // number when read as int64_t, so the lower bound refuses it too. The type test must come first,
  // since get would throw on a string.
  if (!found->is_number_integer() || found->get<std::int64_t>() < 1) {
    return invalid("'version' must be an integer of at least 1", "version");
  }
  RevertReceiptRequest request;
  request.version = found->get<std::int64_t>();
  // The version was stored once: its warnings were seen or overridden then.
  const auto allow = boolean_member(body, "allowWarnings", true);
  if (const auto* refusal = std::get_if<Refusal>(&allow)) return *refusal;
  request.allow_warnings = std::get<bool>(allow);
  return request;
}

Checked<UpdateStoreRequest> check_update_store_request(const Json& body) {
  if (auto refusal = undeclared_member(
          body, {"name", "address", "phone", "registrationNumber", "registration_number"})) {
    return *refusal;
  }
  // Both spellings are stored under the same key below, so if both were let through, one value
  // would silently overwrite the other.
  if (body.contains("registrationNumber") && body.contains("registration_number")) {
    return invalid("give 'registrationNumber' or 'registration_number', not both",
                   "registration_number");
  }
  UpdateStoreRequest request;
  for (const auto& [name, value] : body.items()) {
    if (!value.is_string() && !value.is_null()) {
      return invalid(in_quotes(name) + " must be a string or null", name);
    }
    // A null is kept as a null entry, so it stays distinct from a member that was not sent. An
    // empty body gives an empty patch.
    request.store_patch[name == "registration_number" ? "registrationNumber" : name] = value;
  }
  return request;
}

Checked<ImportJsonRequest> check_import_json_request(const Json& body) {
  if (auto refusal = undeclared_member(
          body, {"version", "receipts", "exportedAt", "allowWarnings", "separatePurchases"})) {
    return *refusal;
  }
  for (const std::string_view name : {"version", "exportedAt"}) {
    if (!string_or_null(body, name)) {
      return invalid(in_quotes(name) + " must be a string or null", std::string(name));
    }
  }
  auto receipts = object_array_member(body, "receipts");
  if (auto* refusal = std::get_if<Refusal>(&receipts)) return *refusal;

  ImportJsonRequest request;
  // Unlike boolean_member, this treats null like a missing flag and leaves the optional empty, so
  // "not given" stays distinct from false.
  if (const auto flag = body.find("allowWarnings"); flag != body.end() && !flag->is_null()) {
    if (!flag->is_boolean()) {
      return invalid("'allowWarnings' must be a boolean or null", "allowWarnings");
    }
    request.allow_warnings = flag->get<bool>();
  }
  request.envelope = Json::object();
  // The version key is always written, as null when the body has none, whereas exportedAt is left
  // out when missing or null.
  request.envelope["version"] = body.value("version", Json());
  request.envelope["receipts"] = std::move(std::get<Json>(receipts));
  if (const auto stamp = body.find("exportedAt"); stamp != body.end() && !stamp->is_null()) {
    request.envelope["exportedAt"] = *stamp;
  }
  // The optional itself is tested, not the flag inside it, so an explicit false is written to the
  // envelope as well.
  if (request.allow_warnings) request.envelope["allowWarnings"] = *request.allow_warnings;
  // Checked by the import itself, which answers its own refusal for a malformed list.
  if (const auto marks = body.find("separatePurchases"); marks != body.end()) {
    request.envelope["separatePurchases"] = *marks;
  }
  return request;
}

std::optional<std::string> query_text(const httplib::Request& req, const char* name) {
  // An absent parameter must be caught here, because get_param_value gives an empty string for it,
  // just as for "?name=". If a parameter is repeated, the first value is read.
  if (!req.has_param(name)) return std::nullopt;
  return req.get_param_value(name);
}

// The result is a view into the caller's text and is valid only as long as that text is.
std::string_view trimmed_of_ows(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  // For " a b\t" first is 1 and last is 3, so three characters remain, "a b"; inner spaces stay.
  // Text of nothing but spaces and tabs has already returned, so last is always a real position.
  return text.substr(first, last - first + 1);
}

}  // namespace norimo::http
