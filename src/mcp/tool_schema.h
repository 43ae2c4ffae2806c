// Input schemas of tools, and the check of a call's arguments against them.
//
// `InputSchemaBuilder` writes the JSON Schema of a tool's parameter list: one property per
// parameter in the order added, its JSON type, its default and its description; a parameter
// without a default is required, and an optional one also accepts null (meaning "use the
// default"). Undeclared arguments are refused. A `Date` parameter is a string of the form
// "date" (YYYY-MM-DD); the empty string means no date, like null.
//
// `check_arguments` understands exactly the schema subset that the builder writes (`type` as
// a name or a list of names, `items`, `properties`, `required`, `additionalProperties: false`,
// `format: date`) and answers the first problem as a short sentence naming the argument and the
// expected type, or nothing when the arguments fit. Elements of an array argument are checked
// for their own `type` only: what is inside them belongs to the tool (a batch answers each
// element on its own), so richer element schemas only guide the caller. A date argument that is
// not a real calendar date is refused with the Japanese text of query_dates.h.
// An integer outside the `minimum` / `maximum` that `range` declares is refused as well.
// `apply_defaults` then fills in every parameter that is missing or null.
//
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "norimo/model/models.h"

namespace norimo::mcp {

enum class ParamType { String, Integer, Boolean, Object, ArrayOfObjects, ArrayOfIntegers, Date };

class InputSchemaBuilder {
 public:
  InputSchemaBuilder& required(std::string_view name, ParamType type,
                               std::optional<std::string_view> description = std::nullopt);
  // `default_value` null means "absent unless given".
  InputSchemaBuilder& optional(std::string_view name, ParamType type, Json default_value,
                               std::optional<std::string_view> description = std::nullopt);
  // Bounds (inclusive) of the integer parameter `name`, added before; calls outside are refused.
  InputSchemaBuilder& range(std::string_view name, std::optional<std::int64_t> minimum,
                            std::optional<std::int64_t> maximum);
  // Adds schema keywords (e.g. `items`, `properties`) to the parameter `name`, added before,
  // that show the caller the shape of its value. They guide only: check_arguments checks an
  // element's type and nothing inside it, and leaves the rest to the tool.
  InputSchemaBuilder& guide(std::string_view name, const Json& keywords);
  Json build() const;

 private:
  Json properties_ = Json::object();
  Json required_ = Json::array();
};

std::optional<std::string> check_arguments(const Json& schema, const Json& arguments);

// A copy of `arguments` with every declared default put in place of a missing or null value.
Json apply_defaults(const Json& schema, const Json& arguments);

}  // namespace norimo::mcp
