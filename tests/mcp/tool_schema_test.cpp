#include "mcp/tool_schema.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace norimo::mcp {
namespace {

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

TEST(InputSchemaBuilderTest, NoRequiredListWithoutRequiredParameters) {
  const Json schema = InputSchemaBuilder().optional("limit", ParamType::Integer, 50).build();
  EXPECT_FALSE(schema.contains("required"));
}

TEST(CheckArgumentsTest, AcceptsWhatFitsAndNamesTheFirstProblem) {
  struct Case {
    const char* name;
    const char* arguments;
    std::optional<std::string> problem;
  };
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

TEST(CheckArgumentsTest, LargestSignedIntegerFits) {
  const Json schema = InputSchemaBuilder().optional("limit", ParamType::Integer, 50).build();
  EXPECT_EQ(check_arguments(schema, Json::parse(R"({"limit":9223372036854775807})")), std::nullopt);
  EXPECT_EQ(check_arguments(schema, Json::parse(R"({"limit":-9223372036854775808})")),
            std::nullopt);
}

TEST(ApplyDefaultsTest, FillsMissingAndNullOptionalParameters) {
  const Json filled =
      apply_defaults(sample_schema(), Json::parse(R"({"receipt_id":"r","limit":null})"));
  EXPECT_EQ(filled, Json::parse(R"({"receipt_id":"r","limit":50,"allow_warnings":false,
                                    "date_from":null,"patch":null})"));
  const Json kept = apply_defaults(sample_schema(), Json::parse(R"({"limit":3})"));
  EXPECT_EQ(kept["limit"], 3);
}

}  // namespace
}  // namespace norimo::mcp
