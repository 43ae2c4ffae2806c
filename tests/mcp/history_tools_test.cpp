// The history tools of norimo-mcp: the compact and full history, revert through the update
// tool's content, restoring from the trash, the origin the assistant's changes record, and the
// read-only listing.
#include "mcp/history_tools.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "mcp/read_only.h"
#include "mcp/tool_table.h"
#include "mcp/tools.h"
#include "support/receipt_fixtures.h"
#include "support/temp_dir.h"

namespace norimo::mcp {
namespace {

using norimo::testing::numbered_receipt;

// Drives the receipt and history tools through JSON-RPC messages, as a client would, on a database
// in a temporary directory.
class HistoryToolsTest : public ::testing::Test {
 protected:
  // Members are initialised in the order they are declared, so dir exists before slot takes a path
  // in it, and the server is destroyed before the slot its tools were given.
  HistoryToolsTest() : slot(dir / "norimo.db"), server("norimo", "0.1.2") {
    add_receipt_tools(server, slot);
    add_history_tools(server, slot);
  }

  // Sends one tools/call request and returns the JSON value the tool answered. A refusal by the
  // tool, such as not_found, also comes back as a value, so tests can read its error code.
  Json call(const std::string& tool, const Json& arguments) {
    const Json reply =
        *server.handle_message({{"jsonrpc", "2.0"},
                                {"id", ++last_id},
                                {"method", "tools/call"},
                                {"params", {{"name", tool}, {"arguments", arguments}}}});
    const Json& result = reply["result"];
    // A missing isError defaults to true and fails here, so the flag must be present and false,
    // even for refusals.
    EXPECT_EQ(result.value("isError", true), false) << reply.dump();
    // A refusal is told first in a line of its own; the JSON text follows.
    const Json& content = result["content"];
    // With two content items, the first starting with the error prefix, the JSON is taken from
    // index 1; otherwise from index 0.
    const bool refused =
        content.size() > 1 && content[0]["text"].get<std::string>().rfind("エラー: ", 0) == 0;
    const Json value = Json::parse(content[refused ? 1 : 0]["text"].get<std::string>());
    if (tool != "get_receipt") {
      EXPECT_EQ(result["structuredContent"], value);
    }
    return value;
  }
  std::string registered(const Json& receipt) {
    // Yields an empty string when the first result carries no id.
    return call("register_receipts", {{"receipts", {receipt}}})["results"][0].value("id", "");
  }

  norimo::testing::TempDir dir;
  StorageSlot slot;
  McpServer server;
  int last_id = 0;
};

TEST_F(HistoryToolsTest, HistoryIsCompactUnlessAskedInFull) {
  const std::string id = registered(numbered_receipt(1));
  call("update_receipt", {{"receipt_id", id}, {"patch", {{"note", "メモ"}}}});

  const Json compact = call("get_receipt_history", {{"receipt_id", id}});
  ASSERT_EQ(compact["history"].size(), 2u) << compact.dump();
  // Entries run from newest to oldest: index 0 is the update, version 2, and index 1 the
  // registration.
  const Json& newest = compact["history"][0];
  EXPECT_EQ(newest["version"], 2);
  EXPECT_EQ(newest["action"], "update");
  EXPECT_EQ(newest["origin"], "mcp");
  EXPECT_TRUE(newest["at"].get<std::string>().ends_with("Z"));
  // Each changed field maps to a pair of old and new value; null means the receipt had no note
  // before.
  EXPECT_EQ(newest["diff"]["note"], Json::array({nullptr, "メモ"}));
  EXPECT_FALSE(newest.contains("receipt"));
  EXPECT_EQ(compact["history"][1]["origin"], "mcp");

  const Json full = call("get_receipt_history", {{"receipt_id", id}, {"full", true}});
  // Only the full form carries the receipt itself, here as it was registered.
  EXPECT_EQ(full["history"][1]["receipt"]["id"], id);
  EXPECT_EQ(call("get_receipt_history", {{"receipt_id", "rcpt_x"}})["error"]["code"], "not_found");
}

TEST_F(HistoryToolsTest, ADeletedReceiptComesBackWithRestoreReceipt) {
  const std::string id = registered(numbered_receipt(1));
  // Taken before the deletion, so the comparison after the restore covers everything get_receipt
  // shows, not just the id.
  const Json before = call("get_receipt", {{"receipt_id", id}});
  EXPECT_EQ(call("delete_receipt", {{"receipt_id", id}})["deleted"], true);
  EXPECT_EQ(call("get_receipt_history", {{"receipt_id", id}})["history"][0]["action"], "delete");

  const Json restored = call("restore_receipt", {{"receipt_id", id}});
  EXPECT_EQ(restored["restored"], true) << restored.dump();
  EXPECT_EQ(call("get_receipt", {{"receipt_id", id}}), before);
  // The receipt is no longer in the trash, so a second restore is refused instead of reported as
  // done again.
  const Json again = call("restore_receipt", {{"receipt_id", id}});
  EXPECT_EQ(again["restored"], false);
  EXPECT_EQ(again["error"]["code"], "not_found");
}

TEST(HistoryToolsListing, ReadOnlyModeListsTheHistoryButNotTheRestore) {
  for (const ToolAccess access : {ToolAccess::All, ToolAccess::ReadOnly}) {
    SCOPED_TRACE(access == ToolAccess::All ? "all" : "read-only");
    McpServer server("norimo", "0.1.2");
    // Listing needs no database, so the table is registered without a storage slot.
    add_tool_table(server, access);
    const Json listed = *server.handle_message(
        {{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/list"}, {"params", Json::object()}});
    std::set<std::string> names;
    for (const Json& tool : listed["result"]["tools"]) names.insert(tool["name"]);
    EXPECT_TRUE(names.contains("get_receipt_history"));
    // The restore changes data, so it may be listed only with full access; the history must appear
    // in both modes.
    EXPECT_EQ(names.contains("restore_receipt"), access == ToolAccess::All);
  }
}

}  // namespace
}  // namespace norimo::mcp
