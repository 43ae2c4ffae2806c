// Reading a tool's arguments after the server has checked their types against the input schema
// and filled in the defaults (tool_schema.h): an argument that is declared is always present,
// null meaning "not given". Shared by every tool of norimo-mcp.
//
// Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "norimo/model/models.h"
#include "norimo/model/receipt_tag.h"

namespace norimo::mcp {

// The string argument `name`, or nothing when it is null.
std::optional<std::string> optional_text(const Json& arguments, const char* name);

// The integer argument `name`, or nothing when it is null.
std::optional<std::int64_t> optional_integer(const Json& arguments, const char* name);

// The condition of an expected_etag argument (bare or in quotes), if one was given.
std::optional<TagCondition> expected_tag(const Json& arguments);

}  // namespace norimo::mcp
