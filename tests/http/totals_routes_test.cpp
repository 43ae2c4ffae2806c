// The totals beside the summaries and the listing over a real server: the category view's
// reconciliation and the listing's sum of the filtered receipts.
#include "http/totals_routes.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <string>
#include <vector>

#include "host_fixture.h"
#include "support/receipt_fixtures.h"

namespace norimo::http {
namespace {

using norimo::testing::gaizei_drugstore;
using norimo::testing::naizei_with_sum_warning;
using norimo::testing::numbered_receipt;

class TotalsRoutesTest : public ::testing::Test {
 protected:
  // 外税 drugstore (2024-05-03, 980 = items 896 + tax 84), a supermarket receipt one yen above
  // its items (2024-05-01, 1003), a cafe receipt of April (101).
  TotalsRoutesTest() {
    const auto answer = client.Post(
        "/api/receipts",
        Json{{"receipts", {gaizei_drugstore(), naizei_with_sum_warning(), numbered_receipt(1)}},
             {"allowWarnings", true}}
            .dump(),
        "application/json");
    EXPECT_TRUE(answer && answer->status == 200);
  }

  Json get(const std::string& path, int expected_status = 200) {
    return norimo::testing::get_json(client, path, expected_status);
  }

  static std::int64_t sum_of(const Json& groups) {
    std::int64_t sum = 0;
    for (const Json& group : groups) sum += group["total"].get<std::int64_t>();
    return sum;
  }

  norimo::testing::TempDatabase database;
  norimo::testing::RunningHost host{WebSettings{}};
  httplib::Client client = host.client();
};

TEST_F(TotalsRoutesTest, ReconciliationMakesTheCategoryTotalAddUpToTheStoreTotal) {
  const std::string period = "date_from=2024-05-01&date_to=2024-05-31";
  const Json answer = get("/api/summarize/reconciliation?" + period);
  EXPECT_EQ(answer, (Json{{"receiptCount", 2},
                          {"receiptTotal", 1983},
                          {"itemsTotal", 1898},
                          {"outsideTax", {{"total", 84}, {"count", 1}}},
                          {"difference", {{"total", 1}, {"count", 1}}}}));

  const std::int64_t by_store = sum_of(get("/api/summarize?group_by=store&" + period));
  const std::int64_t by_category = sum_of(get("/api/summarize?group_by=category&" + period));
  EXPECT_EQ(by_store, answer["receiptTotal"]);
  EXPECT_EQ(by_category + answer["outsideTax"]["total"].get<std::int64_t>() +
                answer["difference"]["total"].get<std::int64_t>(),
            by_store);

  // Open-ended and empty bounds mean no bound, as in the summaries.
  EXPECT_EQ(get("/api/summarize/reconciliation")["receiptCount"], 3);
  EXPECT_EQ(get("/api/summarize/reconciliation?date_from=&date_to=2024-04-30")["receiptTotal"],
            101);
}

// The tax-rate bands add up to the items and the 外税 tax; the yen of the supermarket receipt
// above its items stands beside them, so that the bands reconcile with the store total.
TEST_F(TotalsRoutesTest, ReconciliationMakesTheTaxRateTotalAddUpToTheStoreTotal) {
  const std::string period = "date_from=2024-05-01&date_to=2024-05-31";
  const Json answer = get("/api/summarize/tax-rate-reconciliation?" + period);
  EXPECT_EQ(answer, (Json{{"ratesTotal", 1982}, {"otherDifference", 1}, {"receiptsTotal", 1983}}));
  EXPECT_EQ(sum_of(get("/api/summarize?group_by=tax_rate&" + period)), answer["ratesTotal"]);
  EXPECT_EQ(sum_of(get("/api/summarize?group_by=store&" + period)), answer["receiptsTotal"]);
  EXPECT_EQ(get("/api/summarize/tax-rate-reconciliation?date_to=2024-04-30"),
            (Json{{"ratesTotal", 101}, {"otherDifference", 0}, {"receiptsTotal", 101}}));
}

TEST_F(TotalsRoutesTest, RefusesDatesThatAreNotRealCalendarDates) {
  for (const std::string query : {"date_from=2024-05", "date_to=2024-02-30", "date_to=5%2F1"}) {
    SCOPED_TRACE(query);
    const Json refusal = get("/api/summarize/reconciliation?" + query, 422);
    EXPECT_EQ(refusal["error"]["code"], "invalid_request");
    EXPECT_EQ(refusal["error"]["member"], query.substr(0, query.find('=')));
  }
}

TEST_F(TotalsRoutesTest, TheListingAnswersTheSumOfEveryFilteredReceiptWhenAskedFor) {
  struct Case {
    std::string query;
    std::int64_t amount;
  };
  const std::vector<Case> cases = {
      {"", 980 + 1003 + 101},
      {"limit=1", 980 + 1003 + 101},  // not only the receipts of the page
      {"limit=0&date_from=2024-05-01", 980 + 1003},
      {"min_amount=1000", 1003},
      {"store=%E5%96%AB%E8%8C%B6", 101},  // 喫茶
      {"date_from=2030-01-01", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(get("/api/receipts?with_total=true&" + c.query)["totalAmount"], c.amount);
  }
}

TEST_F(TotalsRoutesTest, TheListingLeavesTheSumOutUnlessAskedAndRefusesABadFlag) {
  for (const std::string query : {"", "with_total=false", "with_total=0"}) {
    SCOPED_TRACE(query);
    const Json answer = get("/api/receipts?" + query);
    EXPECT_EQ(answer["totalCount"], 3);
    EXPECT_FALSE(answer.contains("totalAmount"));
  }
  const Json refusal = get("/api/receipts?with_total=maybe", 422);
  EXPECT_EQ(refusal["error"]["code"], "invalid_request");
  EXPECT_EQ(refusal["error"]["member"], "with_total");
}

}  // namespace
}  // namespace norimo::http
