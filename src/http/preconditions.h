// Conditional requests on one receipt: its entity tag as HTTP writes it, and the If-Match
// header read as a tag condition (norimo/receipt_tag.h).
//
// If-Match is either "*" (any receipt that exists) or a comma-separated list of entity tags.
// Tags are compared strongly, as HTTP asks of If-Match: a weak tag (W/"...") never matches, and
// an entry that is not an entity tag at all matches nothing either, so a malformed header fails
// the condition instead of being taken for "no condition".
//
// answer_conditional answers a flow's result that may carry "etag" (moved into the ETag header)
// or a refused condition (precondition_failed: 412 with {"error", "receipt"}).
// Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "norimo/model/models.h"
#include "norimo/model/receipt_tag.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace norimo::http {

// The ETag header value of a receipt tag: the tag in double quotes.
std::string entity_tag(const std::string& tag);

// The condition of an If-Match header value.
TagCondition parse_if_match(std::string_view header);

// The If-Match condition of a request, if it has one.
std::optional<TagCondition> if_match(const httplib::Request& req);

void answer_conditional(httplib::Response& res, Json result);

}  // namespace norimo::http
