/*
 * Pins down how tool parameters are declared, checked and completed. InputSchemaBuilder turns a
 * chain of required and optional calls into a JSON schema, check_arguments returns the problem it
 * finds in a call's arguments or nullopt, and apply_defaults returns the arguments with optional
 * gaps filled. The tests compare whole schemas and whole messages, so a change of wording or of
 * one key shows up here. Most of the larger tests share one sample schema, while those about a
 * single rule build a small one of their own.
 */
#include "mcp/tool_schema.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace norimo::mcp {
namespace {

// Mixes two required and four optional parameters, with and without a description. The third
// argument of optional is its default and may be nullptr. Three tests spell out results that
// follow from this list, so a parameter added here changes their expected JSON too.
Json sample_schema() {
  return InputSchemaBuilder()
      .required("receipts", ParamType::ArrayOfObjects, "the receipts")
      .required("receipt_id", ParamType::String)
      .optional("allow_warnings", ParamType::Boolean, false, "force")
      .optional("date_from", ParamType::String, nullptr, "YYYY-MM-DD")
      .optional("limit", ParamType::Integer, 50)
      .optional("patch", ParamType::Object, nullptr)
      .build();
}

// An optional parameter shows as a type paired with "null" plus a "default" key, even when that
// default is null. A required one has a plain type and no default. The "description" key appears
// only where a text was given.
TEST(InputSchemaBuilderTest, OnePropertyPerParameterInOrder) {
  EXPECT_EQ(sample_schema(), Json::parse(R"({
    "type": "object",
    "properties": {
      "receipts": {"type": "array", "items": {"type": "object"}, "description": "the receipts"},
      "receipt_id": {"type": "string"},
      "allow_warnings": {"type": ["boolean", "null"], "default": false, "description": "force"},
      "date_from": {"type": ["string", "null"], "default": null, "description": "YYYY-MM-DD"},
      "limit": {"type": ["integer", "null"], "default": 50},
      "patch": {"type": ["object", "null"], "default": null}
    },
    "required": ["receipts", "receipt_id"],
    "additionalProperties": false
  })"));
}

// The key must be absent altogether; an empty array would fail here.
TEST(InputSchemaBuilderTest, NoRequiredListWithoutRequiredParameters) {
  const Json schema = InputSchemaBuilder().optional("limit", ParamType::Integer, 50).build();
  EXPECT_FALSE(schema.contains("required"));
}

TEST(CheckArgumentsTest, AcceptsWhatFitsAndNamesTheFirstProblem) {
  struct Case {
    const char* name;
    const char* arguments;
    // nullopt means the arguments are accepted; otherwise the whole message must match.
    std::optional<std::string> problem;
  };
  // Each refused row holds a single problem. 9223372036854775808 is 2^63, one more than a signed
  // 64-bit integer can hold, so it is an integer by form yet refused. Element positions count from
  // 0, so "text" after {} is reported as [1].
  const std::vector<Case> cases = {
      {"required only", R"({"receipts":[],"receipt_id":"r"})", std::nullopt},
      {"every parameter",
       R"({"receipts":[{}],"receipt_id":"r","allow_warnings":true,"date_from":"2024-01-01",
           "limit":-1,"patch":{"a":1}})",
       std::nullopt},
      {"null for optional parameters",
       R"({"receipts":[],"receipt_id":"r","allow_warnings":null,"date_from":null,"limit":null,
           "patch":null})",
       std::nullopt},
      {"not an object", R"([1])", "arguments must be an object"},
      {"missing required", R"({"receipts":[]})", "missing required argument 'receipt_id'"},
      {"null for a required parameter", R"({"receipts":[],"receipt_id":null})",
       "argument 'receipt_id' must be string, not null"},
      {"undeclared argument", R"({"receipts":[],"receipt_id":"r","extra":1})",
       "unexpected argument 'extra'"},
      {"boolean as text", R"({"receipts":[],"receipt_id":"r","allow_warnings":"true"})",
       "argument 'allow_warnings' must be boolean or null, not string"},
      {"integer as text", R"({"receipts":[],"receipt_id":"r","limit":"5"})",
       "argument 'limit' must be integer or null, not string"},
      {"fraction for integer", R"({"receipts":[],"receipt_id":"r","limit":5.5})",
       "argument 'limit' must be integer or null, not number"},
      {"integer beyond 64 bits", R"({"receipts":[],"receipt_id":"r","limit":9223372036854775808})",
       "argument 'limit' must be integer or null, not integer out of range"},
      {"array element not an object", R"({"receipts":[{},"text"],"receipt_id":"r"})",
       "argument 'receipts'[1] must be object, not string"},
      {"object instead of array", R"({"receipts":{},"receipt_id":"r"})",
       "argument 'receipts' must be array, not object"},
      {"array instead of object", R"({"receipts":[],"receipt_id":"r","patch":[]})",
       "argument 'patch' must be object or null, not array"},
  };
  const Json schema = sample_schema();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check_arguments(schema, Json::parse(c.arguments)), c.problem);
  }
}

// The two ends of the signed 64-bit range, 2^63 - 1 and -2^63, must pass; the table above refuses
// the next value up.
TEST(CheckArgumentsTest, LargestSignedIntegerFits) {
  const Json schema = InputSchemaBuilder().optional("limit", ParamType::Integer, 50).build();
  EXPECT_EQ(check_arguments(schema, Json::parse(R"({"limit":9223372036854775807})")), std::nullopt);
  EXPECT_EQ(check_arguments(schema, Json::parse(R"({"limit":-9223372036854775808})")),
            std::nullopt);
}

TEST(CheckArgumentsTest, DateParametersTakeRealDatesOrNoDate) {
  const Json schema = InputSchemaBuilder().optional("date_to", ParamType::Date, nullptr).build();
  EXPECT_EQ(schema["properties"]["date_to"],
            Json::parse(R"({"type":["string","null"],"format":"date","default":null})"));
  struct Case {
    Json value;
    std::optional<std::string> problem;
  };
  // The fixed part of the refusal; each row appends the rejected value in single quotes.
  const std::string form = "date_to は YYYY-MM-DD 形式の日付で指定してください（例: 2024-05-31）: ";
  // The empty string and null both count as no date. 2024-02-30 has the right form but names a day
  // February lacks, so a check of the form alone would not do. The number 20240531 fails on its
  // type and gets the general message instead of the date one.
  const std::vector<Case> cases = {
      {"2024-05-31", std::nullopt},
      {"", std::nullopt},
      {nullptr, std::nullopt},
      {"2024/05/01", form + "'2024/05/01'"},
      {"2024-5-1", form + "'2024-5-1'"},
      {"2024-05", form + "'2024-05'"},
      {"2024-02-30", form + "'2024-02-30'"},
      {"先月", form + "'先月'"},
      {20240531, "argument 'date_to' must be string or null, not integer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.dump());
    EXPECT_EQ(check_arguments(schema, Json{{"date_to", c.value}}), c.problem);
  }
}

// What lies inside an element belongs to the tool, which answers each element on its own; a
// richer element schema guides the caller without refusing the whole call.
TEST(CheckArgumentsTest, ElementsAreCheckedForTheirOwnTypeOnly) {
  Json schema = InputSchemaBuilder().required("receipts", ParamType::ArrayOfObjects).build();
  // Replaces the plain object element with a stricter one. The first call below breaks it in every
  // way it can: "total" is text, "items" is an object, "y" is undeclared and the second element
  // has no "total".
  schema["properties"]["receipts"]["items"] = Json::parse(R"({
    "type": "object", "additionalProperties": false, "required": ["total"],
    "properties": {"total": {"type": "integer"}, "items": {"type": "array"}}})");
  EXPECT_EQ(
      check_arguments(schema, Json::parse(R"({"receipts":[{"total":"x","items":{},"y":1},{}]})")),
      std::nullopt);
  // An element's own type is still enforced, so the array at position 1 is refused.
  EXPECT_EQ(check_arguments(schema, Json::parse(R"({"receipts":[{},[]]})")),
            "argument 'receipts'[1] must be object, not array");
}

TEST(ApplyDefaultsTest, FillsMissingAndNullOptionalParameters) {
  const Json filled =
      apply_defaults(sample_schema(), Json::parse(R"({"receipt_id":"r","limit":null})"));
  // The required "receipts" is missing from the input and stays missing, without an error: finding
  // that is the job of check_arguments. Defaults of null are written out as explicit nulls.
  EXPECT_EQ(filled, Json::parse(R"({"receipt_id":"r","limit":50,"allow_warnings":false,
                                    "date_from":null,"patch":null})"));
  // A value the caller gave wins over the default of 50.
  const Json kept = apply_defaults(sample_schema(), Json::parse(R"({"limit":3})"));
  EXPECT_EQ(kept["limit"], 3);
}

}  // namespace
}  // namespace norimo::mcp
