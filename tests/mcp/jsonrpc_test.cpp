/*
 * Pins down how parsed JSON-RPC messages are sorted and how replies to them are built. classify()
 * takes parsed Json, not text, and returns a variant, so each check first asks which alternative
 * it holds. Malformed envelopes come back as RpcInvalid values with a reason and, where usable,
 * the id to answer with. The reply builders are checked for their exact members, because an absent
 * id or data has to be left out and not written as null.
 */
#include "mcp/jsonrpc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norimo::mcp {
namespace {

TEST(ClassifyTest, RequestsNotificationsAndPeerResponses) {
  const auto request =
      classify(Json::parse(R"({"jsonrpc":"2.0","id":7,"method":"ping","params":{"a":1}})"));
  // ASSERT, not EXPECT: std::get on the wrong alternative throws, so the test has to stop here
  // first.
  ASSERT_TRUE(std::holds_alternative<RpcRequest>(request));
  EXPECT_EQ(std::get<RpcRequest>(request).id, 7);
  EXPECT_EQ(std::get<RpcRequest>(request).method, "ping");
  EXPECT_EQ(std::get<RpcRequest>(request).params, Json({{"a", 1}}));

  const auto string_id = classify(Json::parse(R"({"jsonrpc":"2.0","id":"x","method":"m"})"));
  ASSERT_TRUE(std::holds_alternative<RpcRequest>(string_id));
  EXPECT_EQ(std::get<RpcRequest>(string_id).id, "x");
  // Omitted params arrive as a null Json, not as an empty object.
  EXPECT_TRUE(std::get<RpcRequest>(string_id).params.is_null());

  // The missing id is what makes this a notification; the same message with an id would be a
  // request.
  const auto notification =
      classify(Json::parse(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"));
  ASSERT_TRUE(std::holds_alternative<RpcNotification>(notification));
  EXPECT_EQ(std::get<RpcNotification>(notification).method, "notifications/initialized");

  // Without a method, a result or an error marks the peer's answer. An id alone is not enough: the
  // "no method" case below is invalid.
  EXPECT_TRUE(std::holds_alternative<RpcPeerResponse>(
      classify(Json::parse(R"({"jsonrpc":"2.0","id":1,"result":{}})"))));
  EXPECT_TRUE(std::holds_alternative<RpcPeerResponse>(
      classify(Json::parse(R"({"jsonrpc":"2.0","id":1,"error":{"code":1,"message":"m"}})"))));
}

TEST(ClassifyTest, InvalidEnvelopesKeepTheIdOnlyWhenItIsValid) {
  struct Case {
    const char* name;
    const char* message;
    bool keeps_id;
  };
  // The id 1 survives a bad version, method or params, so the error can still be matched to its
  // request. Null, 1.5 and true are no ids and are dropped. The batch loses its id too, since the
  // array itself has none; only its element does.
  const std::vector<Case> cases = {
      {"batch", R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", false},
      {"not an object", R"("ping")", false},
      {"missing version", R"({"id":1,"method":"ping"})", true},
      {"wrong version", R"({"jsonrpc":"1.0","id":1,"method":"ping"})", true},
      {"null id", R"({"jsonrpc":"2.0","id":null,"method":"ping"})", false},
      {"fractional id", R"({"jsonrpc":"2.0","id":1.5,"method":"ping"})", false},
      {"boolean id", R"({"jsonrpc":"2.0","id":true,"method":"ping"})", false},
      {"no method", R"({"jsonrpc":"2.0","id":1})", true},
      {"method not text", R"({"jsonrpc":"2.0","id":1,"method":5})", true},
      {"params not object", R"({"jsonrpc":"2.0","id":1,"method":"ping","params":[1]})", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto classified = classify(Json::parse(c.message));
    ASSERT_TRUE(std::holds_alternative<RpcInvalid>(classified));
    const auto& invalid = std::get<RpcInvalid>(classified);
    EXPECT_EQ(invalid.id.has_value(), c.keeps_id);
    EXPECT_FALSE(invalid.reason.empty());
  }
}

TEST(ErrorResponseTest, EveryCodeHasItsStandardTextAndNoNullMembers) {
  struct Case {
    RpcError code;
    int number;
    const char* text;
  };
  const std::vector<Case> cases = {
      {RpcError::ParseError, -32700, "Parse error"},
      {RpcError::InvalidRequest, -32600, "Invalid Request"},
      {RpcError::MethodNotFound, -32601, "Method not found"},
      {RpcError::InvalidParams, -32602, "Invalid params"},
      {RpcError::InternalError, -32603, "Internal error"},
      {RpcError::UnsupportedProtocolVersion, -32022, "Unsupported protocol version"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A detail is joined to the standard text with a colon: ParseError gives "Parse error:
    // detail". Without one, as below, the text stands alone.
    const Json with_id = error_response(Json(3), c.code, "detail");
    EXPECT_EQ(with_id, Json::parse(std::string(R"({"jsonrpc":"2.0","id":3,"error":{"code":)") +
                                   std::to_string(c.number) + R"(,"message":")" + c.text +
                                   R"(: detail"}})"));
    // The official SDK refuses "id": null, so an unknown id is left out altogether.
    const Json without_id = error_response(std::nullopt, c.code);
    EXPECT_FALSE(without_id.contains("id"));
    EXPECT_FALSE(without_id.contains("result"));
    EXPECT_EQ(without_id["error"]["message"], c.text);
  }
}

TEST(ErrorResponseTest, DataIsAddedOnlyWhenGiven) {
  const Json with_data = error_response(Json(1), RpcError::UnsupportedProtocolVersion, {},
                                        Json{{"supported", {"2026-07-28"}}, {"requested", "x"}});
  // Comparing the dumped text also fixes the member order and the compact form. The empty detail
  // adds no colon.
  EXPECT_EQ(with_data.dump(), R"({"jsonrpc":"2.0","id":1,"error":{"code":-32022,)"
                              R"("message":"Unsupported protocol version",)"
                              R"("data":{"supported":["2026-07-28"],"requested":"x"}}})");
  EXPECT_FALSE(error_response(Json(1), RpcError::InvalidParams)["error"].contains("data"));
}

TEST(ResultResponseTest, CarriesTheIdAndTheResult) {
  // A string id comes back as a string, and an empty result is still written as {}.
  EXPECT_EQ(result_response(Json("a"), Json::object()).dump(),
            R"({"jsonrpc":"2.0","id":"a","result":{}})");
}

}  // namespace
}  // namespace norimo::mcp
