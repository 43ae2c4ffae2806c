// The budget endpoints: the list's round trip, the month's status agreeing with the category
// summary of the same month, faulty entries answered as values that change nothing, and the
// refusals of malformed requests.
#include <gtest/gtest.h>
#include <httplib.h>

#include <string>

#include "host_fixture.h"
#include "norimo/flows/budget_status.h"
#include "norimo/model/validation.h"

namespace norimo::http {
namespace {

// Sends budget lists to a running host and checks what comes back, with read() turning each HTTP
// result into a status and parsed JSON. The main test registers one receipt, stores three budgets
// and compares the month's status with three sources: the core function called directly, the
// category summary over HTTP, and amounts worked out by hand. The others send faulty, unreachable
// or malformed input and look at the error, the note and the stored list. The database is declared
// before the host, so it is there when the host starts and is destroyed after it.
class BudgetRoutesTest : public ::testing::Test {
 protected:
  struct Answer {
    int status = 0;
    Json body;
  };
  // A missing response records a failure and yields status 0 with a null body, and the test goes
  // on. The last argument of parse turns exceptions off, so a body that isn't JSON becomes a
  // discarded value instead of throwing.
  static Answer read(const httplib::Result& result) {
    if (!result) {
      ADD_FAILURE() << "no answer: " << httplib::to_string(result.error());
      return {};
    }
    return {result->status, Json::parse(result->body, nullptr, false)};
  }
  Answer get(const std::string& path) { return read(client.Get(path.c_str())); }
  Answer put(const std::string& text) {
    return read(client.Put("/api/budgets", text, "application/json"));
  }

  norimo::testing::TempDatabase database;
  norimo::testing::RunningHost host{WebSettings{}};
  httplib::Client client = host.client();
};

// The category is a Json rather than a string so that an entry can carry null, as the 100000 one
// in the next test does.
Json entry(const Json& category, std::int64_t amount, const std::string& from) {
  return Json{{"category", category}, {"amount", amount}, {"fromMonth", from}};
}

// Prices are before tax. 食費 comes to 1000 + 80 = 1080, 日用品 to 2000 + 200 = 2200 and 雑貨 to 1001 +
// 100 = 1101, together the receipt's total of 4381. The shares of 300 are 199.93 and 100.07 before
// rounding.
TEST_F(BudgetRoutesTest, StatusAgreesWithTheCategorySummaryOfTheMonth) {
  // 外税: the 10 % tax of 300 on 2000 + 1001 is shared 200 / 100; 8 % goes to 食費 alone.
  const Json receipt = {
      {"store", {{"name", "ホームセンター山田"}}},
      {"transaction", {{"date", "2025-03-31"}}},
      {"items",
       {{{"name", "米"}, {"price", 1000}, {"reducedTax", true}, {"category", "食費"}},
        {{"name", "洗剤"}, {"price", 2000}, {"category", "日用品"}},
        {{"name", "鉢"}, {"price", 1001}, {"category", "雑貨"}}}},
      {"taxStyle", "外税"},
      {"tax",
       {{{"rate", 8}, {"amount", 80}, {"taxableAmount", 1000}},
        {{"rate", 10}, {"amount", 300}, {"taxableAmount", 3001}}}},
      {"total", 4381},
      {"payment", {{"method", "現金"}, {"amount", 4381}}}};
  const auto registered =
      read(client.Post("/api/receipts", Json{{"receipts", {receipt}}}.dump(), "application/json"));
  ASSERT_EQ(registered.body["results"][0]["status"], "ok") << registered.body.dump();
  const Json budgets =
      Json::array({entry(nullptr, 100000, "2025-01"), entry("食費", 30000, "2025-01"),
                   entry("日用品", 1000, "2025-03")});
  // The answer to the PUT must equal the list that was sent, including its order, since JSON
  // arrays compare element by element.
  ASSERT_EQ(put(Json{{"budgets", budgets}}.dump()).body, (Json{{"budgets", budgets}}));
  EXPECT_EQ(get("/api/budgets").body, (Json{{"budgets", budgets}}));

  const Answer status = get("/api/budgets/status?month=2025-03");
  ASSERT_EQ(status.status, 200);
  // The one core function answers the HTTP side.
  EXPECT_EQ(status.body, budget_status(*get_storage(), "2025-03", local_today()));
  // The two dates span the same days as the month 2025-03 in the status request, so both sides
  // count the same receipts.
  const Json summary =
      get("/api/summarize?group_by=category&date_from=2025-03-01&date_to=2025-03-31").body;
  // Goes from the summary to the status: a category with spending must turn up in one of the two
  // lists with the same taxed amount. 雑貨 has spending but no budget of its own, which is why
  // unbudgeted is searched too.
  for (const Json& group : summary) {
    SCOPED_TRACE(group.dump());
    bool found = false;
    for (const char* part : {"categories", "unbudgeted"}) {
      for (const Json& line : status.body[part]) {
        if (line["category"] == group["key"]) {
          EXPECT_EQ(line["spent"], group["totalWithTax"]);
          found = true;
        }
      }
    }
    EXPECT_TRUE(found);
  }
  // 日用品 was sent last yet is expected first. It has spent 2200 of 1000, so remaining goes below
  // zero to -1200 rather than stopping at 0.
  EXPECT_EQ(status.body["categories"][0]["category"], "日用品");
  EXPECT_EQ(status.body["categories"][0]["spent"], 2200);
  EXPECT_EQ(status.body["categories"][0]["remaining"], -1200);
  EXPECT_EQ(status.body["total"]["spent"], 4381);
  // The month of the budgets' start, before the receipt: nothing spent yet.
  EXPECT_EQ(get("/api/budgets/status?month=2025-02").body["total"]["spent"], 0);
  // Without a month: this month, by local time.
  const std::string this_month = local_today().iso().substr(0, 7);
  EXPECT_EQ(get("/api/budgets/status").body["month"], this_month);
  // An empty month counts as one left out, unlike the malformed values that the last test expects
  // to be refused.
  EXPECT_EQ(get("/api/budgets/status?month=").body["month"], this_month);
}

TEST_F(BudgetRoutesTest, AFaultyEntryIsAnsweredAsAValueAndChangesNothing) {
  const Json kept = Json::array({entry("食費", 30000, "2025-01")});
  ASSERT_EQ(put(Json{{"budgets", kept}}.dump()).status, 200);
  // The first entry is valid and would lower 食費 from 30000 to 1. Finding 30000 afterwards shows
  // that one faulty entry holds back the whole list.
  const Answer answer =
      put(Json{{"budgets", {entry("食費", 1, "2025-01"), entry("外食", 5, "2025-4")}}}.dump());
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body["error"]["code"], "invalid_budget");
  // The index counts from 0, while the message counts from 1: index 1 is 2 件目.
  EXPECT_EQ(answer.body["error"]["index"], 1);
  EXPECT_EQ(answer.body["error"]["message"],
            "予算の 2 件目（外食・2025-4 から）: fromMonth は YYYY-MM 形式の月で指定してください"
            "（例: 2026-04）: '2025-4'");
  EXPECT_EQ(get("/api/budgets").body["budgets"], kept);
}

// The route stores a budget on a category no spending can reach, and says so beside the list.
TEST_F(BudgetRoutesTest, ABudgetOnACategoryNoSpendingCanReachAnswersANote) {
  const Json budgets = Json::array({entry("食料品", 30000, "2025-01")});
  const Answer answer = put(Json{{"budgets", budgets}}.dump());
  ASSERT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body["budgets"], budgets);
  // The default of an empty array makes a missing notes member fail the size check with the body
  // printed, instead of throwing. ASSERT guards the indexing below.
  ASSERT_EQ(answer.body.value("notes", Json::array()).size(), 1u) << answer.body.dump();
  EXPECT_EQ(answer.body["notes"][0]["code"], "unknown_budget_category");
  // The field is a path into the request, with the entry's position counted from 0.
  EXPECT_EQ(answer.body["notes"][0]["field"], "budgets.0.category");
  EXPECT_EQ(answer.body["notes"][0]["params"]["closestCategory"], "食費");
}

TEST_F(BudgetRoutesTest, MalformedRequestsAreRefused) {
  // member is the name the error must carry. Where it is empty, the body has no member to blame
  // and just the 4xx range is checked.
  struct Case {
    const char* name;
    std::string body;
    std::string member;
  };
  const std::vector<Case> cases = {
      {"not JSON", "{budgets", ""},
      {"not an object", "[]", ""},
      {"no list", "{}", "budgets"},
      {"list as an object", R"({"budgets": {}})", "budgets"},
      {"a member beside it", R"({"budgets": [], "replace": true})", "replace"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Answer answer = put(c.body);
    EXPECT_GE(answer.status, 400);
    EXPECT_LT(answer.status, 500);
    if (!c.member.empty()) {
      EXPECT_EQ(answer.body["error"]["member"], c.member);
    }
  }
  // A month out of range, a full date and a word. Unlike the bodies above, these must give exactly
  // 422.
  for (const char* month : {"2025-13", "2025-03-01", "march"}) {
    SCOPED_TRACE(month);
    const Answer answer = get(std::string("/api/budgets/status?month=") + month);
    EXPECT_EQ(answer.status, 422);
    EXPECT_EQ(answer.body["error"]["member"], "month");
  }
}

}  // namespace
}  // namespace norimo::http
