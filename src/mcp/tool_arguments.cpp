/*
 * Turns the checked arguments of a call into optional C++ values, so that a tool tests for a value
 * instead of for null.
 */
#include "mcp/tool_arguments.h"

namespace norimo::mcp {

std::optional<std::string> optional_text(const Json& arguments, const char* name) {
  // Throws when `name` is absent, so this relies on apply_defaults having put in declared
  // defaults, null included.
  const auto& value = arguments.at(name);
  if (value.is_null()) return std::nullopt;
  return value.get<std::string>();
}

std::optional<std::int64_t> optional_integer(const Json& arguments, const char* name) {
  const auto& value = arguments.at(name);
  if (value.is_null()) return std::nullopt;
  return value.get<std::int64_t>();
}

std::optional<TagCondition> expected_tag(const Json& arguments) {
  const auto text = optional_text(arguments, "expected_etag");
  if (!text) return std::nullopt;
  return TagCondition{.any = false, .tags = {bare_tag(*text)}};
}

}  // namespace norimo::mcp
