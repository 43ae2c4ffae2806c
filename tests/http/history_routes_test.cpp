// The history and trash endpoints: what each answers, revert with and without a current tag,
// the trash round trip over HTTP, refusals of malformed requests, and the origin the web and
// desktop programs record.
#include <gtest/gtest.h>
#include <httplib.h>

#include <string>

#include "host_fixture.h"
#include "http/api.h"
#include "norimo/storage/receipt_history.h"
#include "support/receipt_fixtures.h"

namespace norimo::http {
namespace {

using norimo::testing::numbered_receipt;

// Changes receipts over HTTP and reads the effect back from the history and trash endpoints. A
// test registers numbered receipts, keeps their ids, then patches, reverts, deletes or restores
// them and compares versions, diffs and tags. The host, client, registered(), post() and read()
// come from the base fixture, and the helpers here add the remaining verbs. Versions build up with
// each change, so the expected indexes and sizes depend on the order of calls within a test.
class HistoryRoutesTest : public norimo::testing::HostTest {
 protected:
  Answer get(const std::string& path) { return read(client.Get(path.c_str())); }
  Answer remove(const std::string& path) { return read(client.Delete(path.c_str())); }
  // Wraps the changes in the patch member the route expects and sends no If-Match, so the edit
  // doesn't depend on a tag the test has read earlier.
  Answer patch(const std::string& id, const Json& patch) {
    const Json body = {{"patch", patch}};
    return read(client.Patch(("/api/receipts/" + id).c_str(), body.dump(), "application/json"));
  }
};

TEST_F(HistoryRoutesTest, HistoryListsVersionsNewestFirstWithTheirReceipts) {
  const std::string id = registered(numbered_receipt(1));
  patch(id, {{"note", "メモ"}});
  const Answer answer = get("/api/receipts/" + id + "/history");
  ASSERT_EQ(answer.status, 200);
  const Json& history = answer.body["history"];
  ASSERT_EQ(history.size(), 2u) << answer.body.dump();
  // Registering made version 1 and the patch version 2, so index 0 holds the newer one.
  EXPECT_EQ(history[0]["version"], 2);
  EXPECT_EQ(history[0]["action"], "update");
  EXPECT_EQ(history[0]["origin"], "web");
  EXPECT_EQ(history[0]["receipt"]["note"], "メモ");
  // A diff entry is a pair of old and new value. The note was unset before, hence null first.
  EXPECT_EQ(history[0]["diff"]["note"], Json::array({nullptr, "メモ"}));
  EXPECT_EQ(history[1]["action"], "register");
  // Version 1 still shows the receipt as it was registered, not with the later note.
  EXPECT_TRUE(history[1]["receipt"]["note"].is_null());
  EXPECT_EQ(get("/api/receipts/rcpt_20240101_deadbeef/history").body["error"]["code"], "not_found");
}

TEST_F(HistoryRoutesTest, RevertHonoursIfMatchAndWritesANewVersion) {
  const std::string id = registered(numbered_receipt(1));
  // Read before the patch, so that it is out of date by the time the revert is sent.
  const std::string first_tag = get("/api/receipts/" + id).etag;
  patch(id, {{"note", "メモ"}});
  const std::string current_tag = get("/api/receipts/" + id).etag;

  const Answer stale = post("/api/receipts/" + id + "/revert", {{"version", 1}}, first_tag.c_str());
  EXPECT_EQ(stale.status, 412);
  EXPECT_EQ(stale.body["error"]["code"], "precondition_failed");
  // The refusal brings the current receipt along, so a client can show what changed without
  // another request. The history size of 2 below shows that no version was written.
  EXPECT_EQ(stale.body["receipt"]["note"], "メモ");
  EXPECT_EQ(get("/api/receipts/" + id + "/history").body["history"].size(), 2u);

  const Answer done =
      post("/api/receipts/" + id + "/revert", {{"version", 1}}, current_tag.c_str());
  EXPECT_EQ(done.status, 200);
  EXPECT_EQ(done.body["updated"], true) << done.body.dump();
  // Going back to version 1 turns the earlier diff around: the note goes from メモ to null.
  EXPECT_EQ(done.body["diff"]["note"], Json::array({"メモ", nullptr}));
  // The answer carries the tag of the reverted receipt, so a next edit can be made conditional
  // straight away.
  EXPECT_EQ(done.etag, get("/api/receipts/" + id).etag);
  EXPECT_EQ(get("/api/receipts/" + id + "/history").body["history"][0]["action"], "revert");

  // Without a tag it goes through as well.
  EXPECT_EQ(post("/api/receipts/" + id + "/revert", {{"version", 2}}).body["updated"], true);
  // By now the history holds four versions: the registration, the patch and two reverts. 9 lies
  // beyond them.
  EXPECT_EQ(post("/api/receipts/" + id + "/revert", {{"version", 9}}).body["error"]["code"],
            "version_not_found");
}

TEST_F(HistoryRoutesTest, MalformedRevertsAreRefusedAndChangeNothing) {
  const std::string id = registered(numbered_receipt(1));
  struct Case {
    const char* name;
    Json body;
  };
  // Versions start at 1, so 0 is refused as malformed rather than looked up. The last two cases
  // pair a valid version with one bad member, which leaves that member as the reason.
  const Case cases[] = {
      {"no version", Json::object()},
      {"version as text", {{"version", "1"}}},
      {"version 0", {{"version", 0}}},
      {"undeclared member", {{"version", 1}, {"patch", Json::object()}}},
      {"allowWarnings not a boolean", {{"version", 1}, {"allowWarnings", "yes please"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Answer answer = post("/api/receipts/" + id + "/revert", c.body);
    EXPECT_GE(answer.status, 400);
    EXPECT_LT(answer.status, 500);
  }
  // A single version remains, the registration, so none of the refused requests wrote one.
  EXPECT_EQ(get("/api/receipts/" + id + "/history").body["history"].size(), 1u);
}

TEST_F(HistoryRoutesTest, TrashRoundTripRestoreRefusalAndPermanentDeletion) {
  const std::string a = registered(numbered_receipt(1));
  const std::string b = registered(numbered_receipt(2));
  // Kept whole for comparison after the restore, which must bring back the same answer in full and
  // not just the id.
  const Json before = get("/api/receipts/" + a).body;
  remove("/api/receipts/" + a);
  remove("/api/receipts/" + b);

  const Answer trash = get("/api/trash");
  EXPECT_EQ(trash.body["totalCount"], 2);
  ASSERT_EQ(trash.body["receipts"].size(), 2u);
  // b was deleted after a, and the trash lists the latest deletion first.
  EXPECT_EQ(trash.body["receipts"][0]["id"], b);
  EXPECT_TRUE(trash.body["receipts"][0].contains("deletedAt"));
  EXPECT_EQ(get("/api/trash?limit=1").body["receipts"].size(), 1u);
  EXPECT_EQ(get("/api/trash?limit=x").status, 422);
  EXPECT_EQ(get("/api/receipts").body["totalCount"], 0);

  const Answer restored = post("/api/trash/" + a + "/restore", Json::object());
  EXPECT_EQ(restored.body["restored"], true) << restored.body.dump();
  EXPECT_EQ(get("/api/receipts/" + a).body, before);
  // The first restore took a out of the trash, so a second one finds nothing there.
  EXPECT_EQ(post("/api/trash/" + a + "/restore", Json::object()).body["error"]["code"],
            "not_found");

  // A receipt with b's duplicate key (its content, corrected into another receipt) blocks b.
  patch(a, numbered_receipt(2));
  // a now has the content of receipt 2, the same as b in the trash. The refusal names a as the
  // receipt in the way, and b stays in the trash for the deletion below.
  const Answer refused = post("/api/trash/" + b + "/restore", Json::object());
  EXPECT_EQ(refused.body["restored"], false);
  EXPECT_EQ(refused.body["error"]["code"], "duplicate_receipt");
  EXPECT_EQ(refused.body["existingId"], a);

  // Deleting from the trash is final: a second attempt finds nothing, and the history of b is gone
  // with it.
  EXPECT_EQ(remove("/api/trash/" + b).body["deleted"], true);
  EXPECT_EQ(remove("/api/trash/" + b).body["error"]["code"], "not_found");
  EXPECT_EQ(get("/api/receipts/" + b + "/history").body["error"]["code"], "not_found");
  remove("/api/receipts/" + a);
  // Emptying the trash answers a count, where deleting one entry answers true. b is already gone,
  // so a alone makes it 1.
  EXPECT_EQ(remove("/api/trash").body["deleted"], 1);
  EXPECT_EQ(get("/api/trash").body["totalCount"], 0);
}

TEST_F(HistoryRoutesTest, TheDesktopProgramRecordsItsChangesAsTheApps) {
  const std::string id = registered(numbered_receipt(1));
  // The host runs inside the test process, so the setting reaches its next request without a
  // restart.
  set_change_origin(ChangeOrigin::App);
  patch(id, {{"note", "窓から"}});
  // Set back before the second patch, which expects web. The setting isn't tied to the fixture, so
  // leaving it on App could carry over into later tests in the same process.
  set_change_origin(ChangeOrigin::Web);
  patch(id, {{"note", "ブラウザから"}});
  const Json history = get("/api/receipts/" + id + "/history").body["history"];
  ASSERT_EQ(history.size(), 3u);
  EXPECT_EQ(history[0]["origin"], "web");
  EXPECT_EQ(history[1]["origin"], "app");
  // The oldest entry is the registration, made before the origin was switched.
  EXPECT_EQ(history[2]["origin"], "web");
}

}  // namespace
}  // namespace norimo::http
