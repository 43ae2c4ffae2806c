// The query endpoints' date bounds and the compact listing, over a real server.
#include <gtest/gtest.h>
#include <httplib.h>

#include <string>
#include <vector>

#include "host_fixture.h"
#include "support/receipt_fixtures.h"

namespace norimo::http {
namespace {

using norimo::testing::gaizei_drugstore;
using norimo::testing::naizei_supermarket;
using norimo::testing::numbered_receipt;

// Members are built from top to bottom and destroyed in reverse, so the client, which is made from
// the host, goes before the host does, and the database outlives both.
class QueryRoutesTest : public ::testing::Test {
 protected:
  struct Answer {
    // Stays 0 when no answer came, so a later comparison with a real status fails too.
    int status = 0;
    Json body;
  };

  Answer get(const std::string& path) {
    const auto result = client.Get(path.c_str());
    if (!result) {
      ADD_FAILURE() << "no answer: " << httplib::to_string(result.error());
      return {};
    }
    // With exceptions off, a body that is not JSON becomes a discarded value instead of ending the
    // test with a throw.
    return {result->status, Json::parse(result->body, nullptr, false)};
  }

  // The status of each result is read because a batch can answer 200 and still mark an entry as a
  // duplicate. A failed ASSERT leaves only this helper; the calling test goes on.
  void register_all(const Json& receipts) {
    const auto result =
        client.Post("/api/receipts", Json{{"receipts", receipts}}.dump(), "application/json");
    ASSERT_TRUE(result);
    const Json answer = Json::parse(result->body);
    for (const auto& outcome : answer["results"]) {
      ASSERT_EQ(outcome["status"], "ok") << outcome.dump();
    }
  }

  norimo::testing::TempDatabase database;
  norimo::testing::RunningHost host{WebSettings{}};
  httplib::Client client = host.client();
};

TEST_F(QueryRoutesTest, DateBoundsAreRefusedNamingTheMemberUnlessRealDatesOrEmpty) {
  register_all({naizei_supermarket(), gaizei_drugstore()});
  struct Case {
    std::string text;  // as sent in the query, URL-encoded
    std::string shown;
  };
  // 2024-02-30 has the right shape but is no real day, so matching the pattern alone would not
  // pass. The error message quotes the decoded value, hence the separate shown text.
  const std::vector<Case> refused = {
      {"2024%2F05%2F01", "2024/05/01"}, {"2024-5-1", "2024-5-1"},       {"2024-05", "2024-05"},
      {"2024-02-30", "2024-02-30"},     {"%E5%85%88%E6%9C%88", "先月"},  // 先月
  };
  for (const std::string endpoint : {"/api/receipts", "/api/summarize"}) {
    for (const std::string parameter : {"date_from", "date_to"}) {
      for (const auto& c : refused) {
        SCOPED_TRACE(endpoint + " " + parameter + "=" + c.shown);
        const Answer answer = get(endpoint + "?" + parameter + "=" + c.text);
        EXPECT_EQ(answer.status, 422);
        EXPECT_EQ(answer.body["error"]["code"], "invalid_request");
        EXPECT_EQ(answer.body["error"]["member"], parameter);
        EXPECT_EQ(answer.body["error"]["message"],
                  parameter + " は YYYY-MM-DD 形式の日付で指定してください（例: 2024-05-31）: '" +
                      c.shown + "'");
      }
      // No bound (absent or empty) and a real date answer as before.
      const std::string good = parameter == "date_from" ? "2024-05-01" : "2024-05-31";
      // Both stored receipts must lie within May 2024, or the real bounds would drop one and the
      // counts of 2 would fail.
      for (const std::string& query : {std::string(), parameter + "=", parameter + "=" + good}) {
        SCOPED_TRACE(endpoint + "?" + query);
        const Answer answer = get(endpoint + "?" + query);
        ASSERT_EQ(answer.status, 200);
        if (endpoint == "/api/receipts") {
          EXPECT_EQ(answer.body["totalCount"], 2);
        } else {
          EXPECT_EQ(answer.body.size(), 2u);
        }
      }
    }
  }
}

TEST_F(QueryRoutesTest, TheCompactListingHasTheSameReceiptsInTheSameOrder) {
  Json receipts = {naizei_supermarket(), gaizei_drugstore()};
  // Five receipts are stored in all, so limit=2 really cuts the listing short.
  for (int n = 1; n <= 3; ++n) receipts.push_back(numbered_receipt(n));
  register_all(receipts);

  for (const std::string query : {"", "limit=2", "min_amount=900"}) {
    SCOPED_TRACE(query);
    const Answer full = get("/api/receipts?" + query);
    const Answer compact = get("/api/receipts?compact=true&" + query);
    ASSERT_EQ(compact.status, 200);
    // Must be an ASSERT: the loop indexes the compact array by the full one's length, and reading
    // past the end of a const array is undefined.
    ASSERT_EQ(compact.body["receipts"].size(), full.body["receipts"].size());
    for (std::size_t i = 0; i < full.body["receipts"].size(); ++i) {
      const Json& whole = full.body["receipts"][i];
      const Json& brief = compact.body["receipts"][i];
      EXPECT_EQ(brief["id"], whole["id"]);
      EXPECT_EQ(brief["total"], whole["total"]);
      EXPECT_EQ(brief["store"], whole["store"]["name"]);
      EXPECT_EQ(brief["itemCount"], whole["items"].size());
    }
    // Everything but the receipts themselves is the full listing's.
    Json rest_full = full.body;
    // Copies, because the answers are const and erase changes the object. What remains is compared
    // whole, so a field present in only one of the listings fails.
    Json rest_compact = compact.body;
    rest_full.erase("receipts");
    rest_compact.erase("receipts");
    EXPECT_EQ(rest_compact, rest_full);
  }
  EXPECT_EQ(get("/api/receipts?compact=false").body, get("/api/receipts").body);
  const Answer refused = get("/api/receipts?compact=maybe");
  EXPECT_EQ(refused.status, 422);
  EXPECT_EQ(refused.body["error"]["member"], "compact");
}

}  // namespace
}  // namespace norimo::http
