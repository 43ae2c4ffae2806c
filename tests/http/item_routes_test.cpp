// The item and trend endpoints and the listing's offset over a real server: answers, paging and
// the request checks (a bad limit, offset or date is a 422 naming the parameter).
#include "http/item_routes.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <string>
#include <vector>

#include "host_fixture.h"

namespace norimo::http {
namespace {

// Builds a receipt with a single item, where the item price, the total and the cash payment are
// all `price`, so its sums agree. The time is fixed at 10:00, which leaves the date as what sets
// receipts apart in time.
Json receipt(const std::string& store, const std::string& date, const std::string& item,
             std::int64_t price) {
  return {{"store", {{"name", store}}},
          {"transaction", {{"date", date}, {"time", "10:00"}}},
          {"items", {{{"name", item}, {"price", price}, {"quantity", 1}, {"reducedTax", true}}}},
          {"total", price},
          {"payment", {{"method", "現金"}, {"amount", price}}}};
}

// Every test starts from the same three receipts: two from 山田 and one from 駅前, with one drink
// spelled once in half-width and once in full-width kana. The expected counts and totals below
// follow from these, so a change here changes them all.
class ItemRoutesTest : public ::testing::Test {
 protected:
  // The members are initialised before this body runs, so the host is already up when the receipts
  // are posted.
  ItemRoutesTest() {
    const auto answer = client.Post("/api/receipts",
                                    Json{{"receipts",
                                          {receipt("山田", "2023-12-30", "ｺｰﾗ", 98),
                                           receipt("駅前", "2024-01-05", "コーラ", 120),
                                           receipt("山田", "2024-01-20", "牛乳", 198)}},
                                         {"allowWarnings", true}}
                                        .dump(),
                                    "application/json");
    // A fatal ASSERT cannot be used in a constructor, so a failed registration is recorded here
    // and the test body still runs.
    EXPECT_TRUE(answer && answer->status == 200);
  }

  // The status is checked inside, so callers compare only the parsed body.
  Json get(const std::string& path, int expected_status = 200) {
    return norimo::testing::get_json(client, path, expected_status);
  }

  // The declaration order matters: the database sets its path before the host starts, and
  // destruction runs backwards, so the host has stopped before the storage slot is emptied and the
  // directory goes.
  norimo::testing::TempDatabase database;
  norimo::testing::RunningHost host{WebSettings{}};
  httplib::Client client = host.client();
};

TEST_F(ItemRoutesTest, ItemsAnswerTheSearchWithPagingAndStatistics) {
  // The full-width query finds both spellings, 2 of the 3 items. The later purchase (2024-01-05)
  // comes first, and the cheapest store is the one that sold at 98, not 120.
  const Json cola = get("/api/items?name=" + httplib::detail::encode_query_param("コーラ"));
  ASSERT_EQ(cola["totalCount"], 2);
  EXPECT_EQ(cola["items"][0]["name"], "コーラ");
  EXPECT_EQ(cola["stats"]["cheapestStore"], "山田");
  EXPECT_EQ(cola["limit"], 50);
  EXPECT_EQ(cola["offset"], 0);
  // The half-width query must match the same two rows, so offset 1 lands on the older one. The
  // statistics cover the whole match and not just the page, hence equal to those of the first
  // query.
  const Json second =
      get("/api/items?name=" + httplib::detail::encode_query_param("ｺｰﾗ") + "&limit=1&offset=1");
  ASSERT_EQ(second["items"].size(), 1u);
  EXPECT_EQ(second["items"][0]["name"], "ｺｰﾗ");
  EXPECT_EQ(second["stats"], cola["stats"]);
  EXPECT_EQ(get("/api/items?category=")["totalCount"], 3);              // none has a category
  // The names come back as written, with the two spellings kept apart. In UTF-8 they begin with
  // the bytes E3, E7 and EF, which gives this order.
  EXPECT_EQ(get("/api/items/names"), (Json{"コーラ", "牛乳", "ｺｰﾗ"}));  // ties in byte order
}

TEST_F(ItemRoutesTest, MonthlyTotalsAndListingOffset) {
  // January holds 120 + 198 = 318 from two receipts.
  EXPECT_EQ(get("/api/monthly"), (Json{{{"key", "2023-12"}, {"total", 98}, {"count", 1}},
                                       {{"key", "2024-01"}, {"total", 318}, {"count", 2}}}));
  // The start date cuts off the receipt of 5 January and leaves 198. An empty date_to sets no
  // bound instead of being refused.
  EXPECT_EQ(get("/api/monthly?date_from=2024-01-10&date_to="),
            (Json{{{"key", "2024-01"}, {"total", 198}, {"count", 1}}}));
  const Json all = get("/api/receipts");
  const Json rest = get("/api/receipts?limit=2&offset=1");
  // The total counts all matches whatever the page, and offset 1 makes the second receipt of the
  // full listing the first of this one.
  EXPECT_EQ(rest["totalCount"], 3);
  EXPECT_EQ(rest["offset"], 1);
  ASSERT_EQ(rest["receipts"].size(), 2u);
  EXPECT_EQ(rest["receipts"][0]["id"], all["receipts"][1]["id"]);
  // An offset equal to the count is a valid request for an empty page.
  EXPECT_EQ(get("/api/receipts?offset=3")["receipts"], Json::array());
}

TEST_F(ItemRoutesTest, EntrySuggestionsNameTheStoresAndItemsOfTheBook) {
  const Json answer = get("/api/entry-suggestions");
  ASSERT_EQ(answer["stores"].size(), 2u);
  // 山田 has two receipts against one for 駅前 and is listed first. Its usual tax is reduced because
  // the fixture marks each item so.
  EXPECT_EQ(answer["stores"][0]["name"], "山田");
  EXPECT_EQ(answer["stores"][0]["receiptCount"], 2);
  EXPECT_EQ(answer["stores"][0]["usualReducedTax"], true);
  ASSERT_EQ(answer["items"].size(), 3u);
  EXPECT_TRUE(answer["items"][0]["category"].is_null());
}

TEST_F(ItemRoutesTest, RequestsOutsideTheDeclarationsAreRefused) {
  // Each target is paired with the parameter the error must name. 2024-02-30 has the right shape
  // but is no calendar day, and 2024-13 has no such month.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"/api/items?limit=501", "limit"},
      {"/api/items?limit=-1", "limit"},
      {"/api/items?limit=ten", "limit"},
      {"/api/items?offset=-1", "offset"},
      {"/api/items?date_from=2024-02-30", "date_from"},
      {"/api/monthly?date_to=2024-13", "date_to"},
      {"/api/receipts?offset=-5", "offset"},
      {"/api/receipts?offset=x", "offset"},
  };
  for (const auto& [path, member] : refused) {
    const Json answer = get(path, 422);
    EXPECT_EQ(answer["error"]["code"], "invalid_request") << path;
    EXPECT_EQ(answer["error"]["member"], member) << path;
  }
}

}  // namespace
}  // namespace norimo::http
