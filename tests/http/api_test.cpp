/*
 * Drives the receipt API over HTTP and checks statuses, JSON bodies, headers and downloads. Most
 * tests seed the book with register_all, send a request through the fixture's helpers and look at
 * the Answer that send makes of the result, then often read the book again to see what was stored.
 * Two kinds of failure recur: a request that does not fit its declaration gets a 4xx status naming
 * the member, while a problem with the data, such as an unknown receipt, often comes as status 200
 * with an error in the body. The storage behind the API is shared by the process, so the test that
 * changes the database path empties the slot before and after.
 */
#include "http/api.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <iterator>
#include <limits>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "host_fixture.h"
#include "http/download_names.h"
#include "norimo/platform/time_text.h"
#include "support/receipt_fixtures.h"
#include "support/test_files.h"

namespace norimo::http {
namespace {

using norimo::testing::gaizei_drugstore;
using norimo::testing::naizei_supermarket;
using norimo::testing::naizei_with_sum_warning;
using norimo::testing::numbered_receipt;
using norimo::testing::vending_machine_drink;

using norimo::testing::member_names;

// Reads in binary so that the bytes can be compared with a download. A file that cannot be opened
// gives an empty string and no error.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The API over a real server and a database in a temporary directory.
class ApiTest : public ::testing::Test {
 protected:
  // The raw text is kept beside the parsed body because some tests compare exact wording or member
  // order, and others download bytes that are not JSON.
  struct Answer {
    int status = 0;
    Json body;
    httplib::Headers headers;
    std::string raw;
  };

  // A request without an answer is recorded as a failure that does not stop the test. The caller
  // then gets status 0 and a null body, so its own checks fail too.
  Answer send(const httplib::Result& result) {
    Answer answer;
    if (!result) {
      ADD_FAILURE() << "no answer: " << httplib::to_string(result.error());
      return answer;
    }
    answer.status = result->status;
    answer.raw = result->body;
    answer.headers = result->headers;
    // Database and CSV downloads pass through here as well. Parsing without exceptions marks their
    // body as discarded, and those tests use raw instead.
    answer.body = Json::parse(result->body, nullptr, false);
    return answer;
  }
  Answer get(const std::string& path) { return send(client.Get(path.c_str())); }
  Answer del(const std::string& path) { return send(client.Delete(path.c_str())); }
  // Sends application/json every time; tests that need another content type or a broken body call
  // the client directly.
  Answer post(const std::string& path, const Json& body) {
    return send(client.Post(path.c_str(), body.dump(), "application/json"));
  }
  Answer patch(const std::string& path, const Json& body) {
    return send(client.Patch(path.c_str(), body.dump(), "application/json"));
  }

  // Registers receipts and answers their new ids.
  std::vector<std::string> register_all(const Json& receipts) {
    const Answer answer = post("/api/receipts", Json{{"receipts", receipts}});
    std::vector<std::string> ids;
    // A receipt that was not stored fails the check but still adds an entry, empty if it has no
    // id, so positions in the list keep matching the receipts passed in.
    for (const auto& result : answer.body["results"]) {
      EXPECT_EQ(result["status"], "ok") << result.dump();
      ids.push_back(result.value("id", ""));
    }
    return ids;
  }

  // A limit of 0 lists no receipts, while totalCount still counts every match, so this reads the
  // size of the book without fetching it.
  std::int64_t stored_count() { return get("/api/receipts?limit=0").body["totalCount"]; }

  // The refusal envelope of the HTTP layer names the offending member; nothing else runs.
  void expect_refused(const Answer& answer, int status, const std::string& member) {
    EXPECT_EQ(answer.status, status) << answer.raw;
    EXPECT_EQ(answer.body["error"]["code"], "invalid_request") << answer.raw;
    // The default of an empty string turns a missing member into a plain mismatch instead of an
    // exception.
    EXPECT_EQ(answer.body["error"].value("member", ""), member) << answer.raw;
  }

  // The order of these three matters: members are built from top to bottom and destroyed in
  // reverse. The client needs a running host, and the host must be gone before the database it
  // serves.
  norimo::testing::TempDatabase database;
  norimo::testing::RunningHost host{WebSettings{}};
  httplib::Client client = host.client();
};

// Browsers accept Brotli; compressing each answer at the library's highest quality made a list
// of 50 receipts several times slower than sending it plain over loopback.
TEST_F(ApiTest, AnswersJsonUncompressedEvenWhenTheClientAcceptsBrotli) {
  // Braces around a single value build an array of one element in this JSON library, which is the
  // list register_all expects.
  register_all(Json{naizei_supermarket()});
  const Answer answer = send(client.Get("/api/receipts", {{"Accept-Encoding", "br, gzip"}}));
  EXPECT_EQ(answer.status, 200);
  // The request offers both br and gzip, so the missing header shows that the server chose not to
  // compress, not that it had no choice.
  EXPECT_EQ(answer.headers.count("Content-Encoding"), 0u);
  EXPECT_EQ(answer.body["totalCount"], 1) << answer.raw;
}

TEST_F(ApiTest, ListsReceiptsWithTheirCountAndTheLimitAsReceived) {
  register_all(Json{naizei_supermarket(), gaizei_drugstore(), numbered_receipt(1)});

  const Answer all = get("/api/receipts");
  EXPECT_EQ(all.status, 200);
  EXPECT_EQ(all.headers.find("Content-Type")->second, "application/json; charset=utf-8");
  EXPECT_EQ(member_names(all.body),
            (std::vector<std::string>{"receipts", "totalCount", "limit", "offset"}));
  EXPECT_EQ(all.body["receipts"].size(), 3u);
  EXPECT_EQ(all.body["totalCount"], 3);
  // Without a limit in the query the answer reports 50, which is also what the cases below expect
  // when they filter without giving one.
  EXPECT_EQ(all.body["limit"], 50);

  // The number listed and the total differ on purpose: the limit cuts the list, the filters alone
  // decide the total. With "limit=1" that is 1 listed out of 3.
  struct Case {
    std::string query;
    std::size_t listed;
    std::int64_t total;
    std::int64_t limit;
  };
  // Filters left empty, as in "date_from=&store=", count as not given, so all 3 receipts match.
  // The lowest 64-bit number shows that a negative limit can take any value without overflowing.
  const std::vector<Case> cases = {
      {"limit=0", 0, 3, 0},
      {"limit=1", 1, 3, 1},
      {"limit=-1", 3, 3, -1},
      // Any negative limit lists every match and is answered as given.
      {"limit=-2", 3, 3, -2},
      {"limit=-3", 3, 3, -3},
      {"limit=-9223372036854775808", 3, 3, std::numeric_limits<std::int64_t>::min()},
      {"limit=-3&needs_review=false&compact=true", 3, 3, -3},
      {"min_amount=500", 2, 2, 50},
      {"store=%E3%83%89%E3%83%A9%E3%83%83%E3%82%B0", 1, 1, 50},  // ドラッグ
      {"payment=%E3%82%AF%E3%83%AC%E3%82%B8%E3%83%83%E3%83%88&limit=0", 0, 1, 0},
      {"date_from=2024-05-02&date_to=2024-05-31", 1, 1, 50},
      {"date_from=&store=", 3, 3, 50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const Answer answer = get("/api/receipts?" + c.query);
    ASSERT_EQ(answer.status, 200) << answer.raw;
    EXPECT_EQ(answer.body["receipts"].size(), c.listed);
    EXPECT_EQ(answer.body["totalCount"], c.total);
    EXPECT_EQ(answer.body["limit"], c.limit);
  }

  // Numbers must be whole: neither letters nor a fraction are rounded or ignored, and the refusal
  // names the parameter.
  expect_refused(get("/api/receipts?limit=abc"), 422, "limit");
  expect_refused(get("/api/receipts?min_amount=1.5"), 422, "min_amount");
}

TEST_F(ApiTest, RegistersReceiptsAndAnswersTheEnvelopeUnchanged) {
  // A body without receipts is a valid request with nothing to do. Comparing the dumped text also
  // fixes the order of the members, which would change if Json sorted its keys.
  const Answer empty = post("/api/receipts", Json::object());
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(
      empty.body.dump(),
      R"({"results":[],"summary":{"ok":0,"warning":0,"duplicate":0,"error":0,"okWithWarnings":0}})");

  // A receipt with a warning is held back unless the request allows warnings: the count stays 0
  // here and becomes 1 after the same receipt is sent again with allowWarnings.
  const Answer blocked = post("/api/receipts", Json{{"receipts", {naizei_with_sum_warning()}}});
  EXPECT_EQ(blocked.body["results"][0]["status"], "warning");
  EXPECT_EQ(stored_count(), 0);

  const Answer forced = post(
      "/api/receipts", Json{{"receipts", {naizei_with_sum_warning()}}, {"allowWarnings", true}});
  EXPECT_EQ(forced.body["results"][0]["status"], "ok");
  EXPECT_EQ(stored_count(), 1);

  // The batch is turned down as a whole. Each of the 51 receipts gets an error result under status
  // 200, and the book keeps just the one stored above.
  Json too_many = Json::array();
  for (int n = 0; n < 51; ++n) too_many.push_back(numbered_receipt(n));
  const Answer over = post("/api/receipts", Json{{"receipts", too_many}});
  EXPECT_EQ(over.status, 200);
  EXPECT_EQ(over.body["results"].size(), 51u);
  EXPECT_EQ(over.body["summary"]["error"], 51);
  EXPECT_EQ(stored_count(), 1);
}

TEST_F(ApiTest, RefusesRequestsThatDoNotMatchTheirDeclarationsAndStoresNothing) {
  // The accepted spelling is allowWarnings. An unknown member is refused by name rather than
  // ignored, so a misspelt flag cannot silently lose its effect.
  expect_refused(
      post("/api/receipts", Json{{"receipts", {naizei_supermarket()}}, {"allow_warnings", true}}),
      422, "allow_warnings");
  // The first receipt is valid, yet it is not stored either: the whole body is checked before
  // anything is written, and the index points at the entry that failed.
  expect_refused(post("/api/receipts", Json{{"receipts", {naizei_supermarket(), "a string"}}}), 422,
                 "receipts[1]");
  // An empty body is answered with 422 and broken JSON with 400, though both name "body" as the
  // member.
  expect_refused(send(client.Post("/api/receipts", "", "application/json")), 422, "body");
  expect_refused(send(client.Post("/api/receipts", "{\"receipts\": [", "application/json")), 400,
                 "body");

  const Answer as_text = send(client.Post(
      "/api/receipts", Json{{"receipts", {naizei_supermarket()}}}.dump(), "text/plain"));
  // A wrong content type has a status and a code of its own, so expect_refused cannot be used
  // here.
  EXPECT_EQ(as_text.status, 415);
  EXPECT_EQ(as_text.body["error"]["code"], "unsupported_media_type");
  EXPECT_EQ(stored_count(), 0);
}

TEST_F(ApiTest, GetsAndDeletesReceiptsWithNotFoundAnswers) {
  const std::string id = register_all(Json{naizei_supermarket()}).at(0);

  const Answer found = get("/api/receipts/" + id);
  EXPECT_EQ(found.body["id"], id);
  EXPECT_EQ(found.body["store"]["name"], "まるやまスーパー 桜台店");

  // A receipt that does not exist is an answer and not a failed request: the status is 200 and the
  // body carries the error.
  const Answer missing = get("/api/receipts/rcpt_20240101_deadbeef");
  EXPECT_EQ(missing.status, 200);
  EXPECT_EQ(missing.body.dump(),
            R"({"error":{"code":"not_found","message":"receipt rcpt_20240101_deadbeef )"
            R"(が見つかりません"}})");

  EXPECT_EQ(del("/api/receipts/" + id).body.dump(), R"({"id":")" + id + R"(","deleted":true})");
  // Deleting twice does no harm. The second answer still has status 200 and repeats the id, but
  // says deleted is false and adds the error.
  const Answer again = del("/api/receipts/" + id);
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.body.dump(), R"({"id":")" + id +
                                   R"(","deleted":false,"error":{"code":)"
                                   R"("not_found","message":"receipt )" +
                                   id + R"( が見つかりません"}})");
}

TEST_F(ApiTest, UpdatesReceiptsThroughTheUpdateFlow) {
  const std::string id = register_all(Json{naizei_supermarket()}).at(0);

  const Answer empty = patch("/api/receipts/" + id, Json::object());
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(empty.body["updated"], false);
  EXPECT_EQ(empty.body["error"]["code"], "empty_patch");

  // The same empty body gives another error here, so the receipt is looked up before the patch is
  // found to be empty.
  const Answer unknown = patch("/api/receipts/rcpt_20240101_deadbeef", Json::object());
  EXPECT_EQ(unknown.body["error"]["code"], "not_found");

  const Answer done = patch("/api/receipts/" + id, Json{{"patch", {{"note", "メモ"}}}});
  EXPECT_EQ(done.body["updated"], true) << done.raw;
  EXPECT_EQ(get("/api/receipts/" + id).body["note"], "メモ");

  // Leaving the patch out is accepted and reported as empty_patch, whereas an explicit null does
  // not fit the declaration and is refused. So is a member beside the patch, even when it repeats
  // the id from the path.
  expect_refused(patch("/api/receipts/" + id, Json{{"patch", nullptr}}), 422, "patch");
  expect_refused(patch("/api/receipts/" + id, Json{{"patch", Json::object()}, {"id", id}}), 422,
                 "id");
}

TEST_F(ApiTest, SummarizesByStoreUnlessToldOtherwise) {
  register_all(Json{naizei_supermarket(), gaizei_drugstore()});

  const Answer by_store = get("/api/summarize");
  ASSERT_EQ(by_store.status, 200);
  ASSERT_TRUE(by_store.body.is_array()) << by_store.raw;
  EXPECT_EQ(by_store.body.size(), 2u);

  // The date bound leaves one of the two receipts, so one payment group remains.
  const Answer by_payment = get("/api/summarize?group_by=payment&date_from=2024-05-02");
  ASSERT_TRUE(by_payment.body.is_array()) << by_payment.raw;
  EXPECT_EQ(by_payment.body.size(), 1u);

  // An unknown grouping passes the check of the request and is answered with status 200 and an
  // error object in place of the array. This is why the tests check is_array before they count
  // groups.
  const Answer refused = get("/api/summarize?group_by=month");
  EXPECT_EQ(refused.status, 200);
  EXPECT_EQ(
      refused.body.dump(),
      R"({"error":{"code":"invalid_group_by","message":"group_by must be store|category|payment|tax_rate"}})");
}

TEST_F(ApiTest, AnswersAsTheAssistantIsAnswered) {
  std::vector<std::string> ids;
  const Answer registered =
      post("/api/receipts",
           {{"receipts", {naizei_supermarket(), gaizei_drugstore(), naizei_with_sum_warning()}},
            {"allowWarnings", true}});
  // Collected by hand because register_all does not send allowWarnings, which the third receipt
  // needs to be stored.
  for (const Json& result : registered.body["results"]) ids.push_back(result.value("id", ""));
  ASSERT_EQ(ids.size(), 3u);

  // Category totals with the 外税 tax shared out to them.
  EXPECT_EQ(get("/api/summarize?group_by=category").body,
            Json::parse(R"([{"key":"日用品","total":1452,"count":3,"totalWithTax":1517},
                            {"key":"食費","total":1448,"count":3,"totalWithTax":1467}])"));

  // The store filter folds as item search does: half-width kana find the full-width name.
  struct Case {
    std::string store;
    std::int64_t found;
  };
  // Width is folded between half-width and full-width kana, but Latin letters are not read as
  // kana, so the last name finds nothing. The second finds 2 because the receipt with the sum
  // warning comes from the same shop.
  for (const Case& c : std::vector<Case>{{"ﾄﾞﾗｯｸﾞ", 1}, {"まるやまｽｰﾊﾟｰ", 2}, {"ＭＡＲＵ", 0}}) {
    SCOPED_TRACE(c.store);
    // Given as parameters so that the client percent-encodes the kana; the other requests here
    // write their query into the path themselves.
    httplib::Params params{{"store", c.store}, {"compact", "true"}};
    const Answer answer = send(client.Get("/api/receipts", params, httplib::Headers{}));
    EXPECT_EQ(answer.body["totalCount"], c.found) << answer.raw;
  }

  // The review list, then the receipt marked reviewed leaves it; If-Match is honoured.
  const Answer review = get("/api/receipts?needs_review=true&compact=true");
  // Of the three receipts, the one stored despite its warning is the one waiting for review.
  ASSERT_EQ(review.body["totalCount"], 1) << review.raw;
  EXPECT_EQ(review.body["receipts"][0]["id"], ids[2]);
  EXPECT_TRUE(review.body["receipts"][0].contains("notices"));
  // The tag in If-Match does not fit the receipt, so the request must fail with 412 and leave the
  // receipt unreviewed. The next post sends no condition and goes through.
  const Answer stale = send(client.Post(
      ("/api/receipts/" + ids[2] + "/reviewed").c_str(),
      httplib::Headers{{"If-Match", "\"" + std::string(64, '0') + "\""}}, "", "application/json"));
  EXPECT_EQ(stale.status, 412) << stale.raw;
  const Answer marked = post("/api/receipts/" + ids[2] + "/reviewed", Json::object());
  EXPECT_EQ(marked.status, 200) << marked.raw;
  EXPECT_EQ(marked.body["reviewed"], true);
  // The answer carries an ETag, the kind of value a client can send back in If-Match with a later
  // change.
  EXPECT_EQ(marked.headers.count("ETag"), 1u);
  EXPECT_EQ(get("/api/receipts?needs_review=true").body["totalCount"], 0);
  EXPECT_EQ(
      post("/api/receipts/rcpt_20240101_deadbeef/reviewed", Json::object()).body["error"]["code"],
      "not_found");

  // A negative limit lists every receipt of the review list as well.
  EXPECT_EQ(get("/api/receipts?limit=-3").body["receipts"].size(), 3u);
  // The review list is empty by now, but the limit is still echoed as it was sent.
  EXPECT_EQ(get("/api/receipts?needs_review=true&limit=-3").body["limit"], -3);
}

TEST_F(ApiTest, ListsCategoriesAndStores) {
  // An empty book answers an empty array and not null or an error, so a caller can loop over it
  // without a special case.
  EXPECT_EQ(get("/api/categories").body, Json::array());
  register_all(Json{naizei_supermarket(), gaizei_drugstore()});
  const Answer categories = get("/api/categories");
  ASSERT_TRUE(categories.body.is_array());
  EXPECT_EQ(categories.body.size(), 2u);  // 食費, 日用品
  const Answer stores = get("/api/stores");
  ASSERT_TRUE(stores.body.is_array()) << stores.raw;
  EXPECT_EQ(stores.body.size(), 2u);
}

TEST_F(ApiTest, EditsDeletesAndMergesStores) {
  register_all(Json{naizei_supermarket(), gaizei_drugstore()});
  const Json stores = get("/api/stores").body;
  std::int64_t market = 0;
  std::int64_t drugstore = 0;
  // The ids are not known in advance and are found by name. The conditional expression below
  // chooses which variable is assigned, and any other name lands in drugstore, so this works for
  // exactly these two stores.
  for (const auto& store : stores) {
    (store["name"] == "まるやまスーパー 桜台店" ? market : drugstore) = store["id"];
  }
  const std::string market_path = "/api/stores/" + std::to_string(market);

  const Answer renamed = patch(market_path, Json{{"registration_number", "T1234567890123"}});
  EXPECT_EQ(renamed.status, 200) << renamed.raw;
  // Null clears a field, while a field that is left out stays as it was. The loop below checks
  // both: the address is gone and the phone number is unchanged.
  const Answer cleared = patch(market_path, Json{{"address", nullptr}});
  EXPECT_EQ(cleared.status, 200) << cleared.raw;
  for (const auto& store : get("/api/stores").body) {
    if (store["id"] != market) continue;
    EXPECT_EQ(store["registrationNumber"], "T1234567890123");
    EXPECT_TRUE(store["address"].is_null());
    EXPECT_EQ(store["phone"], "03-1234-5678");
  }
  EXPECT_EQ(patch(market_path, Json::object()).body.dump(),
            R"({"updated":false,"error":{"code":"empty_patch","message":"更新内容が空です"}})");

  // An id that is not a number is refused before any store is looked up. Edit and delete name it
  // store_id, and merge names it source_id.
  expect_refused(patch("/api/stores/abc", Json{{"name", "x"}}), 422, "store_id");
  expect_refused(del("/api/stores/abc"), 422, "store_id");
  expect_refused(post(market_path + "/merge", Json::object()), 422, "into");
  expect_refused(post("/api/stores/x/merge", Json{{"into", 1}}), 422, "source_id");

  EXPECT_EQ(post(market_path + "/merge", Json{{"into", market}}).body["error"]["code"],
            "merge_self");
  // A store that a receipt still refers to cannot be deleted. Merging it into another is the way
  // to remove it, as the next step does.
  EXPECT_EQ(del(market_path).body["error"]["code"], "store_in_use");
  const Answer merged = post(market_path + "/merge", Json{{"into", drugstore}});
  EXPECT_EQ(merged.status, 200);
  EXPECT_FALSE(merged.body.contains("error")) << merged.raw;
  EXPECT_EQ(get("/api/stores").body.size(), 1u);

  // The numbered receipt brings in a store of its own. Once the receipt is deleted that store has
  // no receipts left, so it may be deleted.
  const std::string cafe_receipt = register_all(Json{numbered_receipt(1)}).at(0);
  del("/api/receipts/" + cafe_receipt);
  for (const auto& store : get("/api/stores").body) {
    // After the merge the drugstore was the single store left, so whatever else is listed came
    // with the receipt just deleted.
    if (store["id"] == drugstore) continue;
    const Answer deleted = del("/api/stores/" + std::to_string(store["id"].get<std::int64_t>()));
    EXPECT_EQ(deleted.status, 200);
    EXPECT_FALSE(deleted.body.contains("error")) << deleted.raw;
  }
  EXPECT_EQ(get("/api/stores").body.size(), 1u);
}

// The bytes of a database file with its change counter, schema cookie and version-valid-for
// number zeroed.
std::string with_header_counters_cleared(std::string bytes) {
  for (std::size_t offset : {24, 40, 92}) {
    // Overwrites four bytes in place, so the length stays the same. The check on the size leaves a
    // short file alone: at offset 92 the text needs at least 96 bytes.
    if (bytes.size() >= offset + 4) bytes.replace(offset, 4, 4, '\0');
  }
  return bytes;
}

TEST_F(ApiTest, DownloadsTheDatabaseFileAsAnAttachment) {
  register_all(Json{naizei_supermarket()});
  // The stamp in the file name is made somewhere between these two calls, so the test compares it
  // with a range and does not fail when the second changes on the way.
  const std::string before = local_file_stamp(std::chrono::system_clock::now());
  const Answer download = get("/api/export/db");
  const std::string after = local_file_stamp(std::chrono::system_clock::now());

  EXPECT_EQ(download.status, 200);
  EXPECT_EQ(download.headers.find("Content-Type")->second, "application/vnd.sqlite3");
  std::smatch stamp;
  const std::string disposition = download.headers.find("Content-Disposition")->second;
  ASSERT_TRUE(std::regex_match(disposition, stamp,
                               std::regex(R"(attachment; filename="norimo-(\d{8}-\d{6})\.db")")))
      << disposition;
  // Comparing as text works because the stamp has a fixed width and runs from year to second:
  // "20250131-090507" sorts before "20250131-090508".
  EXPECT_GE(stamp[1].str(), before);
  EXPECT_LE(stamp[1].str(), after);
  // A snapshot taken with SQLite's backup API: the live file's pages, except the counters in the
  // header that SQLite advances in every copy it writes.
  EXPECT_TRUE(with_header_counters_cleared(download.raw) ==
              with_header_counters_cleared(read_file(database.path())));

  // The database was already in use, so a file that vanishes is reported with 404 and not quietly
  // replaced by an empty one.
  std::filesystem::remove(database.path());
  const Answer gone = get("/api/export/db");
  EXPECT_EQ(gone.status, 404);
  EXPECT_EQ(gone.body.dump(), R"({"error":{"code":"db_not_found","message":"DB file )" +
                                  database.path().string() + R"( が見つかりません"}})");
}

TEST_F(ApiTest, TheFirstRequestCreatesTheDatabase) {
  ASSERT_FALSE(std::filesystem::exists(database.path()));
  // Here the export is the first request, and it creates the file; once the database has been
  // opened, a missing file gives 404 instead.
  const Answer download = get("/api/export/db");
  EXPECT_EQ(download.status, 200);
  // The header ends with a zero byte. The length of 16 has to be given, because a string built
  // from the bare literal would stop before that byte, after 15 characters.
  EXPECT_TRUE(download.raw.starts_with(std::string("SQLite format 3\0", 16)));
}

TEST_F(ApiTest, ExportsJsonAsAnAttachment) {
  register_all(Json{naizei_supermarket(), gaizei_drugstore()});
  const Answer exported = get("/api/export/json");
  EXPECT_EQ(exported.status, 200);
  EXPECT_EQ(exported.headers.find("Content-Type")->second, "application/json; charset=utf-8");
  EXPECT_TRUE(
      std::regex_match(exported.headers.find("Content-Disposition")->second,
                       std::regex(R"(attachment; filename="norimo-export-\d{8}-\d{6}\.json")")));
  // There is no separatePurchases member here because no receipt was stored as one, and the
  // comparison covers the order of the names too.
  EXPECT_EQ(member_names(exported.body),
            (std::vector<std::string>{"version", "exportedAt", "receipts"}));
  EXPECT_EQ(exported.body["receipts"].size(), 2u);
  EXPECT_NE(exported.raw.find("まるやまスーパー"), std::string::npos);  // UTF-8, not \u escapes
}

TEST_F(ApiTest, ImportsJsonWithTheBodysFlagOverTheQuerys) {
  const Json envelope = Json{{"version", "1"}, {"receipts", {naizei_with_sum_warning()}}};
  Json body_blocks = envelope;
  // The flag in the body is false and the one in the query is true. The body wins, so the receipt
  // counts as a warning and is not imported.
  body_blocks["allowWarnings"] = false;
  const Answer blocked = post("/api/import/json?allowWarnings=true", body_blocks);
  EXPECT_EQ(blocked.status, 200);
  EXPECT_EQ(blocked.body["imported"], 0) << blocked.raw;
  EXPECT_EQ(blocked.body["warnings"], 1);

  Json body_null = envelope;
  // Null in the body counts as not given, so the query's true applies and the same receipt is
  // imported.
  body_null["allowWarnings"] = nullptr;
  const Answer imported = post("/api/import/json?allowWarnings=true", body_null);
  EXPECT_EQ(imported.body["imported"], 1) << imported.raw;

  // A missing version is reported as unsupported by the import itself. The number 1 in the next
  // line has the wrong type and is refused earlier, with 422.
  EXPECT_EQ(post("/api/import/json", Json::object()).body["error"]["code"], "unsupported_version");
  expect_refused(post("/api/import/json", Json{{"version", 1}}), 422, "version");
  expect_refused(post("/api/import/json?allowWarnings=maybe", envelope), 422, "allowWarnings");
  EXPECT_EQ(stored_count(), 1);
}

// Two tickets of one price: the second is stored only on request, and so is a second ticket
// identical to it (two copies bought): the mark is accepted on every duplicate answer, items
// alike or not. An export of the book, imported after the book was emptied, gives all back, and
// a second import only duplicates.
TEST_F(ApiTest, ASeparatePurchaseIsStoredOnRequestAndSurvivesTheRoundTrip) {
  const std::string first = register_all(Json{vending_machine_drink("切符 A")})[0];
  const Json second = Json{vending_machine_drink("切符 B")};
  const Answer offered = post("/api/receipts", Json{{"receipts", second}});
  // The second ticket is reported as a duplicate of the first and names it. Because "切符 B" differs
  // from "切符 A", itemsDiffer is set so that the caller can tell them apart.
  EXPECT_EQ(offered.body["results"][0]["existingId"], first);
  EXPECT_EQ(offered.body["results"][0]["itemsDiffer"], true);
  // The marks are positions in the list of receipts sent, counted from 0. The list has one entry,
  // so 3 points at nothing and the request is refused.
  expect_refused(post("/api/receipts", Json{{"receipts", second}, {"separatePurchases", {3}}}), 422,
                 "separatePurchases");
  const Answer stored =
      post("/api/receipts", Json{{"receipts", second}, {"separatePurchases", {0}}});
  ASSERT_EQ(stored.body["results"][0]["status"], "ok") << stored.raw;
  const Answer same_paper = post("/api/receipts", Json{{"receipts", second}});
  EXPECT_EQ(same_paper.body["results"][0]["status"], "duplicate");
  // The same ticket is already in the book, so the items are alike and the member is left out
  // rather than set to false.
  EXPECT_FALSE(same_paper.body["results"][0].contains("itemsDiffer"));
  const Answer second_copy =
      post("/api/receipts", Json{{"receipts", second}, {"separatePurchases", {0}}});
  ASSERT_EQ(second_copy.body["results"][0]["status"], "ok") << second_copy.raw;
  EXPECT_EQ(second_copy.body["results"][0]["notices"][0]["code"], "separate_purchase");
  // Two tickets of this price are already stored, which makes this one the third purchase.
  EXPECT_EQ(second_copy.body["results"][0]["notices"][0]["params"]["purchase"], 3);

  const Answer exported = get("/api/export/json");
  // Of the three receipts, the first was stored without a mark, so the export lists two. Each
  // mark's index points into the exported receipts, and both lead to "切符 B".
  ASSERT_EQ(exported.body["separatePurchases"].size(), 2u) << exported.raw;
  for (const Json& mark : exported.body["separatePurchases"]) {
    EXPECT_EQ(exported.body["receipts"][mark["index"].get<std::size_t>()]["items"][0]["name"],
              "切符 B");
  }
  const Json listed = get("/api/receipts").body["receipts"];
  for (const Json& receipt : listed) {
    EXPECT_EQ(del("/api/receipts/" + receipt["id"].get<std::string>()).status, 200);
  }
  // The book has to be empty here, or the import below would report duplicates and prove nothing
  // about the marks.
  ASSERT_EQ(stored_count(), 0);
  const Answer imported = post("/api/import/json", exported.body);
  EXPECT_EQ(imported.body["imported"], 3) << imported.raw;
  // The marks let the three receipts in once. On a second import they are recognised as already
  // present, so the count stays at 3.
  EXPECT_EQ(post("/api/import/json", exported.body).body["duplicates"], 3);
  EXPECT_EQ(stored_count(), 3);
}

TEST_F(ApiTest, AMergeIsRememberedAndItsAliasCanBeRemoved) {
  Json half = naizei_supermarket();
  half["store"]["name"] = "まるやまｽﾄｱ";
  register_all(Json{half, naizei_supermarket()});
  const Json stores = get("/api/stores").body;
  // Searches the list fetched before the merge, since the merged store is no longer listed
  // afterwards. An unknown name gives 0.
  const auto id_of = [&](const std::string& name) {
    for (const Json& store : stores) {
      if (store["name"] == name) return store["id"].get<std::int64_t>();
    }
    return std::int64_t{0};
  };
  const std::int64_t target = id_of("まるやまスーパー 桜台店");
  ASSERT_EQ(
      post("/api/stores/" + std::to_string(id_of("まるやまｽﾄｱ")) + "/merge", Json{{"into", target}})
          .body["merged"],
      true);
  const Json merged = get("/api/stores").body;
  ASSERT_EQ(merged.size(), 1u);
  ASSERT_EQ(merged[0]["aliases"].size(), 1u);
  EXPECT_EQ(merged[0]["aliases"][0]["name"], "まるやまｽﾄｱ");

  // A different date keeps this receipt from being a duplicate of the first, and the day of the
  // week is changed with it because 2024-06-01 is a Saturday.
  Json later = half;
  later["transaction"]["date"] = "2024-06-01";
  later["transaction"]["dayOfWeek"] = "土";
  const std::string id = register_all(Json{later})[0];
  // The receipt was sent with the old name and comes back under the store it was merged into,
  // which is what the alias is for.
  EXPECT_EQ(get("/api/receipts/" + id).body["store"]["name"], "まるやまスーパー 桜台店");

  // The id is a JSON number, and dump gives its digits for the path.
  const std::string alias = "/api/store-aliases/" + merged[0]["aliases"][0]["id"].dump();
  EXPECT_EQ(del(alias).body, Json::parse(R"({"deleted":true})"));
  EXPECT_EQ(del(alias).body["error"]["code"], "not_found");
  // When the last alias is gone the member disappears altogether; it is not left as an empty
  // array.
  EXPECT_FALSE(get("/api/stores").body[0].contains("aliases"));
}

TEST_F(ApiTest, UploadWithoutAFilePartAnswersNoFileUploaded) {
  // The raw string needs the extra letter in its delimiter because the message contains a closing
  // bracket followed by a quote, which would end a plain one.
  const std::string expected =
      R"j({"error":{"code":"no_file_uploaded","message":"ファイルが指定されていません (field name: 'file')"}})j";
  EXPECT_EQ(post("/api/import/db", Json::object()).raw, expected);
  // The part is found by its field name. A file sent as "upload" counts as no file at all,
  // although its file name and type look right.
  const httplib::MultipartFormDataItems other_name = {
      {"upload", "SQLite format 3", "norimo.db", "application/octet-stream"}};
  const Answer wrong_part = send(client.Post("/api/import/db", other_name));
  EXPECT_EQ(wrong_part.status, 200);
  EXPECT_EQ(wrong_part.raw, expected);

  const httplib::MultipartFormDataItems empty_part = {
      {"file", "", "norimo.db", "application/octet-stream"}};
  const Answer empty = send(client.Post("/api/import/db", empty_part));
  EXPECT_EQ(empty.body["error"]["code"], "no_file_uploaded");
  // An empty file shares the error code with a missing one but has a message of its own, so a
  // caller can tell the two apart.
  EXPECT_NE(empty.raw, expected);
}

TEST_F(ApiTest, RestoresAnUploadedDatabaseAndServesItAtOnce) {
  const std::string id = register_all(Json{naizei_supermarket()}).at(0);
  // The exported bytes serve as the backup. The book is then changed so that it holds a different
  // receipt, and the restore can be seen to bring the first one back.
  const std::string saved = get("/api/export/db").raw;
  del("/api/receipts/" + id);
  register_all(Json{gaizei_drugstore()});

  const httplib::MultipartFormDataItems upload = {
      {"file", saved, "backup.db", "application/vnd.sqlite3"}};
  const Answer restored = send(client.Post("/api/import/db", upload));
  EXPECT_EQ(restored.status, 200);
  EXPECT_EQ(restored.body["success"], true) << restored.raw;
  EXPECT_EQ(restored.body["restoredFrom"], "backup.db");
  EXPECT_TRUE(restored.body["backupPath"].is_string());

  // Read through the same running host: a storage still attached to the replaced file would list
  // the drugstore's receipt instead.
  const Json listed = get("/api/receipts").body;
  ASSERT_EQ(listed["totalCount"], 1);
  EXPECT_EQ(listed["receipts"][0]["id"], id);

  const httplib::MultipartFormDataItems garbage = {{"file", "not a database", "x.db", ""}};
  EXPECT_EQ(send(client.Post("/api/import/db", garbage)).body["error"]["code"],
            "invalid_sqlite_file");
}

TEST_F(ApiTest, AnUploadAsTheFirstRequestBacksUpTheFreshFile) {
  norimo::testing::TempDir other;
  // Makes a real database in another directory and takes its bytes. The source object ends with
  // the lambda, before the upload is sent.
  const std::string saved = [&] {
    Storage source(other / "source.db");
    return read_file(source.db_path());
  }();
  const httplib::MultipartFormDataItems upload = {{"file", saved, "", ""}};
  const Answer restored = send(client.Post("/api/import/db", upload));
  EXPECT_EQ(restored.body["success"], true) << restored.raw;
  EXPECT_TRUE(restored.body["backupPath"].is_string());
  // The part has no file name, so there is nothing to report as the origin, and the answer gives
  // null instead of an empty string.
  EXPECT_TRUE(restored.body["restoredFrom"].is_null());
}

TEST_F(ApiTest, ConcurrentRequestsShareOneStorage) {
  std::vector<std::thread> clients;
  // Sized before the threads start. Each of them writes its own element and the vector never
  // grows, so no lock is needed.
  std::vector<int> statuses(8, 0);
  for (int n = 0; n < 8; ++n) {
    // The number is captured by value because the loop changes it while the threads run. The rest
    // is captured by reference and stays valid until the join below.
    clients.emplace_back([&, n] {
      httplib::Client own = host.client();
      const auto result = own.Post(
          "/api/receipts", Json{{"receipts", {numbered_receipt(n)}}}.dump(), "application/json");
      // A request without an answer is stored as -1, which the check for 200 then reports from the
      // main thread.
      statuses[n] = result ? result->status : -1;
    });
  }
  for (auto& thread : clients) thread.join();
  for (int status : statuses) EXPECT_EQ(status, 200);
  EXPECT_EQ(stored_count(), 8);
  EXPECT_EQ(get_storage().get(), get_storage().get());
}

TEST_F(ApiTest, UnknownApiPathsAnswer404WithAnEnvelope) {
  const Answer answer = get("/api/nonexistent");
  EXPECT_EQ(answer.status, 404);
  EXPECT_EQ(answer.body["error"]["code"], "not_found");
  // A method that a known path does not support is answered like an unknown path, with 404 and not
  // 405.
  EXPECT_EQ(send(client.Put("/api/receipts", "{}", "application/json")).status, 404);
}

TEST(StorageSlot, AFailedConstructionAnswers500AndIsTriedAgain) {
  norimo::testing::TempDir dir;
  norimo::testing::write_text_file(dir / "blocker", "a file where a directory should be");
  // The path leads through a plain file, so the directory for the database cannot be created and
  // opening the storage fails.
  setenv("NORIMO_DB_PATH", (dir / "blocker/norimo.db").c_str(), 1);
  // The slot may still hold the storage of an earlier test. It has to be emptied so that the
  // request below opens one from the new path.
  empty_storage_slot();
  norimo::testing::RunningHost host{WebSettings{}};
  httplib::Client client = host.client();

  ::testing::internal::CaptureStderr();
  const auto failed = client.Get("/api/receipts");
  // Stderr is captured around this one request, so the text can be searched for the log line that
  // belongs to it.
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->status, 500);
  EXPECT_EQ(Json::parse(failed->body)["error"]["code"], "internal_error");
  EXPECT_NE(log.find("ERROR norimo.api: GET /api/receipts failed: "), std::string::npos) << log;

  // The host keeps running and just the path changes. Success now shows that the failed attempt
  // was not remembered.
  setenv("NORIMO_DB_PATH", (dir / "data/norimo.db").c_str(), 1);
  EXPECT_EQ(client.Get("/api/receipts")->status, 200);
  EXPECT_TRUE(std::filesystem::exists(dir / "data/norimo.db"));
  // Emptied again so that a later test does not receive a storage whose file lies in this test's
  // temporary directory.
  empty_storage_slot();
}

TEST(DownloadNames, StampTheLocalTime) {
  // The fields of tm count from different starting points: years from 1900, months from 0, so 0 is
  // January, and days from 1.
  std::tm local{};
  local.tm_year = 2025 - 1900;
  local.tm_mon = 0;
  local.tm_mday = 31;
  local.tm_hour = 9;
  local.tm_min = 5;
  local.tm_sec = 7;
  // A negative value leaves it to mktime to find out whether daylight saving time applied, so the
  // test holds in any time zone.
  local.tm_isdst = -1;
  const auto when = std::chrono::system_clock::from_time_t(std::mktime(&local));
  // One-digit parts are padded with a zero: 9:05:07 becomes 090507.
  EXPECT_EQ(json_export_name(when), "norimo-export-20250131-090507.json");
  EXPECT_EQ(db_download_name(when), "norimo-20250131-090507.db");
}

}  // namespace
}  // namespace norimo::http

namespace norimo::http {
namespace {

// Amount bounds on the listing: inclusive, combinable, and refused in Japanese when not whole
// yen, naming the parameter.
TEST_F(ApiTest, ListsReceiptsWithinAnAmountRange) {
  register_all(Json{naizei_supermarket(), gaizei_drugstore()});  // totals 1002 and 980
  struct Case {
    const char* query;
    std::int64_t count;
  };
  // With totals of 1002 and 980, a minimum of 980 keeps both and 981 drops the drugstore. Bounds
  // that cross, 1000 and 990, are a valid request that matches nothing, and empty bounds count as
  // not given.
  const std::vector<Case> cases = {
      {"min_total=980", 2},
      {"min_total=981", 1},
      {"max_total=1002", 2},
      {"max_total=1001", 1},
      {"min_total=980&max_total=980", 1},
      {"min_total=1000&max_total=990", 0},
      {"min_total=&max_total=", 2},
      {"min_total=900&date_from=2024-05-02", 1},
      {"min_total=900&max_total=1100&store=ドラッグ", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const Answer answer = get(std::string("/api/receipts?") + c.query);
    EXPECT_EQ(answer.body["totalCount"], c.count) << answer.raw;
    EXPECT_EQ(answer.body["receipts"].size(), static_cast<std::size_t>(c.count));
  }
  // Besides fractions and letters this refuses an exponent and a number too large for 64 bits,
  // which is neither wrapped nor cut to the highest value.
  for (const char* query : {"min_total=1.5", "max_total=abc", "min_total=1e3",
                            "max_total=99999999999999999999", "min_total=%EF%BC%91"}) {
    SCOPED_TRACE(query);
    const Answer refused = get(std::string("/api/receipts?") + query);
    // Both parameter names, min_total and max_total, are nine characters long, so the name can be
    // cut from the front of the query.
    const std::string name = std::string(query).substr(0, 9);
    expect_refused(refused, 422, name);
    // Searching backwards from position 0 can match at the very start and nowhere else, so this
    // checks that the message begins with the name and the fixed wording.
    EXPECT_EQ(refused.body["error"]["message"].get<std::string>().rfind(
                  name + " は円単位の整数で指定してください", 0),
              0u)
        << refused.raw;
  }
}

TEST_F(ApiTest, SummarizesByTaxRate) {
  register_all(Json{naizei_supermarket(), gaizei_drugstore()});
  const Answer answer = get("/api/summarize?group_by=tax_rate");
  // 8 %: 248 + 356 (内税, tax floor(604 x 8 / 108) = 44) and 240 + the drugstore's 8 % tax line.
  ASSERT_TRUE(answer.body.is_array()) << answer.raw;
  ASSERT_EQ(answer.body.size(), 2u) << answer.raw;
  EXPECT_EQ(answer.body[0]["key"], "8%");
  EXPECT_EQ(answer.body[1]["key"], "10%");
  std::int64_t total = 0;
  for (const Json& group : answer.body) {
    // Both receipts have items at both rates, so each receipt is counted once in each group.
    EXPECT_EQ(group["count"], 2) << group.dump();
    total += group["total"].get<std::int64_t>();
  }
  // Both receipts add up, so the bands make up their totals.
  EXPECT_EQ(total, 1002 + 980);
  // Only the drugstore has a registration number.
  EXPECT_LT(answer.body[0]["qualifiedTotal"].get<std::int64_t>(),
            answer.body[0]["total"].get<std::int64_t>());
}

TEST_F(ApiTest, ExportsCsvOfTheListsSelection) {
  register_all(Json{naizei_supermarket(), gaizei_drugstore()});
  struct Case {
    const char* query;
    const char* file;
    const char* media_type;
    // Two receipts give 3 rows with the header, and their six items give 7. A selection that
    // matches nothing still has the header, hence 1.
    std::size_t rows;  // header included
  };
  const std::vector<Case> cases = {
      {"", "receipts", "text/csv; charset=utf-8", 3},
      {"?kind=items", "items", "text/csv; charset=utf-8", 7},
      {"?kind=receipts&encoding=cp932", "receipts", "text/csv; charset=Windows-31J", 3},
      {"?min_total=990", "receipts", "text/csv; charset=utf-8", 2},
      {"?kind=items&store=ドラッグ&date_from=2024-05-01", "items", "text/csv; charset=utf-8", 4},
      {"?needs_review=true", "receipts", "text/csv; charset=utf-8", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const Answer answer = get(std::string("/api/export/csv") + c.query);
    ASSERT_EQ(answer.status, 200) << answer.raw;
    EXPECT_EQ(answer.headers.find("Content-Type")->second, c.media_type);
    // The header is sent for UTF-8 as well, where it is 0, so a caller need not check whether it
    // is there.
    EXPECT_EQ(answer.headers.find("X-Norimo-Replaced-Characters")->second, "0");
    EXPECT_TRUE(std::regex_match(answer.headers.find("Content-Disposition")->second,
                                 std::regex(std::string(R"(attachment; filename="norimo-)") +
                                            c.file + R"(-\d{8}-\d{6}\.csv")")));
    // Counts the line ends, so the last row must have one too. The search goes on two characters
    // further each time, past the pair just found.
    std::size_t rows = 0;
    for (std::size_t at = answer.raw.find("\r\n"); at != std::string::npos;
         at = answer.raw.find("\r\n", at + 2)) {
      ++rows;
    }
    EXPECT_EQ(rows, c.rows);
  }
  // The export checks its parameters as strictly as the list does. A date without its day, such as
  // "2024-05", is refused and not read as a whole month.
  for (const auto& [query, member] :
       std::vector<std::pair<const char*, const char*>>{{"?kind=lines", "kind"},
                                                        {"?encoding=sjis", "encoding"},
                                                        {"?max_total=x", "max_total"},
                                                        {"?date_to=2024-05", "date_to"},
                                                        {"?needs_review=maybe", "needs_review"}}) {
    SCOPED_TRACE(query);
    expect_refused(get(std::string("/api/export/csv") + query), 422, member);
  }
}

TEST_F(ApiTest, CsvInCp932CountsWhatItReplaced) {
  // The two symbols after the name do not exist in cp932. Each counts as one replacement, however
  // many bytes it takes in UTF-8.
  Json receipt = naizei_supermarket();
  receipt["items"][0]["name"] = "牛乳😀🍞";
  register_all(Json{receipt});
  const Answer items = get("/api/export/csv?kind=items&encoding=cp932");
  EXPECT_EQ(items.headers.find("X-Norimo-Replaced-Characters")->second, "2");
  // The four bytes are 牛乳 in cp932, and the two question marks stand where the symbols were. The
  // characters that can be written must come through unchanged.
  EXPECT_NE(items.raw.find("\x8b\x8d\x93\xfb??"), std::string::npos);
  // The list of receipts does not contain the item names, so the same book is exported without a
  // replacement.
  const Answer receipts = get("/api/export/csv?encoding=cp932");
  EXPECT_EQ(receipts.headers.find("X-Norimo-Replaced-Characters")->second, "0");
}

}  // namespace
}  // namespace norimo::http
