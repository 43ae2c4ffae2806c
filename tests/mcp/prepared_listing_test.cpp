// norimo-mcp answers its first listing with the text the build rendered and makes its tools at
// the first call: every answer must be the one a server holding the whole table from the start
// gives, in both access modes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mcp/server.h"
#include "mcp/tool_table.h"

namespace norimo::mcp {
namespace {

struct Servers {
  explicit Servers(ToolAccess access) {
    add_tool_table(eager, access);
    lazy.add_tools_when_needed([access](McpServer& self) { add_tool_table(self, access); });
    lazy.answer_listing_with(prepared_listing(access));
  }
  McpServer eager{"norimo", "test"};
  McpServer lazy{"norimo", "test"};
};

const std::vector<std::string> kLines = {
    R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})",
    R"({"jsonrpc":"2.0","id":"list-2","method":"tools/list","params":{}})",
    R"({"jsonrpc":"2.0","id":3,"method":"tools/list","params":{"cursor":null}})",
    R"({"jsonrpc":"2.0","id":4,"method":"tools/list","params":{"cursor":"next"}})",
    R"({"jsonrpc":"2.0","method":"tools/list"})",
    R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"get_receipt","arguments":{}}})",
    R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":{"name":"register_receipts","arguments":{}}})",
    R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"no_such_tool"}})",
    // The stateless era: the same listing inside that era's members, and its refusals.
    R"({"jsonrpc":"2.0","id":8,"method":"tools/list","params":{"_meta":{)"
    R"("io.modelcontextprotocol/protocolVersion":"2026-07-28",)"
    R"("io.modelcontextprotocol/clientCapabilities":{}}}})",
    R"({"jsonrpc":"2.0","id":"m9","method":"tools/list","params":{"cursor":null,"_meta":{)"
    R"("io.modelcontextprotocol/clientCapabilities":{"elicitation":{}},)"
    R"("io.modelcontextprotocol/protocolVersion":"2026-07-28"}}})",
    R"({"jsonrpc":"2.0","id":10,"method":"tools/list","params":{"_meta":{)"
    R"("io.modelcontextprotocol/protocolVersion":"2025-11-25"}}})",
    R"({"jsonrpc":"2.0","id":11,"method":"tools/list","params":{"_meta":{)"
    R"("io.modelcontextprotocol/protocolVersion":"1900-01-01"}}})",
    R"({"jsonrpc":"2.0","id":12,"method":"tools/list","params":{"_meta":{)"
    R"("io.modelcontextprotocol/protocolVersion":"2026-07-28"}}})",
    R"({"jsonrpc":"2.0","id":13,"method":"tools/list","params":{"cursor":"c","_meta":{)"
    R"("io.modelcontextprotocol/protocolVersion":"2026-07-28",)"
    R"("io.modelcontextprotocol/clientCapabilities":{}}}})",
    R"({"jsonrpc":"2.0","id":14,"method":"tools/call","params":{"name":"get_receipt",)"
    R"("arguments":{},"_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28",)"
    R"("io.modelcontextprotocol/clientCapabilities":{}}}})",
    R"({"jsonrpc":"2.0","id":15,"method":"server/discover","params":{"_meta":{)"
    R"("io.modelcontextprotocol/protocolVersion":"2026-07-28",)"
    R"("io.modelcontextprotocol/clientCapabilities":{}}}})",
};

TEST(PreparedListingTest, AnswersAsAServerHoldingTheWholeTableFromTheStart) {
  for (const ToolAccess access : {ToolAccess::All, ToolAccess::ReadOnly}) {
    SCOPED_TRACE(access == ToolAccess::All ? "all tools" : "read-only");
    // Every line first as the first message of a fresh server, then all in turn on one.
    for (const std::string& line : kLines) {
      SCOPED_TRACE(line);
      Servers fresh(access);
      EXPECT_EQ(fresh.lazy.handle_line(line), fresh.eager.handle_line(line));
      Servers parsed(access);
      const auto reply = parsed.lazy.handle_message(Json::parse(line));
      EXPECT_EQ(reply ? std::optional(to_line(*reply)) : std::nullopt,
                parsed.eager.handle_line(line));
    }
    Servers one(access);
    for (const std::string& line : kLines) {
      SCOPED_TRACE(line);
      EXPECT_EQ(one.lazy.handle_line(line), one.eager.handle_line(line));
    }
  }
}

// Every client sends the whole listing to the model at the start of each conversation: its size
// is a budget shared by all tools, counted in characters as a client counts them. The texts that
// teach the model to read receipts are part of it (tool_texts_test); what norimo adds is kept
// short to fit.
TEST(PreparedListingTest, TheFullListingStaysUnderItsBudget) {
  constexpr std::size_t kBudget = 30000;
  const std::string_view listing = prepared_listing(ToolAccess::All);
  std::size_t characters = 0;
  for (const char byte : listing) {
    if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80) ++characters;
  }
  EXPECT_LT(characters, kBudget) << "tools/list is " << characters << " characters";
}

// Clients cache the listing and models cache prompts that hold it: every listing names the tools
// in one order, the order of the table (the receipt tools first, as registered), in both eras.
TEST(PreparedListingTest, ListsTheToolsInOneOrderInBothEras) {
  const std::vector<std::string> receipt_tools = {"register_receipts", "list_receipts",
                                                  "get_receipt",       "delete_receipt",
                                                  "update_receipt",    "summarize"};
  Servers servers(ToolAccess::All);
  std::vector<std::vector<std::string>> orders;
  for (McpServer* server : {&servers.lazy, &servers.eager}) {
    for (const std::string& line : {kLines[0], kLines[8], kLines[0], kLines[8]}) {
      const Json reply = Json::parse(server->handle_line(line).value());
      std::vector<std::string> names;
      for (const Json& tool : reply.at("result").at("tools")) names.push_back(tool.at("name"));
      orders.push_back(std::move(names));
    }
  }
  ASSERT_GE(orders[0].size(), receipt_tools.size());
  EXPECT_EQ(std::vector<std::string>(orders[0].begin(), orders[0].begin() + 6), receipt_tools);
  for (const auto& order : orders) EXPECT_EQ(order, orders[0]);
}

TEST(PreparedListingTest, TheReadOnlyListingHoldsOnlyTheToolsThatChangeNothing) {
  const Json all = Json::parse(prepared_listing(ToolAccess::All));
  const Json read_only = Json::parse(prepared_listing(ToolAccess::ReadOnly));
  std::vector<std::string> names;
  for (const Json& tool : read_only.at("tools")) {
    names.push_back(tool.at("name"));
    EXPECT_EQ(tool.at("annotations").at("readOnlyHint"), true) << tool.at("name");
  }
  EXPECT_EQ(names, (std::vector<std::string>{"list_receipts", "get_receipt", "summarize",
                                             "search_items", "monthly_totals", "get_receipt_photo",
                                             "get_receipt_history", "budget_status"}));
  EXPECT_GT(all.at("tools").size(), names.size());
}

}  // namespace
}  // namespace norimo::mcp
