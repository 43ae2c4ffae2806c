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
// is a budget shared by all tools, counted in characters as a client counts them.
TEST(PreparedListingTest, TheFullListingStaysUnderItsBudget) {
  constexpr std::size_t kBudget = 24000;
  const std::string_view listing = prepared_listing(ToolAccess::All);
  std::size_t characters = 0;
  for (const char byte : listing) {
    if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80) ++characters;
  }
  EXPECT_LT(characters, kBudget) << "tools/list is " << characters << " characters";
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
                                             "search_items", "monthly_totals"}));
  EXPECT_GT(all.at("tools").size(), names.size());
}

}  // namespace
}  // namespace norimo::mcp
