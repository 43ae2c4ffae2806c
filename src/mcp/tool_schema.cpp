/*
 * Writes the JSON Schema of a tool's parameters and holds a call's arguments to it. The builder
 * collects properties and required names until `build` joins them into one closed schema.
 * check_arguments hands each declared argument it finds to check_value, which tests the type
 * first, then array elements, date form and bounds; the first problem ends the walk and becomes
 * the answer. apply_defaults belongs after a successful check, since it tests nothing itself. A
 * new restricting keyword in a schema has no effect on calls until check_value reads it.
 */
#include "mcp/tool_schema.h"

#include <cstdint>
#include <limits>

#include "norimo/model/query_dates.h"

namespace norimo::mcp {
namespace {

// The double braces matter: {{"type", "string"}} is an object with one member, while {"type",
// "string"} alone would be an array of two strings.
Json type_schema(ParamType type) {
  switch (type) {
    case ParamType::String:
      return {{"type", "string"}};
    case ParamType::Integer:
      return {{"type", "integer"}};
    case ParamType::Boolean:
      return {{"type", "boolean"}};
    case ParamType::Object:
      return {{"type", "object"}};
    case ParamType::ArrayOfObjects:
      return {{"type", "array"}, {"items", {{"type", "object"}}}};
    case ParamType::ArrayOfIntegers:
      return {{"type", "array"}, {"items", {{"type", "integer"}}}};
    case ParamType::Date:
      return {{"type", "string"}, {"format", "date"}};
  }
  return Json::object();
}

// The JSON parser keeps non-negative integers as unsigned 64-bit, so 9223372036854775808 (one
// above the int64_t maximum) still counts as an integer there. It is refused here because
// get<std::int64_t> would turn it into a negative number.
bool fits_int64(const Json& value) {
  if (value.is_number_unsigned()) {
    return value.get<std::uint64_t>() <=
           static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  }
  // A float is refused even when it is whole: 3.0 is not stored as an integer.
  return value.is_number_integer();
}

bool has_type(const Json& value, std::string_view type_name) {
  if (type_name == "string") return value.is_string();
  if (type_name == "integer") return fits_int64(value);
  if (type_name == "number") return value.is_number();
  if (type_name == "boolean") return value.is_boolean();
  if (type_name == "object") return value.is_object();
  if (type_name == "array") return value.is_array();
  if (type_name == "null") return value.is_null();
  // An unknown type name fits no value.
  return false;
}

std::string json_type_name(const Json& value) {
  // Without the second name, a too large integer would be refused with "must be integer, not
  // integer".
  if (value.is_number_integer()) return fits_int64(value) ? "integer" : "integer out of range";
  if (value.is_number()) return "number";
  return value.type_name();
}

// "string", or "string or null" for a list of names.
std::string describe_types(const Json& types) {
  if (types.is_string()) return types.get<std::string>();
  std::string text;
  for (const auto& name : types) {
    if (!text.empty()) text += " or ";
    text += name.get<std::string>();
  }
  return text;
}

// An integer outside the parameter's `minimum` / `maximum`, if it declares them.
std::optional<std::string> check_bounds(const Json& value, const Json& schema,
                                        const std::string& where) {
  if (!value.is_number_integer()) return std::nullopt;
  // For an integer parameter check_type has already refused what does not fit, so this conversion
  // keeps the value.
  const auto number = value.get<std::int64_t>();
  const auto minimum = schema.find("minimum");
  if (minimum != schema.end() && number < minimum->get<std::int64_t>()) {
    return where + " must be at least " + minimum->dump() + ", not " + value.dump();
  }
  const auto maximum = schema.find("maximum");
  if (maximum != schema.end() && number > maximum->get<std::int64_t>()) {
    return where + " must be at most " + maximum->dump() + ", not " + value.dump();
  }
  return std::nullopt;
}

bool matches_type(const Json& value, const Json& types) {
  if (types.is_string()) return has_type(value, types.get<std::string>());
  for (const auto& name : types) {
    if (has_type(value, name.get<std::string>())) return true;
  }
  return false;
}

std::optional<std::string> check_type(const Json& value, const Json& schema,
                                      const std::string& where) {
  if (const auto type_it = schema.find("type"); type_it != schema.end()) {
    if (!matches_type(value, *type_it)) {
      return where + " must be " + describe_types(*type_it) + ", not " + json_type_name(value);
    }
  }
  return std::nullopt;
}

std::optional<std::string> check_value(const Json& value, const Json& schema,
                                       const std::string& name) {
  const std::string where = "argument '" + name + "'";
  // The type comes first so that the later steps can rely on it; check_bounds converts the value
  // without a range test of its own.
  if (auto problem = check_type(value, schema, where)) return problem;
  if (value.is_array()) {
    if (const auto items_it = schema.find("items"); items_it != schema.end()) {
      for (std::size_t i = 0; i < value.size(); ++i) {
        // A string as third element of `ids` gives "argument 'ids'[2] must be integer, not
        // string".
        auto problem = check_type(value[i], *items_it, where + "[" + std::to_string(i) + "]");
        if (problem) return problem;
      }
    }
  }
  if (const auto format_it = schema.find("format"); format_it != schema.end()) {
    if (*format_it == "date") return query_date_problem(name, value);
  }
  return check_bounds(value, schema, where);
}

}  // namespace

InputSchemaBuilder& InputSchemaBuilder::required(std::string_view name, ParamType type,
                                                 std::optional<std::string_view> description) {
  Json property = type_schema(type);
  if (description) property["description"] = *description;
  properties_[std::string(name)] = std::move(property);
  required_.push_back(name);
  return *this;
}

InputSchemaBuilder& InputSchemaBuilder::optional(std::string_view name, ParamType type,
                                                 Json default_value,
                                                 std::optional<std::string_view> description) {
  Json property = type_schema(type);
  // The single name becomes a list, "integer" turning into ["integer", "null"], so that
  // matches_type lets an explicit null through; apply_defaults later replaces that null with the
  // default.
  property["type"] = Json::array({property["type"], "null"});
  property["default"] = std::move(default_value);
  if (description) property["description"] = *description;
  properties_[std::string(name)] = std::move(property);
  return *this;
}

InputSchemaBuilder& InputSchemaBuilder::range(std::string_view name,
                                              std::optional<std::int64_t> minimum,
                                              std::optional<std::int64_t> maximum) {
  // `at` throws for a name not added yet, so a misspelt name fails while the schema is being
  // built.
  Json& property = properties_.at(std::string(name));
  if (minimum) property["minimum"] = *minimum;
  if (maximum) property["maximum"] = *maximum;
  return *this;
}

InputSchemaBuilder& InputSchemaBuilder::guide(std::string_view name, const Json& keywords) {
  Json& property = properties_.at(std::string(name));
  for (const auto& [keyword, value] : keywords.items()) {
    // Keeping the builder's `type` preserves the null that an optional parameter accepts. Other
    // keywords replace existing ones: new `items` for an array must name their own `type`, or
    // check_type passes every element.
    if (keyword != "type") property[keyword] = value;
  }
  return *this;
}

Json InputSchemaBuilder::build() const {
  Json schema = {{"type", "object"}, {"properties", properties_}};
  if (!required_.empty()) schema["required"] = required_;
  schema["additionalProperties"] = false;
  return schema;
}

std::optional<std::string> check_arguments(const Json& schema, const Json& arguments) {
  if (!arguments.is_object()) return "arguments must be an object";
  const Json empty = Json::object();
  const auto properties_it = schema.find("properties");
  const Json& properties = properties_it != schema.end() ? *properties_it : empty;

  if (const auto required_it = schema.find("required"); required_it != schema.end()) {
    for (const auto& name : *required_it) {
      // Only presence counts here. A required argument given as null gets past this and is refused
      // by its type, as in "must be string, not null".
      if (!arguments.contains(name.get<std::string>())) {
        return "missing required argument '" + name.get<std::string>() + "'";
      }
    }
  }
  const auto additional_it = schema.find("additionalProperties");
  const bool closed = additional_it != schema.end() && *additional_it == false;
  for (const auto& [name, value] : arguments.items()) {
    const auto property_it = properties.find(name);
    if (property_it == properties.end()) {
      if (closed) return "unexpected argument '" + name + "'";
      // A schema that is not closed lets an undeclared argument through unchecked.
      continue;
    }
    if (auto problem = check_value(value, *property_it, name)) {
      return problem;
    }
  }
  return std::nullopt;
}

Json apply_defaults(const Json& schema, const Json& arguments) {
  Json filled = arguments.is_object() ? arguments : Json::object();
  const auto properties_it = schema.find("properties");
  if (properties_it == schema.end()) return filled;
  for (const auto& [name, property] : properties_it->items()) {
    const auto default_it = property.find("default");
    if (default_it == property.end()) continue;
    const auto value_it = filled.find(name);
    // With a default of 20, both {} and {"limit": null} become {"limit": 20}. A null default is
    // stored as well, so the key exists when a tool reads it with `at`.
    if (value_it == filled.end() || value_it->is_null()) filled[name] = *default_it;
  }
  return filled;
}

}  // namespace norimo::mcp
