// The assistant's side of the receipt tools: date bounds that are refused instead of answering
// nothing, the compact listing, and input schemas that guide without refusing whole batches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mcp/tools.h"
#include "norimo/model/receipt_schema.h"
#include "support/receipt_fixtures.h"
#include "support/temp_dir.h"

namespace norimo::mcp {
namespace {

using norimo::testing::gaizei_drugstore;
using norimo::testing::naizei_supermarket;
using norimo::testing::numbered_receipt;

// Gives each test its own server with the receipt tools, working on a database path inside a
// temporary directory. No test sends initialize, so the server answers as it does to a client that
// has negotiated nothing: argument mistakes come back as JSON-RPC errors.
class QueryToolsTest : public ::testing::Test {
 protected:
  QueryToolsTest() : slot(dir / "norimo.db"), server("norimo", "0.1.2") {
    add_receipt_tools(server, slot);
  }

  // Wraps the method in an envelope with a new id, so the message is a request and not a
  // notification. If the server gives no reply, the result is a JSON null.
  Json rpc(const std::string& method, const Json& params) {
    auto reply = server.handle_message(
        {{"jsonrpc", "2.0"}, {"id", ++last_id}, {"method", method}, {"params", params}});
    return reply.value_or(Json());
  }

  // Returns the whole reply, for tests that expect a refusal and need its error member.
  Json tool_call(const std::string& tool, const Json& arguments) {
    return rpc("tools/call", {{"name", tool}, {"arguments", arguments}});
  }

  // The structured result of a call the server accepted.
  Json call(const std::string& tool, const Json& arguments) {
    // A missing isError counts as true here, so a result has to say false outright to pass.
    const Json reply = tool_call(tool, arguments);
    EXPECT_EQ(reply["result"].value("isError", true), false) << reply.dump();
    return reply["result"]["structuredContent"];
  }

  // Members are built in this order and destroyed in reverse. The slot's path is made from dir, so
  // dir has to come first, and the directory outlives both the slot and the server.
  norimo::testing::TempDir dir;
  StorageSlot slot;
  McpServer server;
  int last_id = 0;
};

TEST_F(QueryToolsTest, DateBoundsAreRefusedBeforeTheQueryUnlessRealDatesOrNoBound) {
  call("register_receipts", {{"receipts", {naizei_supermarket(), gaizei_drugstore()}}});
  // A refused value must be a string, because the expected message below quotes it. 2024-02-30 has
  // the right shape but is no real date, and "good" is a marker that the loop replaces.
  struct Case {
    Json value;
    bool refused;
  };
  // Both receipts are dated 2024-05-01 and 2024-05-03, inside either good bound.
  const std::vector<Case> cases = {
      {"2024/05/01", true}, {"2024-5-1", true}, {"2024-05", true}, {"2024-02-30", true},
      {"先月", true},       {"", false},        {nullptr, false},  {"good", false},
  };
  // The loop variables are std::string and not const char*, so that the labels and messages below
  // can be joined with +.
  for (const std::string tool : {"list_receipts", "summarize"}) {
    for (const std::string parameter : {"date_from", "date_to"}) {
      for (const auto& c : cases) {
        SCOPED_TRACE(tool + " " + parameter + "=" + c.value.dump());
        // Each parameter needs its own good date: 2024-05-01 as the lower bound and 2024-05-31 as
        // the upper one. The first receipt is dated 2024-05-01 itself, so the expected count of 2
        // also shows that date_from is inclusive.
        const Json value = c.value == "good"
                               ? Json(parameter == "date_from" ? "2024-05-01" : "2024-05-31")
                               : c.value;
        const Json reply = tool_call(tool, {{parameter, value}});
        if (!c.refused) {
          ASSERT_TRUE(reply.contains("result")) << reply.dump();
          const Json& answer = reply["result"]["structuredContent"];
          if (tool == "list_receipts") {
            EXPECT_EQ(answer["totalCount"], 2);
          } else {
            EXPECT_EQ(answer["groups"].size(), 2u);
          }
          continue;
        }
        // The refusal is a protocol error with no tool result, which tells a mistaken bound apart
        // from a query that found nothing.
        ASSERT_EQ(reply["error"]["code"], -32602) << reply.dump();
        EXPECT_EQ(reply["error"]["message"],
                  "Invalid params: tool " + tool + ": " + parameter +
                      " は YYYY-MM-DD 形式の日付で指定してください（例: 2024-05-31）: '" +
                      c.value.get<std::string>() + "'");
      }
    }
  }
}

TEST_F(QueryToolsTest, AnArgumentOfTheWrongTypeIsRefusedNamingTheExpectedType) {
  // The text "10" is not converted to a number, although it would read as one.
  const Json reply = tool_call("list_receipts", {{"limit", "10"}});
  EXPECT_EQ(reply["error"]["message"],
            "Invalid params: tool list_receipts: argument 'limit' must be integer or null, not "
            "string");
  // The name lacks only the final s of register_receipts; the answer lists the real names in full.
  EXPECT_EQ(tool_call("register_receipt", Json::object())["error"]["message"],
            "Invalid params: unknown tool register_receipt; the tools are: register_receipts, "
            "list_receipts, get_receipt, delete_receipt, update_receipt, summarize, mark_reviewed");
}

TEST_F(QueryToolsTest, TheCompactListingHasTheSameReceiptsInTheSameOrder) {
  Json receipts = {naizei_supermarket(), gaizei_drugstore()};
  // With the two fixtures this makes six receipts, so the limit of 3 below really cuts the
  // listing.
  for (int n = 1; n <= 4; ++n) receipts.push_back(numbered_receipt(n));
  call("register_receipts", {{"receipts", receipts}});

  // The filters cover no restriction, a page shorter than the matches and a bound on the amount,
  // each asked once in full and once compact.
  for (const Json& filter : {Json::object(), Json{{"limit", 3}}, Json{{"min_amount", 900}}}) {
    SCOPED_TRACE(filter.dump());
    const Json full = call("list_receipts", filter);
    Json compact_arguments = filter;
    compact_arguments["compact"] = true;
    const Json compact = call("list_receipts", compact_arguments);
    EXPECT_EQ(compact["totalCount"], full["totalCount"]);
    EXPECT_EQ(compact["limit"], full["limit"]);
    ASSERT_EQ(compact["receipts"].size(), full["receipts"].size());
    // Pairing the entries by index makes the order count: the same receipts in another order would
    // fail on the ids.
    for (std::size_t i = 0; i < full["receipts"].size(); ++i) {
      const Json& whole = full["receipts"][i];
      const Json& brief = compact["receipts"][i];
      EXPECT_EQ(brief["id"], whole["id"]);
      EXPECT_EQ(brief["total"], whole["total"]);
      EXPECT_EQ(brief["date"], whole["transaction"]["date"]);
      EXPECT_EQ(brief["store"], whole["store"]["name"]);
      EXPECT_EQ(brief["payment"], whole["payment"]["method"]);
      // The compact entry replaces the items by their number, so it is checked against the length
      // of the full list.
      EXPECT_EQ(brief["itemCount"], whole["items"].size());
    }
  }
  // Passing false must give the very answer that leaving the argument out gives.
  EXPECT_EQ(call("list_receipts", {{"compact", false}}), call("list_receipts", Json::object()));
}

TEST_F(QueryToolsTest, InputSchemasSpellOutTheReceiptAndThePatch) {
  const Json tools = rpc("tools/list", Json::object())["result"]["tools"];
  for (const Json& tool : tools) {
    const Json& properties = tool["inputSchema"]["properties"];
    if (tool["name"] == "register_receipts") {
      // The whole receipt schema must be the shared one. For the patch only properties and type
      // are compared, so its other keywords may differ from patch_json_schema.
      EXPECT_EQ(properties["receipts"]["items"], receipt_json_schema());
    } else if (tool["name"] == "update_receipt") {
      EXPECT_EQ(properties["patch"]["properties"], patch_json_schema()["properties"]);
      EXPECT_EQ(properties["patch"]["type"], "object");
    }
  }
}

// The schema guides; each receipt is still judged on its own while the batch goes on.
TEST_F(QueryToolsTest, AReceiptThatMissesTheSchemaIsAnsweredInItsOwnResult) {
  // Two mistakes in one receipt: text where an object belongs, and a key the schema does not know.
  // Both have to be named in the one error.
  Json misfit = naizei_supermarket();
  misfit["payment"] = "現金";
  misfit["extra"] = 1;
  const Json answer = call("register_receipts", {{"receipts", {misfit, gaizei_drugstore()}}});
  EXPECT_EQ(answer["results"][0]["status"], "error");
  EXPECT_NE(answer["results"][0]["error"].get<std::string>().find("payment"), std::string::npos);
  EXPECT_NE(answer["results"][0]["error"].get<std::string>().find("extra"), std::string::npos);
  EXPECT_EQ(answer["results"][1]["status"], "ok");

  // The id comes from the receipt that was stored although its neighbour failed. The unknown field
  // is then reported inside an accepted result, because call expects isError to be false.
  const std::string id = answer["results"][1]["id"];
  const Json refused = call("update_receipt", {{"receipt_id", id}, {"patch", {{"colour", 1}}}});
  EXPECT_EQ(refused["error"]["code"], "unknown_field");
}

}  // namespace
}  // namespace norimo::mcp
