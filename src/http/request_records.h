// The checks the HTTP layer makes before an endpoint runs: JSON bodies (media type, syntax,
// an object), the endpoints' body records (declared members only, member types, the second
// name registration_number, absent versus null), and integer and boolean parameters of paths
// and queries. Receipt and patch payloads inside the records are passed on unexamined.
//
// Each check answers either the checked value or a Refusal naming the offending member.
// Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "http/http_answers.h"
#include "norimo/flows/register.h"
#include "norimo/model/models.h"

namespace httplib {
struct Request;
}

namespace norimo::http {

// A query parameter's text as sent; nothing when the request has no such parameter.
std::optional<std::string> query_text(const httplib::Request& req, const char* name);

// A header value or part of one without HTTP's optional white space (spaces and tabs) around it.
std::string_view trimmed_of_ows(std::string_view text);

template <class T>
using Checked = std::variant<T, Refusal>;

// A request body declared as a JSON object: refused when empty, when the media type is not
// JSON (application/json or application/<anything>+json), when not JSON, or not an object.
Checked<Json> parse_json_object_body(std::string_view content_type, std::string_view body);

// Query and path parameters. Integers: an optional minus sign and decimal digits within 64
// bits. Booleans: true/false, 1/0, yes/no, on/off in any case.
Checked<std::int64_t> parse_integer_parameter(std::string_view name, std::string_view text);
// An integer parameter within [minimum, maximum] (no upper bound when maximum is absent).
Checked<std::int64_t> parse_integer_parameter_within(std::string_view name, std::string_view text,
                                                     std::int64_t minimum,
                                                     std::optional<std::int64_t> maximum);
Checked<bool> parse_boolean_parameter(std::string_view name, std::string_view text);
// A date bound of a query (date_from, date_to): nothing for the empty text (no bound), the text
// when it is a real calendar date written YYYY-MM-DD, else a refusal whose message names the
// parameter, the expected form and the value (query_dates.h).
Checked<std::optional<std::string>> parse_date_parameter(std::string_view name,
                                                         std::string_view text);

// An amount bound of a query (min_total, max_total): nothing for the empty text (no bound), the
// whole yen (an optional minus sign and decimal digits within 64 bits) otherwise, else a refusal
// whose Japanese message names the parameter and the value.
Checked<std::optional<std::int64_t>> parse_amount_parameter(std::string_view name,
                                                            std::string_view text);

struct RegisterReceiptsRequest {
  Json receipts = Json::array();  // every element a JSON object
  bool allow_warnings = false;
  PurchaseMarks separate_purchases;  // from the optional list of indexes
};
struct UpdateReceiptRequest {
  Json patch = Json::object();
  bool allow_warnings = false;
};
struct RevertReceiptRequest {
  std::int64_t version = 1;  // at least 1
  bool allow_warnings = true;
};
struct MergeStoreRequest {
  std::int64_t into = 0;
};
struct UpdateStoreRequest {
  Json store_patch = Json::object();  // exactly the members present, under their first names
};
struct ImportJsonRequest {
  Json envelope;  // version, receipts[, exportedAt][, allowWarnings][, separatePurchases]
  std::optional<bool> allow_warnings;  // the body's flag when given and not null
};

Checked<RegisterReceiptsRequest> check_register_receipts_request(const Json& body);
Checked<UpdateReceiptRequest> check_update_receipt_request(const Json& body);
Checked<MergeStoreRequest> check_merge_store_request(const Json& body);
Checked<RevertReceiptRequest> check_revert_receipt_request(const Json& body);
Checked<UpdateStoreRequest> check_update_store_request(const Json& body);
Checked<ImportJsonRequest> check_import_json_request(const Json& body);

}  // namespace norimo::http
