// Conditional requests on one receipt: its entity tag as HTTP writes it, and the If-Match
// header read as a tag condition (norimo/receipt_tag.h).
//
// If-Match is either "*" (any receipt that exists) or a comma-separated list of entity tags.
// Tags are compared strongly, as HTTP asks of If-Match: a weak tag (W/"...") never matches, and
// an entry that is not an entity tag at all matches nothing either, so a malformed header fails
// the condition instead of being taken for "no condition".
// Pure; any thread.
#pragma once

#include <string>
#include <string_view>

#include "norimo/model/receipt_tag.h"

namespace norimo::http {

// The ETag header value of a receipt tag: the tag in double quotes.
std::string entity_tag(const std::string& tag);

// The condition of an If-Match header value.
TagCondition parse_if_match(std::string_view header);

}  // namespace norimo::http
