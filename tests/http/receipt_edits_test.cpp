// Edits of stored receipts over the HTTP API: conditional requests from windows that may be out
// of date, and registering or importing again the original of a corrected receipt.
#include <gtest/gtest.h>
#include <httplib.h>

#include <string>

#include "host_fixture.h"
#include "http/api.h"
#include "support/receipt_fixtures.h"

namespace norimo::http {
namespace {

using norimo::testing::gaizei_drugstore;
using norimo::testing::numbered_receipt;

class ReceiptEditsTest : public norimo::testing::HostTest {
 protected:
  Answer get(const std::string& id) { return read(client.Get(("/api/receipts/" + id).c_str())); }
  Answer patch(const std::string& id, const Json& patch, const char* if_match = nullptr) {
    httplib::Headers headers;
    if (if_match) headers.emplace("If-Match", if_match);
    const Json body = {{"patch", patch}, {"allowWarnings", true}};
    return read(
        client.Patch(("/api/receipts/" + id).c_str(), headers, body.dump(), "application/json"));
  }
  Answer remove(const std::string& id, const char* if_match = nullptr) {
    httplib::Headers headers;
    if (if_match) headers.emplace("If-Match", if_match);
    return read(client.Delete(("/api/receipts/" + id).c_str(), headers));
  }
};

TEST_F(ReceiptEditsTest, GetAnswersAStrongTagThatFollowsTheContent) {
  const std::string id = registered(gaizei_drugstore());
  const Answer first = get(id);
  EXPECT_EQ(first.etag.size(), 66u) << first.etag;
  EXPECT_EQ(first.etag.front(), '"');
  EXPECT_EQ(get(id).etag, first.etag);

  const Answer saved = patch(id, Json{{"note", "メモ"}}, first.etag.c_str());
  EXPECT_EQ(saved.status, 200);
  EXPECT_EQ(saved.body["updated"], true);
  EXPECT_FALSE(saved.body.contains("etag"));
  EXPECT_NE(saved.etag, first.etag);
  EXPECT_EQ(saved.etag, get(id).etag);

  // Without If-Match the answer is as before, and still tells the new tag.
  const Answer plain = patch(id, Json{{"note", "メモ2"}});
  EXPECT_EQ(plain.status, 200);
  EXPECT_EQ(plain.body["updated"], true);
  EXPECT_EQ(plain.etag, get(id).etag);
  EXPECT_EQ(get("rcpt_20240101_deadbeef").etag, "");
}

// Window A removes the first item and saves; window B, opened before, changes the price of its
// second item (ティッシュ) and saves: B must be refused instead of changing 緑茶, A's new second.
TEST_F(ReceiptEditsTest, AnOutOfDateWindowGets412WithTheCurrentReceiptAndChangesNothing) {
  const std::string id = registered(gaizei_drugstore());
  const std::string opened = get(id).etag;

  const Answer a = patch(id, Json::parse(R"({"items": {"remove": [0]}})"), opened.c_str());
  ASSERT_EQ(a.body["updated"], true) << a.body.dump();
  const Answer now = get(id);

  const Answer b =
      patch(id, Json::parse(R"({"items": {"update": [{"index": 1, "fields": {"price": 328}}]}})"),
            opened.c_str());
  EXPECT_EQ(b.status, 412);
  EXPECT_EQ(b.body["error"]["code"], "precondition_failed");
  EXPECT_FALSE(b.body["error"]["message"].get<std::string>().empty());
  EXPECT_EQ(b.body["receipt"], now.body);
  EXPECT_EQ(b.etag, now.etag);
  EXPECT_EQ(get(id).body, now.body);

  const Answer kept = remove(id, opened.c_str());
  EXPECT_EQ(kept.status, 412);
  EXPECT_EQ(kept.body["receipt"], now.body);
  EXPECT_EQ(get(id).body, now.body);

  // Re-applied onto the current receipt with its tag, the edit goes through.
  const Answer again =
      patch(id, Json::parse(R"({"items": {"update": [{"index": 0, "fields": {"price": 328}}]}})"),
            now.etag.c_str());
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(get(id).body["items"][0]["name"], "ティッシュ 5箱");
  EXPECT_EQ(get(id).body["items"][0]["price"], 328);
  EXPECT_EQ(get(id).body["items"][1]["price"], 120);
}

TEST_F(ReceiptEditsTest, IfMatchFormsOnPatchAndDelete) {
  const std::string id = registered(gaizei_drugstore());
  using Header = std::string (*)(const std::string& current_tag);
  const struct {
    const char* name;
    Header header;
    int status;
  } cases[] = {
      {"any receipt", [](const std::string&) { return std::string("*"); }, 200},
      {"a list holding the tag", [](const std::string& tag) { return R"("0000", )" + tag; }, 200},
      {"the weak form of the tag", [](const std::string& tag) { return "W/" + tag; }, 412},
      {"the tag without quotes",
       [](const std::string& tag) { return tag.substr(1, tag.size() - 2); }, 412},
  };
  int n = 0;
  for (const auto& [name, header, status] : cases) {
    SCOPED_TRACE(name);
    const std::string if_match = header(get(id).etag);
    const Answer answer = patch(id, Json{{"note", "n" + std::to_string(++n)}}, if_match.c_str());
    EXPECT_EQ(answer.status, status) << answer.body.dump();
  }
  EXPECT_EQ(remove(id, R"("0000")").status, 412);
  const Answer deleted = remove(id, "*");
  EXPECT_EQ(deleted.status, 200);
  EXPECT_EQ(deleted.body, Json({{"id", id}, {"deleted", true}}));
  const Answer gone = remove(id, "*");
  EXPECT_EQ(gone.status, 200);
  EXPECT_EQ(gone.body["error"]["code"], "not_found");
}

// A receipt keeps the id made from the content it was first stored with; registering or importing
// that first content again is the same receipt, not a failure of the whole batch or file.
TEST_F(ReceiptEditsTest, TheOriginalOfACorrectedReceiptIsADuplicateOfIt) {
  Json original = numbered_receipt(1);
  original["store"]["name"] = "サンセット石油";
  original["transaction"]["date"] = "2024-05-11";
  const std::string id = registered(original);
  ASSERT_EQ(patch(id, Json{{"transaction", {{"date", "2024-05-12"}}}}).body["updated"], true);

  const Answer batch = post("/api/receipts", Json{{"receipts", {numbered_receipt(2), original}}});
  EXPECT_EQ(batch.status, 200) << batch.body.dump();
  EXPECT_EQ(batch.body["results"][0]["status"], "ok");
  EXPECT_EQ(batch.body["results"][1]["status"], "duplicate");
  EXPECT_EQ(batch.body["results"][1]["existingId"], id);

  const Answer imported = post(
      "/api/import/json", Json{{"version", "1"}, {"receipts", {original, numbered_receipt(3)}}});
  EXPECT_EQ(imported.status, 200) << imported.body.dump();
  EXPECT_EQ(imported.body["imported"], 1) << imported.body.dump();
  EXPECT_EQ(imported.body["duplicates"], 1) << imported.body.dump();

  EXPECT_EQ(get(id).body["transaction"]["date"], "2024-05-12");
  EXPECT_EQ(read(client.Get("/api/receipts?limit=0")).body["totalCount"], 3);
}

}  // namespace
}  // namespace norimo::http
