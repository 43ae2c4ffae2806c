#include "mcp/tools.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "mcp/read_only.h"
#include "norimo/flows/export_import.h"
#include "support/receipt_fixtures.h"
#include "support/temp_dir.h"

namespace norimo::mcp {
namespace {

using norimo::testing::gaizei_drugstore;
using norimo::testing::naizei_supermarket;
using norimo::testing::naizei_with_sum_warning;
using norimo::testing::numbered_receipt;
using norimo::testing::vending_machine_drink;

class ToolsTest : public ::testing::Test {
 protected:
  // The database path is relative to the test's temporary directory.
  explicit ToolsTest(const char* db_path = "home/.norimo/norimo.db")
      : db_path_(dir / db_path), slot(db_path_), server("norimo", "0.1.2") {
    add_receipt_tools(server, slot);
  }

  Json rpc(const std::string& method, const Json& params) {
    auto reply = server.handle_message(
        {{"jsonrpc", "2.0"}, {"id", ++last_id}, {"method", method}, {"params", params}});
    EXPECT_TRUE(reply.has_value());
    return reply.value_or(Json());
  }

  // The whole MCP tool result of a call that the server accepted.
  Json call_result(const std::string& tool, const Json& arguments) {
    const Json reply = rpc("tools/call", {{"name", tool}, {"arguments", arguments}});
    EXPECT_TRUE(reply.contains("result")) << reply.dump();
    return reply.value("result", Json::object());
  }

  // The tool's JSON result, read back from the text content; checks that structuredContent
  // carries the same value.
  Json call(const std::string& tool, const Json& arguments = Json::object()) {
    const Json result = call_result(tool, arguments);
    EXPECT_EQ(result.value("isError", true), false) << result.dump();
    // A refusal (or a receipt in the trash) is told in a sentence first; the JSON text follows.
    Json value = Json::value_t::discarded;
    for (const Json& block : result["content"]) {
      value = Json::parse(block["text"].get<std::string>(), nullptr, false);
      if (!value.is_discarded()) break;
    }
    EXPECT_FALSE(value.is_discarded()) << result.dump();
    const Json& structured = result["structuredContent"];
    if (tool == "get_receipt") {
      EXPECT_EQ(structured["receipt"], value);
    } else if (tool == "summarize" && value.is_array()) {
      // By category the reconciliation stands beside the groups (SummarizeByCategory...).
      EXPECT_EQ(structured["groups"], value);
    } else {
      EXPECT_EQ(structured, value);
    }
    return value;
  }

  std::string register_one_receipt(const Json& receipt) {
    const Json envelope = call("register_receipts", {{"receipts", Json::array({receipt})}});
    EXPECT_EQ(envelope["results"][0]["status"], "ok") << envelope.dump();
    return envelope["results"][0].value("id", "");
  }

  norimo::testing::TempDir dir;
  std::filesystem::path db_path_;
  StorageSlot slot;
  McpServer server;
  int last_id = 0;
};

TEST_F(ToolsTest, TheReceiptToolsInOrderWithTitlesSchemasAndHints) {
  const Json tools = rpc("tools/list", Json::object())["result"]["tools"];
  std::vector<std::string> names;
  for (const auto& tool : tools) {
    names.push_back(tool["name"]);
    SCOPED_TRACE(tool["name"].get<std::string>());
    EXPECT_FALSE(tool["title"].get<std::string>().empty());
    EXPECT_FALSE(tool["description"].get<std::string>().empty());
    EXPECT_EQ(tool["inputSchema"]["type"], "object");
    EXPECT_EQ(tool["inputSchema"]["additionalProperties"], false);
    EXPECT_EQ(tool["outputSchema"]["type"], "object");
  }
  EXPECT_EQ(names, (std::vector<std::string>{"register_receipts", "list_receipts", "get_receipt",
                                             "delete_receipt", "update_receipt", "summarize",
                                             "mark_reviewed"}));

  struct Hints {
    const char* tool;
    bool read_only;
    bool destructive;
  };
  for (const auto& h : std::vector<Hints>{{"register_receipts", false, false},
                                          {"list_receipts", true, false},
                                          {"get_receipt", true, false},
                                          {"delete_receipt", false, true},
                                          {"update_receipt", false, true},
                                          {"summarize", true, false},
                                          {"mark_reviewed", false, false}}) {
    SCOPED_TRACE(h.tool);
    const auto tool = std::find_if(tools.begin(), tools.end(),
                                   [&](const Json& t) { return t["name"] == h.tool; });
    const Json& hints = (*tool)["annotations"];
    EXPECT_EQ(hints["readOnlyHint"], h.read_only);
    EXPECT_EQ(hints.value("destructiveHint", false), h.destructive);
  }
}

TEST_F(ToolsTest, InputSchemasFollowTheParameterLists) {
  const Json tools = rpc("tools/list", Json::object())["result"]["tools"];
  const Json list = tools[1]["inputSchema"];
  std::vector<std::string> order;
  for (const auto& [name, property] : list["properties"].items()) order.push_back(name);
  EXPECT_EQ(order, (std::vector<std::string>{"date_from", "date_to", "store", "payment",
                                             "min_amount", "limit", "offset", "compact",
                                             "needs_review", "min_total", "max_total"}));
  EXPECT_FALSE(list.contains("required"));
  // Any negative limit lists every match (ListsEveryMatchForAnyNegativeLimit).
  EXPECT_EQ(list["properties"]["limit"], Json::parse(R"({"type":["integer","null"],"default":50,
                            "description":"返す件数の上限（負の数は全件）"})"));
  EXPECT_EQ(list["properties"]["store"]["description"], "店舗名の部分一致");

  EXPECT_EQ(tools[0]["inputSchema"]["required"], Json::array({"receipts"}));
  // Each receipt is an object whose members the schema spells out (query_tools_test).
  EXPECT_EQ(tools[0]["inputSchema"]["properties"]["receipts"]["items"]["type"], "object");
  EXPECT_EQ(tools[4]["inputSchema"]["required"], Json::array({"receipt_id", "patch"}));
  EXPECT_EQ(
      tools[4]["inputSchema"]["properties"]["patch"]["description"],
      R"(差分パッチ。指定したキーのみ更新される。store/transaction/payment はキー単位の部分マージ。items は (A) 配列で完全置換、または (B) {"update":[{"index":int,"fields":{...}}],"remove":[int],"add":[item]} 形式の操作。)");
  EXPECT_EQ(tools[5]["inputSchema"]["properties"]["group_by"],
            Json::parse(R"({"type":["string","null"],"default":"store",
                            "description":"store|category|payment"})"));
}

TEST_F(ToolsTest, NoDatabaseUntilAToolNeedsIt) {
  rpc("initialize", {{"protocolVersion", "2025-11-25"}});
  rpc("tools/list", Json::object());
  EXPECT_FALSE(std::filesystem::exists(db_path_.parent_path()));
  EXPECT_FALSE(slot.filled());

  EXPECT_TRUE(call("get_receipt", {{"receipt_id", "rcpt_20240501_00000000"}}).is_null());
  EXPECT_TRUE(std::filesystem::exists(db_path_));
}

TEST_F(ToolsTest, RegisterGetListAndDelete) {
  const Json envelope = call(
      "register_receipts", {{"receipts", Json::array({naizei_supermarket(), gaizei_drugstore()})}});
  EXPECT_EQ(envelope["summary"],
            Json::parse(R"({"ok":2,"warning":0,"duplicate":0,"error":0,"okWithWarnings":0})"));
  ASSERT_EQ(envelope["results"].size(), 2u);
  EXPECT_EQ(envelope["results"][1]["index"], 1);
  const std::string id = envelope["results"][0]["id"];

  const Json document = call("get_receipt", {{"receipt_id", id}});
  EXPECT_EQ(document["id"], id);
  EXPECT_EQ(document["store"]["name"], "まるやまスーパー 桜台店");
  EXPECT_TRUE(document.contains("createdAt"));

  const Json all = call("list_receipts");
  EXPECT_EQ(all["receipts"].size(), 2u);
  EXPECT_EQ(all["totalCount"], 2);
  EXPECT_EQ(all["limit"], 50);
  const Json one = call("list_receipts", {{"limit", 1}, {"date_from", nullptr}});
  EXPECT_EQ(one["receipts"].size(), 1u);
  EXPECT_EQ(one["totalCount"], 2);
  EXPECT_EQ(one["limit"], 1);
  const Json filtered = call("list_receipts", {{"payment", "クレジット"}, {"min_amount", 0}});
  EXPECT_EQ(filtered["totalCount"], 1);

  EXPECT_EQ(call("delete_receipt", {{"receipt_id", id}}),
            Json::parse(R"({"id":")" + id + R"(","deleted":true})"));
  EXPECT_EQ(call("delete_receipt", {{"receipt_id", id}}),
            Json::parse(R"({"id":")" + id + R"(","deleted":false,"error":{"code":"not_found",
                            "message":"receipt )" +
                        id + R"( が見つかりません"}})"));
  EXPECT_TRUE(call("get_receipt", {{"receipt_id", id}}).is_null());
}

// The amount range and the tax-rate summary answer through the same storage calls as the HTTP
// API: bounds inclusive, combinable with the other filters.
TEST_F(ToolsTest, ListsByAmountRangeAndSummarizesByTaxRate) {
  call("register_receipts",
       {{"receipts", Json::array({naizei_supermarket(), gaizei_drugstore()})}});
  struct Case {
    Json arguments;
    std::int64_t count;
  };
  const std::vector<Case> cases = {
      {{{"min_total", 980}, {"max_total", 980}}, 1},
      {{{"min_total", 981}}, 1},
      {{{"max_total", 1002}}, 2},
      {{{"min_total", 1000}, {"max_total", 990}}, 0},
      {{{"min_total", nullptr}, {"max_total", 5000}, {"store", "ドラッグ"}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.dump());
    EXPECT_EQ(call("list_receipts", c.arguments)["totalCount"], c.count);
  }
  const Json bands = call("summarize", {{"group_by", "tax_rate"}});
  ASSERT_TRUE(bands.is_array()) << bands.dump();
  ASSERT_EQ(bands.size(), 2u);
  EXPECT_EQ(bands[0]["key"], "8%");
  EXPECT_EQ(bands[1]["key"], "10%");
  EXPECT_EQ(bands[0]["total"].get<std::int64_t>() + bands[1]["total"].get<std::int64_t>(),
            1002 + 980);
}

TEST_F(ToolsTest, RegisterEdgeCases) {
  EXPECT_EQ(
      call("register_receipts", {{"receipts", Json::array()}}),
      Json::parse(
          R"({"results":[],"summary":{"ok":0,"warning":0,"duplicate":0,"error":0,"okWithWarnings":0}})"));

  // allow_warnings left out behaves as false; null means the same.
  for (const Json& arguments : {Json{{"receipts", Json::array({naizei_with_sum_warning()})}},
                                Json{{"receipts", Json::array({naizei_with_sum_warning()})},
                                     {"allow_warnings", nullptr}}}) {
    const Json envelope = call("register_receipts", arguments);
    EXPECT_EQ(envelope["results"][0]["status"], "warning");
  }
}

// 51 receipts are one refusal of the batch: one row with the count, not 51 copies of it, in the
// envelope of every registration; nothing is stored.
TEST_F(ToolsTest, ABatchOverTheLimitIsRefusedInOneRowWithTheCount) {
  Json batch = Json::array();
  for (int n = 0; n < 51; ++n) batch.push_back(numbered_receipt(n));
  const Json result = call_result("register_receipts", {{"receipts", batch}});
  const Json refused = result["structuredContent"];
  EXPECT_EQ(refused["summary"],
            Json::parse(R"({"ok":0,"warning":0,"duplicate":0,"error":51,"okWithWarnings":0})"));
  ASSERT_EQ(refused["results"].size(), 1u) << refused.dump();
  EXPECT_EQ(refused["results"][0]["status"], "error");
  EXPECT_EQ(refused["results"][0]["count"], 51);
  EXPECT_EQ(refused["results"][0]["error"].get<std::string>().rfind("too_many_items: ", 0), 0u);
  EXPECT_EQ(result["content"][0]["text"].get<std::string>().rfind("エラー: 51 件中 51 件", 0), 0u)
      << result.dump();
  EXPECT_LT(result.dump().size(), 1500u);
  EXPECT_EQ(call("list_receipts")["totalCount"], 0);
}

// Two drinks of one price from one machine: the second is offered as a separate purchase and
// stored only when asked; the same paper twice stays a duplicate unless the assistant says it is
// another purchase (two identical drinks), which is stored and said so; an export of the book,
// imported into an empty one, gives every purchase back.
TEST_F(ToolsTest, ASeparatePurchaseIsStoredOnRequestAndSurvivesTheRoundTrip) {
  const std::string coffee = register_one_receipt(vending_machine_drink("ホットコーヒー"));
  const Json tea = Json::array({vending_machine_drink("緑茶")});
  EXPECT_EQ(call("register_receipts", {{"receipts", tea}})["results"][0],
            (Json{{"index", 0},
                  {"status", "duplicate"},
                  {"existingId", coffee},
                  {"warnings", Json::array()},
                  {"itemsDiffer", true}}));
  const Json stored =
      call("register_receipts", {{"receipts", tea}, {"separate_purchases", Json::array({0})}});
  ASSERT_EQ(stored["results"][0]["status"], "ok") << stored.dump();
  const Json again = call("register_receipts", {{"receipts", tea}})["results"][0];
  EXPECT_EQ(again["status"], "duplicate");
  EXPECT_FALSE(again.contains("itemsDiffer"));
  const Json second_tea =
      call("register_receipts", {{"receipts", tea}, {"separate_purchases", Json::array({0})}});
  ASSERT_EQ(second_tea["results"][0]["status"], "ok") << second_tea.dump();
  EXPECT_EQ(second_tea["results"][0]["notices"][0]["params"],
            (Json{{"receiptId", coffee}, {"purchase", 3}}));
  EXPECT_EQ(call("list_receipts")["totalCount"], 3);
  const Json out_of_range = call_result(
      "register_receipts", {{"receipts", tea}, {"separate_purchases", Json::array({1})}});
  EXPECT_EQ(out_of_range["isError"], true);

  norimo::testing::TempDir other_dir;
  StorageSlot other_slot(other_dir / "norimo.db");
  McpServer other("norimo", "0.1.2");
  add_receipt_tools(other, other_slot);
  const Json imported = import_json(export_all_json(slot.get()), other_slot.get());
  EXPECT_EQ(imported["imported"], 3) << imported.dump();
  const Json listed =
      other
          .handle_message({{"jsonrpc", "2.0"},
                           {"id", 1},
                           {"method", "tools/call"},
                           {"params", {{"name", "list_receipts"}, {"arguments", Json::object()}}}})
          .value();
  EXPECT_EQ(listed["result"]["structuredContent"]["totalCount"], 3) << listed.dump();
}

TEST_F(ToolsTest, UpdateAnswersTheUpdateResult) {
  EXPECT_EQ(call("update_receipt", {{"receipt_id", "rcpt_x"}, {"patch", Json::object()}}),
            Json::parse(R"({"id":"rcpt_x","updated":false,"error":{"code":"not_found",
                            "message":"receipt rcpt_x が見つかりません"}})"));
  const std::string id = register_one_receipt(naizei_supermarket());
  EXPECT_EQ(
      call("update_receipt", {{"receipt_id", id}, {"patch", Json::object()}})["error"]["code"],
      "empty_patch");

  const Json done = call("update_receipt", {{"receipt_id", id}, {"patch", {{"note", "特売日"}}}});
  EXPECT_EQ(done["updated"], true);
  EXPECT_EQ(done["diff"]["note"], Json::array({nullptr, "特売日"}));
  EXPECT_EQ(call("get_receipt", {{"receipt_id", id}})["note"], "特売日");
}

// get_receipt tells the receipt's tag in `_meta`; an update or deletion given it as expected_etag
// is refused once the receipt has changed since, so that an edit by item position made on an
// out-of-date copy cannot land on another item.
TEST_F(ToolsTest, ExpectedEtagRefusesChangesToAReceiptThatChangedSinceItWasRead) {
  const std::string id = register_one_receipt(gaizei_drugstore());
  auto etag_of = [&] {
    const Json result = call_result("get_receipt", {{"receipt_id", id}});
    return result["_meta"].value("etag", "");
  };
  const std::string seen = etag_of();
  EXPECT_EQ(seen.size(), 64u);
  EXPECT_FALSE(call_result("get_receipt", {{"receipt_id", "rcpt_x"}}).contains("_meta"));

  const Json removed = call("update_receipt", {{"receipt_id", id},
                                               {"patch", {{"items", {{"remove", {0}}}}}},
                                               {"allow_warnings", true},
                                               {"expected_etag", seen}});
  ASSERT_EQ(removed["updated"], true) << removed.dump();
  EXPECT_EQ(removed["etag"], etag_of());
  const Json now = call("get_receipt", {{"receipt_id", id}});

  const Json stale_update = call(
      "update_receipt",
      {{"receipt_id", id},
       {"patch", Json::parse(R"({"items": {"update": [{"index": 1, "fields": {"price": 328}}]}})")},
       {"allow_warnings", true},
       {"expected_etag", seen}});
  EXPECT_EQ(stale_update["updated"], false);
  EXPECT_EQ(stale_update["error"]["code"], "precondition_failed");
  EXPECT_EQ(stale_update["etag"], etag_of());
  EXPECT_EQ(stale_update["receipt"], now);

  const Json stale_delete =
      call("delete_receipt", {{"receipt_id", id}, {"expected_etag", "\"" + seen + "\""}});
  EXPECT_EQ(stale_delete["deleted"], false);
  EXPECT_EQ(stale_delete["error"]["code"], "precondition_failed");
  EXPECT_EQ(call("get_receipt", {{"receipt_id", id}}), now);

  // The tag as HTTP writes it (in quotes) is accepted as well; null means no condition.
  EXPECT_EQ(call("update_receipt", {{"receipt_id", id},
                                    {"patch", {{"note", "x"}}},
                                    {"allow_warnings", true},
                                    {"expected_etag", nullptr}})
                .value("updated", false),
            true);
  EXPECT_EQ(
      call("delete_receipt", {{"receipt_id", id}, {"expected_etag", "\"" + etag_of() + "\""}}),
      Json({{"id", id}, {"deleted", true}}));
}

// A receipt keeps the id made from the content it was first stored with; registering that first
// content again answers it as a duplicate of the corrected receipt and goes on with the batch.
TEST_F(ToolsTest, RegisteringTheOriginalOfACorrectedReceiptAnswersDuplicate) {
  Json original = numbered_receipt(1);
  original["store"]["name"] = "サンセット石油";
  original["transaction"]["date"] = "2024-05-11";
  const std::string id = register_one_receipt(original);
  ASSERT_EQ(call("update_receipt",
                 {{"receipt_id", id}, {"patch", {{"transaction", {{"date", "2024-05-12"}}}}}})
                .value("updated", false),
            true);

  const Json batch = call("register_receipts",
                          {{"receipts", {numbered_receipt(2), original, numbered_receipt(3)}}});
  EXPECT_EQ(batch["summary"],
            Json::parse(R"({"ok":2,"warning":0,"duplicate":1,"error":0,"okWithWarnings":0})"));
  EXPECT_EQ(batch["results"][1]["status"], "duplicate");
  EXPECT_EQ(batch["results"][1]["existingId"], id);
  EXPECT_EQ(call("get_receipt", {{"receipt_id", id}})["transaction"]["date"], "2024-05-12");
}

TEST_F(ToolsTest, SummarizeGroupsOrRefusesTheGrouping) {
  register_one_receipt(naizei_supermarket());
  register_one_receipt(gaizei_drugstore());
  const Json by_store = call("summarize");
  ASSERT_TRUE(by_store.is_array());
  EXPECT_EQ(by_store.size(), 2u);
  EXPECT_EQ(by_store[0],
            Json::parse(R"({"key":"まるやまスーパー 桜台店","total":1002,"count":1})"));

  EXPECT_EQ(call("summarize", {{"group_by", "payment"}, {"date_from", "2024-05-02"}}),
            Json::parse(R"([{"key":"クレジット","total":980,"count":1}])"));
  EXPECT_EQ(call("summarize", {{"date_from", "2030-01-01"}}), Json::array());

  for (const char* group_by : {"Store", "day", ""}) {
    SCOPED_TRACE(group_by);
    EXPECT_EQ(call("summarize", {{"group_by", group_by}}),
              Json::parse(R"({"error":{"code":"invalid_group_by",
                              "message":"group_by must be store|category|payment|tax_rate"}})"));
  }
}

TEST_F(ToolsTest, SummarizeByCategoryIncludesTaxAndReconcilesInTheText) {
  register_one_receipt(naizei_supermarket());  // 内税: 食費 604, 日用品 398
  register_one_receipt(gaizei_drugstore());  // 外税: 日用品 656 + tax 65, 食費 240 + tax 19
  const Json result = call_result("summarize", {{"group_by", "category"}});
  ASSERT_EQ(result["content"].size(), 2u) << result.dump();
  // The first block keeps its shape: the list of groups.
  EXPECT_EQ(Json::parse(result["content"][0]["text"].get<std::string>()),
            Json::parse(R"([{"key":"日用品","total":1054,"count":2,"totalWithTax":1119},
                            {"key":"食費","total":844,"count":2,"totalWithTax":863}])"));
  const Json reconciliation = Json::parse(result["content"][1]["text"].get<std::string>());
  EXPECT_EQ(reconciliation, Json::parse(R"({"itemsTotal":1898,"outsideTax":84,
                                            "otherDifference":0,"receiptsTotal":1982})"));
  EXPECT_EQ(result["structuredContent"]["itemsTotal"], 1898);
  EXPECT_EQ(result["structuredContent"]["groups"].size(), 2u);
  // Other groupings answer one block, as always.
  EXPECT_EQ(call_result("summarize", Json::object())["content"].size(), 1u);
}

// The bands reconcile with the receipts' totals as the categories do: the yen the supermarket
// receipt has above its items is the other difference.
TEST_F(ToolsTest, SummarizeByTaxRateReconcilesWithTheReceiptsTotals) {
  call("register_receipts",
       {{"receipts", Json::array({naizei_with_sum_warning(), gaizei_drugstore()})},
        {"allow_warnings", true}});
  const Json result = call_result("summarize", {{"group_by", "tax_rate"}});
  ASSERT_EQ(result["content"].size(), 2u) << result.dump();
  const Json bands = Json::parse(result["content"][0]["text"].get<std::string>());
  ASSERT_TRUE(bands.is_array());
  std::int64_t rates = 0;
  for (const Json& band : bands) rates += band["total"].get<std::int64_t>();
  const Json reconciliation = Json::parse(result["content"][1]["text"].get<std::string>());
  EXPECT_EQ(reconciliation,
            (Json{{"ratesTotal", rates}, {"otherDifference", 1}, {"receiptsTotal", 1003 + 980}}));
  EXPECT_EQ(result["structuredContent"]["otherDifference"], 1);
  EXPECT_EQ(result["structuredContent"]["groups"], bands);
}

TEST_F(ToolsTest, ListingAndReviewAnswerAlikeToMarkReviewedAndTheTagReachesTheText) {
  const std::string warned = [&] {
    const Json envelope =
        call("register_receipts",
             {{"receipts", Json::array({naizei_with_sum_warning()})}, {"allow_warnings", true}});
    return envelope["results"][0]["id"].get<std::string>();
  }();
  register_one_receipt(naizei_supermarket());

  const Json review = call("list_receipts", {{"needs_review", true}, {"compact", true}});
  ASSERT_EQ(review["totalCount"], 1);
  const Json& row = review["receipts"][0];
  EXPECT_EQ(row["id"], warned);
  EXPECT_EQ(row["hasPhoto"], false);
  EXPECT_FALSE(row.contains("items"));  // compact
  EXPECT_FALSE(row["warnings"].empty());
  EXPECT_EQ(row["notices"], Json::array());
  EXPECT_EQ(review["offset"], 0);

  const Json page = call("list_receipts", {{"limit", 1}, {"offset", 1}});
  EXPECT_EQ(page["totalCount"], 2);
  EXPECT_EQ(page["offset"], 1);
  EXPECT_EQ(page["receipts"][0]["hasPhoto"], false);

  const Json got = call_result("get_receipt", {{"receipt_id", warned}});
  ASSERT_EQ(got["content"].size(), 2u);
  const std::string tag = got["_meta"]["etag"];
  EXPECT_EQ(Json::parse(got["content"][1]["text"].get<std::string>()), Json({{"etag", tag}}));

  EXPECT_EQ(call("mark_reviewed", {{"receipt_id", warned}, {"expected_etag", tag}}),
            Json({{"id", warned}, {"reviewed", true}, {"etag", tag}}));
  EXPECT_EQ(call("list_receipts", {{"needs_review", true}})["totalCount"], 0);
  EXPECT_EQ(call("mark_reviewed", {{"receipt_id", "rcpt_20240101_deadbeef"}})["error"]["code"],
            "not_found");
}

// A negative limit lists every match and is answered as given, whatever its size.
TEST_F(ToolsTest, ListsEveryMatchForAnyNegativeLimit) {
  register_one_receipt(naizei_supermarket());
  register_one_receipt(gaizei_drugstore());
  for (const std::int64_t limit : {std::int64_t{-1}, std::int64_t{-2}, std::int64_t{-3},
                                   std::numeric_limits<std::int64_t>::min()}) {
    SCOPED_TRACE(limit);
    for (const bool review : {false, true}) {
      const Json listed =
          call("list_receipts", {{"limit", limit}, {"needs_review", review}, {"compact", true}});
      EXPECT_EQ(listed["limit"], limit);
      EXPECT_EQ(listed["receipts"].size(), listed["totalCount"].get<std::size_t>());
      if (!review) {
        EXPECT_EQ(listed["totalCount"], 2);
      }
    }
  }
}

TEST_F(ToolsTest, ArgumentsOfTheWrongShapeAreRefusedBeforeTheDatabase) {
  struct Case {
    const char* tool;
    Json arguments;
  };
  const std::vector<Case> cases = {
      {"register_receipts", Json::object()},
      {"register_receipts", {{"receipts", Json::array({"text"})}}},
      {"register_receipts", {{"receipts", Json::array()}, {"allow_warnings", "yes"}}},
      {"list_receipts", {{"limit", "10"}}},
      {"get_receipt", {{"receipt_id", 5}}},
      {"delete_receipt", {{"id", "x"}}},
      {"update_receipt", {{"receipt_id", "x"}, {"patch", Json::array()}}},
      {"update_receipt", {{"receipt_id", "x"}}},
      {"summarize", {{"group_by", 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.arguments.dump());
    const Json reply = rpc("tools/call", {{"name", c.tool}, {"arguments", c.arguments}});
    EXPECT_EQ(reply["error"]["code"], -32602);
  }
  EXPECT_FALSE(slot.filled());
  EXPECT_FALSE(std::filesystem::exists(db_path_));
}

// The tools as the program serves them in its normal mode: a read never creates the book.
class ReadsOfAMissingBookTest : public ToolsTest {
 protected:
  ReadsOfAMissingBookTest() : ToolsTest("home/.norimo/norimo-typo.db") {
    reads_open_existing_books_only(server, slot);
  }
};

TEST_F(ReadsOfAMissingBookTest, AReadAnswersThatNoBookIsThereAndCreatesNothing) {
  const std::vector<std::pair<const char*, Json>> reads = {
      {"list_receipts", Json::object()},
      {"summarize", {{"group_by", "category"}}},
      {"get_receipt", {{"receipt_id", "rcpt_20240501_00000000"}}},
  };
  for (const auto& [tool, arguments] : reads) {
    SCOPED_TRACE(tool);
    const Json result = call_result(tool, arguments);
    EXPECT_EQ(result["isError"], true) << result.dump();
    EXPECT_NE(result["content"][0]["text"].get<std::string>().find(
                  "家計簿のデータベースが見つかりません: " + db_path_.string()),
              std::string::npos)
        << result.dump();
    EXPECT_FALSE(std::filesystem::exists(dir / "home"));
    EXPECT_FALSE(slot.filled());
  }
  // A change makes the book, and reads then answer from it.
  register_one_receipt(naizei_supermarket());
  EXPECT_TRUE(std::filesystem::exists(db_path_));
  EXPECT_EQ(call("list_receipts")["totalCount"], 1);
}

// The parent of the database path is a regular file, so the database cannot be created.
class UnopenableDatabaseTest : public ToolsTest {
 protected:
  UnopenableDatabaseTest() : ToolsTest("blocker/norimo.db") {
    std::ofstream(blocker_path()) << "not a directory";
  }
  std::filesystem::path blocker_path() const { return dir / "blocker"; }
};

TEST_F(UnopenableDatabaseTest, FailedToolCallThenRetryAfterTheCauseIsGone) {
  const Json failed = call_result("get_receipt", {{"receipt_id", "x"}});
  EXPECT_EQ(failed["isError"], true);
  EXPECT_EQ(failed["content"][0]["type"], "text");
  EXPECT_EQ(failed["content"][0]["text"].get<std::string>().rfind(
                "ツール get_receipt の実行に失敗しました: ", 0),
            0u);
  EXPECT_FALSE(failed.contains("structuredContent"));
  EXPECT_FALSE(slot.filled());

  EXPECT_EQ(call_result("list_receipts", Json::object())["isError"], true);
  EXPECT_EQ(rpc("ping", Json::object())["result"], Json::object());

  std::filesystem::remove(blocker_path());
  EXPECT_TRUE(call("get_receipt", {{"receipt_id", "x"}}).is_null());
  EXPECT_TRUE(slot.filled());
}

// ---- What the assistant reads when the book says no ------------------------------------------

class RefusalsTest : public ToolsTest {
 protected:
  // The whole tool result of a call made by a client that speaks `version` (the stateless era's
  // versions are named in the request itself).
  Json call_as(const std::string& version, const std::string& tool, const Json& arguments) {
    Json params = {{"name", tool}, {"arguments", arguments}};
    if (version == "2026-07-28") {
      params["_meta"] = {{"io.modelcontextprotocol/protocolVersion", version},
                         {"io.modelcontextprotocol/clientCapabilities", Json::object()}};
    } else {
      rpc("initialize", {{"protocolVersion", version}});
    }
    const Json reply = rpc("tools/call", params);
    EXPECT_TRUE(reply.contains("result")) << reply.dump();
    return reply.value("result", Json::object());
  }
};

// A refusal of the book is told first, in a line the model cannot take for a result, with the
// result's members as they were after it; clients of 2025-11-25 and later (whose protocol reports
// refused operations as tool errors) are also told isError, older ones keep isError false.
TEST_F(RefusalsTest, ARefusalIsToldFirstAndIsAnErrorForNewerClients) {
  const std::string id = register_one_receipt(naizei_supermarket());
  const std::string unknown = "rcpt_20240101_deadbeef";
  struct Case {
    const char* name;
    const char* tool;
    Json arguments;
    const char* code;
  };
  const std::vector<Case> cases = {
      {"delete of an unknown id", "delete_receipt", {{"receipt_id", unknown}}, "not_found"},
      {"update of an unknown id",
       "update_receipt",
       {{"receipt_id", unknown}, {"patch", {{"note", "x"}}}},
       "not_found"},
      {"empty patch",
       "update_receipt",
       {{"receipt_id", id}, {"patch", Json::object()}},
       "empty_patch"},
      {"stale tag",
       "update_receipt",
       {{"receipt_id", id}, {"patch", {{"note", "x"}}}, {"expected_etag", "stale"}},
       "precondition_failed"},
      {"review mark of an unknown id", "mark_reviewed", {{"receipt_id", unknown}}, "not_found"},
      {"unknown grouping", "summarize", {{"group_by", "day"}}, "invalid_group_by"},
  };
  const std::vector<std::pair<std::string, bool>> versions = {
      {"2025-06-18", false}, {"2025-11-25", true}, {"2026-07-28", true}};
  for (const auto& [version, is_error] : versions) {
    for (const Case& c : cases) {
      SCOPED_TRACE(version + ": " + c.name);
      const Json result = call_as(version, c.tool, c.arguments);
      EXPECT_EQ(result["isError"], is_error) << result.dump();
      ASSERT_EQ(result["content"].size(), 2u) << result.dump();
      const std::string first = result["content"][0]["text"];
      EXPECT_EQ(first.rfind("エラー: ", 0), 0u) << first;
      EXPECT_NE(first.find(c.code), std::string::npos) << first;
      const Json value = Json::parse(result["content"][1]["text"].get<std::string>());
      EXPECT_EQ(value["error"]["code"], c.code);
      EXPECT_EQ(result["structuredContent"], value);
    }
  }
  // A success is told as before: the JSON text alone, isError false.
  const Json done = call_as("2025-11-25", "update_receipt",
                            {{"receipt_id", id}, {"patch", {{"note", "特売日"}}}});
  EXPECT_EQ(done["isError"], false);
  EXPECT_EQ(done["content"].size(), 1u);
}

// A batch is refused as a whole only when none of its receipts got in; either way the refused
// ones are named first with their index and error.
TEST_F(RefusalsTest, ABatchNamesItsRefusedReceiptsFirstAndIsAnErrorOnlyWhenNothingGotIn) {
  const Json unreadable = Json{{"store", 1}};
  struct Case {
    const char* name;
    Json receipts;
    const char* first_line;
    bool is_error;
  };
  const std::vector<Case> cases = {
      {"one of two refused", Json::array({naizei_supermarket(), unreadable}),
       "エラー: 2 件中 1 件を登録できませんでした。\nindex 1: validation_error: ", false},
      {"every one refused", Json::array({unreadable}),
       "エラー: 1 件中 1 件を登録できませんでした。\nindex 0: validation_error: ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json result = call_as("2025-11-25", "register_receipts", {{"receipts", c.receipts}});
    EXPECT_EQ(result["isError"], c.is_error) << result.dump();
    EXPECT_EQ(result["content"][0]["text"].get<std::string>().rfind(c.first_line, 0), 0u)
        << result.dump();
    EXPECT_EQ(Json::parse(result["content"][1]["text"].get<std::string>()),
              result["structuredContent"]);
  }
  // Warnings are no refusal: the receipt is held back and the assistant is told so in the result.
  const Json held = call_as("2025-11-25", "register_receipts",
                            {{"receipts", Json::array({naizei_with_sum_warning()})}});
  EXPECT_EQ(held["isError"], false);
  EXPECT_EQ(held["content"].size(), 1u);
}

// A deleted receipt is in the trash: get_receipt says so and how to bring it back instead of a
// bare null, which stays its receipt; a stored one carries its tag in structuredContent.
TEST_F(ToolsTest, GetReceiptTellsATrashedReceiptAndCarriesTheTagInStructuredContent) {
  const std::string id = register_one_receipt(naizei_supermarket());
  const Json stored = call_result("get_receipt", {{"receipt_id", id}});
  EXPECT_EQ(stored["structuredContent"]["etag"], stored["_meta"]["etag"]);
  EXPECT_EQ(stored["structuredContent"]["receipt"]["id"], id);

  call("delete_receipt", {{"receipt_id", id}});
  const Json trashed = call_result("get_receipt", {{"receipt_id", id}});
  EXPECT_EQ(trashed["isError"], false);
  ASSERT_EQ(trashed["content"].size(), 2u) << trashed.dump();
  const std::string said = trashed["content"][0]["text"];
  EXPECT_NE(said.find("ゴミ箱"), std::string::npos) << said;
  EXPECT_NE(said.find("restore_receipt"), std::string::npos) << said;
  EXPECT_EQ(trashed["content"][1]["text"], "null");
  EXPECT_EQ(trashed["structuredContent"]["receipt"], nullptr);
  EXPECT_EQ(trashed["structuredContent"]["inTrash"], true);
  EXPECT_EQ(trashed["structuredContent"]["message"], said);

  // Never stored: null as always, nothing more.
  const Json unknown = call_result("get_receipt", {{"receipt_id", "rcpt_20240101_deadbeef"}});
  EXPECT_EQ(unknown["content"], Json::parse(R"([{"type":"text","text":"null"}])"));
  EXPECT_EQ(unknown["structuredContent"], Json({{"receipt", nullptr}}));
}

// update_receipt answers the receipt's tag after the call whether or not a tag was sent, so that
// the next conditional change needs no read in between.
TEST_F(ToolsTest, UpdateAlwaysAnswersTheReceiptsTagAfterTheCall) {
  const std::string id = register_one_receipt(naizei_supermarket());
  const auto tag_now = [&] {
    return call_result("get_receipt", {{"receipt_id", id}})["_meta"]["etag"];
  };
  struct Case {
    const char* name;
    Json patch;
    bool updated;
  };
  const std::vector<Case> cases = {
      {"done", {{"note", "特売日"}}, true},
      {"no change", {{"note", "特売日"}}, false},
      {"held back by a warning", {{"total", 1}}, false},
      {"refused", {{"taxStyle", "外税"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json answer = call("update_receipt", {{"receipt_id", id}, {"patch", c.patch}});
    EXPECT_EQ(answer["updated"], c.updated) << answer.dump();
    EXPECT_EQ(answer["etag"], tag_now());
  }
  EXPECT_FALSE(
      call("update_receipt", {{"receipt_id", "rcpt_20240101_deadbeef"}, {"patch", {{"note", "x"}}}})
          .contains("etag"));
}

// Areas on the photo are checked wherever they come in; without a photo of the book to compare
// with, their shape: four non-negative integers.
TEST_F(ToolsTest, PhotoAreasOfTheWrongShapeAreRefusedOnRegistrationAndUpdate) {
  const std::string id = register_one_receipt(naizei_supermarket());
  struct Case {
    const char* name;
    Json bbox;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"three numbers", Json::array({1, 2, 3}), false},
      {"five numbers", Json::array({1, 2, 3, 4, 5}), false},
      {"a negative x", Json::array({-5, 0, 0, 99999}), false},
      {"a negative height", Json::array({0, 0, 10, -1}), false},
      {"four non-negative integers", Json::array({0, 0, 5000, 5000}), true},
      {"none", nullptr, true},
  };
  std::int64_t n = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json receipt = numbered_receipt(++n);
    receipt["source"] = {{"image", "IMG_0001.jpg"}, {"bbox", c.bbox}};
    const Json registered = call("register_receipts", {{"receipts", Json::array({receipt})}});
    const Json& row = registered["results"][0];
    if (c.accepted) {
      EXPECT_EQ(row["status"], "ok") << row.dump();
    } else {
      EXPECT_EQ(row["status"], "error") << row.dump();
      EXPECT_EQ(row["error"].get<std::string>().rfind("validation_error: bbox ", 0), 0u)
          << row.dump();
    }
    const Json updated =
        call("update_receipt", {{"receipt_id", id}, {"patch", {{"source", {{"bbox", c.bbox}}}}}});
    if (c.accepted) {
      EXPECT_FALSE(updated.contains("error")) << updated.dump();
    } else {
      EXPECT_EQ(updated["error"]["code"], "validation_error") << updated.dump();
    }
  }
}

// A review listing in the compact form says what each finding is and which other receipt it
// points to, not the sentence for every receipt; the full form keeps the sentences.
TEST_F(ToolsTest, CompactReviewRowsGiveNoticeCodesAndTheOtherReceipt) {
  Json first = naizei_supermarket();
  Json second = naizei_supermarket();
  second["transaction"]["time"] = "18:43";
  const std::string one = register_one_receipt(first);
  const std::string two = register_one_receipt(second);
  const Json compact = call("list_receipts", {{"needs_review", true}, {"compact", true}});
  const Json full = call("list_receipts", {{"needs_review", true}});
  ASSERT_EQ(compact["totalCount"], 2) << compact.dump();
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const Json& notices = compact["receipts"][i]["notices"];
    ASSERT_EQ(notices.size(), 1u) << notices.dump();
    const std::string other = compact["receipts"][i]["id"] == one ? two : one;
    EXPECT_EQ(notices[0], Json({{"code", "possible_duplicate"}, {"receiptId", other}}));
    EXPECT_FALSE(full["receipts"][i]["notices"][0]["message"].get<std::string>().empty());
  }
}

}  // namespace
}  // namespace norimo::mcp
