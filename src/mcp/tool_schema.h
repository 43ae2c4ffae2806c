// Input schemas of tools, and the check of a call's arguments against them.
//
// `InputSchemaBuilder` writes the JSON Schema of a tool's parameter list: one property per
// parameter in the order added, its JSON type, its default and its description; a parameter
// without a default is required, and an optional one also accepts null (meaning "use the
// default"). Undeclared arguments are refused.
//
// `check_arguments` understands exactly the schema subset that the builder writes (`type` as
// a name or a list of names, `items`, `properties`, `required`, `additionalProperties: false`)
// and answers the first problem as a short English sentence, or nothing when the arguments
// fit. `apply_defaults` then fills in every parameter that is missing or null.
//
// Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "norimo/models.h"

namespace norimo::mcp {

enum class ParamType { String, Integer, Boolean, Object, ArrayOfObjects };

class InputSchemaBuilder {
 public:
  InputSchemaBuilder& required(std::string_view name, ParamType type,
                               std::optional<std::string_view> description = std::nullopt);
  // `default_value` null means "absent unless given".
  InputSchemaBuilder& optional(std::string_view name, ParamType type, Json default_value,
                               std::optional<std::string_view> description = std::nullopt);
  Json build() const;

 private:
  Json properties_ = Json::object();
  Json required_ = Json::array();
};

std::optional<std::string> check_arguments(const Json& schema, const Json& arguments);

// A copy of `arguments` with every declared default put in place of a missing or null value.
Json apply_defaults(const Json& schema, const Json& arguments);

}  // namespace norimo::mcp
