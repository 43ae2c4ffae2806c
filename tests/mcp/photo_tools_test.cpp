#include "mcp/photo_tools.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "mcp/tools.h"
#include "norimo/photos/photo_store.h"
#include "support/photo_fixtures.h"
#include "support/receipt_fixtures.h"
#include "support/temp_dir.h"

namespace norimo::mcp {
namespace {

namespace fs = std::filesystem;
using norimo::testing::naizei_supermarket;
using norimo::testing::naizei_with_sum_warning;
using norimo::testing::tiny_png;
using norimo::testing::write_bytes;

class PhotoToolsTest : public ::testing::Test {
 protected:
  PhotoToolsTest() : slot(dir / "norimo.db"), server("norimo", "0.1.2") {
    add_receipt_tools(server, slot);
    add_photo_tools(server, slot);
    write_bytes(photo, tiny_png());
  }

  Json rpc(const std::string& method, const Json& params) {
    auto reply = server.handle_message(
        {{"jsonrpc", "2.0"}, {"id", ++last_id}, {"method", method}, {"params", params}});
    EXPECT_TRUE(reply.has_value());
    return reply.value_or(Json());
  }

  // The tool's JSON result; checks that structuredContent carries the same value (get_receipt
  // wraps it as {"receipt": ...}).
  Json call(const std::string& tool, const Json& arguments) {
    const Json reply = rpc("tools/call", {{"name", tool}, {"arguments", arguments}});
    const Json& result = reply["result"];
    EXPECT_EQ(result.value("isError", true), false) << reply.dump();
    const Json value = Json::parse(result["content"][0]["text"].get<std::string>());
    const Json expected = tool == "get_receipt" ? Json{{"receipt", value}} : value;
    EXPECT_EQ(result["structuredContent"], expected);
    return value;
  }

  std::string registered(const Json& receipt) {
    const Json answer =
        call("register_receipts", {{"receipts", {receipt}}, {"allow_warnings", true}});
    return answer["results"][0].value("id", "");
  }

  norimo::testing::TempDir dir;
  fs::path photo = dir / "IMG_0412.png";
  StorageSlot slot;
  McpServer server;
  int last_id = 0;
};

TEST_F(PhotoToolsTest, AttachesThePhotoAndAnswersLikeAnUpdate) {
  const std::string id = registered(naizei_with_sum_warning());
  const Json answer = call("attach_receipt_photo", {{"receipt_id", id},
                                                    {"path", photo.string()},
                                                    {"bbox", {0, 0, 2, 1}},
                                                    {"detection_id", "r1"}});
  EXPECT_EQ(answer["id"], id);
  EXPECT_EQ(answer["updated"], true) << answer.dump();
  EXPECT_EQ(answer["warnings"].size(), 1u);
  const Json source = call("get_receipt", {{"receipt_id", id}})["source"];
  EXPECT_TRUE(is_stored_photo_name(source["image"].get<std::string>())) << source.dump();
  EXPECT_EQ(source["bbox"], Json::parse("[0, 0, 2, 1]"));
  EXPECT_EQ(source["detectionId"], "r1");
  EXPECT_TRUE(fs::exists(dir / "images" / source["image"].get<std::string>()));
}

TEST_F(PhotoToolsTest, ProblemsAreResultsWithTheirCodes) {
  const std::string id = registered(naizei_supermarket());
  write_bytes(dir / "notes.png", "plain text");
  write_bytes(dir / "huge.jpg", "\xFF\xD8\xFF");
  fs::resize_file(dir / "huge.jpg", kMaxPhotoBytes + 1);
  const struct {
    Json arguments;
    const char* code;
  } cases[] = {
      {{{"receipt_id", "missing"}, {"path", photo.string()}}, "not_found"},
      {{{"receipt_id", id}, {"path", "/etc/passwd"}}, "not_an_image"},
      {{{"receipt_id", id}, {"path", (dir / "notes.png").string()}}, "not_an_image"},
      {{{"receipt_id", id}, {"path", (dir / "huge.jpg").string()}}, "too_large"},
      {{{"receipt_id", id}, {"path", (dir / "missing.png").string()}}, "unreadable"},
      {{{"receipt_id", id}, {"path", "IMG_0412.png"}}, "unreadable"},
      {{{"receipt_id", id}, {"path", dir.path().string()}}, "unreadable"},
      {{{"receipt_id", id}, {"path", photo.string()}, {"bbox", {1, 2, 3}}}, "validation_error"},
  };
  for (const auto& c : cases) {
    const Json answer = call("attach_receipt_photo", c.arguments);
    EXPECT_EQ(answer["updated"], false) << c.arguments.dump();
    EXPECT_EQ(answer["error"]["code"], c.code) << answer.dump();
    EXPECT_FALSE(answer["error"]["message"].get<std::string>().empty());
  }
  EXPECT_TRUE(call("get_receipt", {{"receipt_id", id}})["source"].is_null());

  // A box of other than integers is refused before the tool runs.
  const Json refused = rpc(
      "tools/call",
      {{"name", "attach_receipt_photo"},
       {"arguments", {{"receipt_id", id}, {"path", photo.string()}, {"bbox", {1, 2, "3", 4}}}}});
  EXPECT_EQ(refused["error"]["code"], -32602) << refused.dump();
}

TEST_F(PhotoToolsTest, ListedWithAnIntegerBoxAndTheReviewFilter) {
  const Json tools = rpc("tools/list", Json::object())["result"]["tools"];
  const Json& attach = tools.back();
  EXPECT_EQ(attach["name"], "attach_receipt_photo");
  EXPECT_EQ(attach["inputSchema"]["required"], Json::parse(R"(["receipt_id", "path"])"));
  EXPECT_EQ(attach["inputSchema"]["properties"]["bbox"]["items"]["type"], "integer");
  EXPECT_EQ(attach["annotations"]["readOnlyHint"], false);
  EXPECT_TRUE(tools[1]["inputSchema"]["properties"].contains("needs_review"));

  registered(naizei_supermarket());
  const std::string warned = registered(naizei_with_sum_warning());
  const Json review = call("list_receipts", {{"needs_review", true}});
  EXPECT_EQ(review["totalCount"], 1);
  EXPECT_EQ(review["limit"], 50);
  ASSERT_EQ(review["receipts"].size(), 1u);
  EXPECT_EQ(review["receipts"][0]["id"], warned);
  EXPECT_EQ(review["receipts"][0]["warnings"].size(), 1u);
  EXPECT_EQ(call("list_receipts", {{"needs_review", false}})["totalCount"], 2);
}

}  // namespace
}  // namespace norimo::mcp
