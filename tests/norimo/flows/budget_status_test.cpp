// Monthly budgets: the entries as stored and checked, and a month's status against them, which
// must give the same spending per category as the category summary (集計) for every month.
#include "norimo/flows/budget_status.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "norimo/flows/spending_summary.h"
#include "support/storage_fixtures.h"

namespace norimo {
namespace {

using testing::StorageFixture;

// Checks budgets against a small book whose receipts lie close to month borders, with `today`
// passed in so that results do not depend on the clock. The helpers build items, receipts and
// budget entries; the fixture stores them, and the tests then ask for a month's status or change
// the list of budgets. Expected figures are written out by hand, and the month's status is
// compared a second time with the spending summary of the same days. Changing an amount in the
// set-up therefore means working out the tables again.
Item item(const std::string& category, std::int64_t price, bool reduced = false) {
  // The quantity is 1, so the price is also the line's amount, and the totals in the set-up can be
  // added up directly.
  return Item{category + "の品", price, 1, reduced, category};
}

Receipt receipt(const std::string& date, std::vector<Item> items, std::int64_t total,
                std::optional<std::vector<TaxBreakdown>> tax = std::nullopt) {
  Receipt r;
  r.store.name = "みどり商店";
  // The parsed date is dereferenced unchecked, so callers must pass a valid one.
  r.transaction.date = *Date::parse(date);
  r.items = std::move(items);
  r.total = total;
  // The payment equals the total, so a receipt whose items do not add up to it differs in that one
  // respect.
  r.payment = Payment{PaymentMethod::Cash, total};
  // Passing a breakdown is what turns the receipt into a 外税 one, where the tax comes on top of the
  // prices; without it the style keeps its default.
  if (tax) {
    r.tax_style = TaxStyle::Gaizei;
    r.tax = std::move(tax);
  }
  return r;
}

// The category is Json and not a string so that null, the budget for the whole month, can be
// given, and in the faulty cases a number as well.
Json entry(const Json& category, std::int64_t amount, const std::string& from) {
  return Json{{"category", category}, {"amount", amount}, {"fromMonth", from}};
}

// Receipts on the first and the last day of January and on the days around it, a 外税 receipt
// whose 10 % tax is shared by two categories, and a discount that only the receipts' total shows.
class BudgetBook : public ::testing::Test {
 protected:
  void SetUp() override {
    const Storage& book = fixture.storage();
    // Sits one day before January with an amount used nowhere else, so a wrong month border shows
    // at once in the figures.
    book.insert(receipt("2025-12-31", {item("食費", 777)}, 777));
    book.insert(receipt("2026-01-01", {item("食費", 1000), item("日用品", 500)}, 1500));
    // 80 on 食費; 300 on 2000 + 1001: 199.93 and 100.07, the spare yen to the larger remainder.
    book.insert(receipt(
        "2026-01-31", {item("食費", 1000, true), item("日用品", 2000), item("雑貨", 1001)}, 4381,
        std::vector<TaxBreakdown>{{TaxRate::Reduced, 80, 1000}, {TaxRate::Standard, 300, 3001}}));
    book.insert(receipt("2026-02-01", {item("食費", 300)}, 300));
    // The item costs 1000 and the receipt 900. February thus has 1300 by category but 1200 in
    // total, a gap that the status has to keep.
    book.insert(receipt("2026-02-15", {item("食費", 1000)}, 900));
    // 食費 has two entries: 30000 holds from December until 20000 replaces it in February. The
    // budget for the whole month starts in January, so December has none.
    const Json set = replace_budgets_answer(
        book, Json::array({entry("食費", 30000, "2025-12"), entry("食費", 20000, "2026-02"),
                           entry("日用品", 5000, "2026-01"), entry(nullptr, 100000, "2026-01")}));
    ASSERT_FALSE(set.contains("error")) << set.dump();
  }

  StorageFixture fixture;
  // Places January wholly in the past, February 10 days in and March still ahead, which covers the
  // three ways of counting elapsed days.
  const Date today{2026, 2, 10};
};

struct Line {
  std::string category;
  std::int64_t budget, spent;
  std::string from;
};

TEST_F(BudgetBook, StatusOfEveryMonthAgreesWithTheReferenceAndWithTheCategorySummary) {
  struct Case {
    std::string month;
    int days_in_month, days_elapsed;
    // Compared by position, so the order is checked too: in January 日用品 with 2700 spent comes
    // before 食費 with 2080.
    std::vector<Line> budgeted;
    std::vector<std::pair<std::string, std::int64_t>> unbudgeted;
    std::optional<std::int64_t> month_budget;
    std::int64_t month_spent;
  };
  // January adds up as follows: 日用品 500 + 2000 + 200 tax = 2700, 食費 1000 + 1000 + 80 = 2080 and 雑貨
  // 1001 + 100 = 1101, together 5881, which equals the receipts' 1500 + 4381.
  const std::vector<Case> cases = {
      {"2025-11", 30, 30, {}, {}, std::nullopt, 0},
      {"2025-12", 31, 31, {{"食費", 30000, 777, "2025-12"}}, {}, std::nullopt, 777},
      {"2026-01",
       31,
       31,
       {{"日用品", 5000, 2700, "2026-01"}, {"食費", 30000, 2080, "2025-12"}},
       {{"雑貨", 1101}},
       100000,
       5881},
      // The budget of 食費 changed from February on; the discount is in the month's total only.
      {"2026-02",
       28,
       10,
       {{"食費", 20000, 1300, "2026-02"}, {"日用品", 5000, 0, "2026-01"}},
       {},
       100000,
       1200},
      {"2026-03",
       31,
       0,
       {{"日用品", 5000, 0, "2026-01"}, {"食費", 20000, 0, "2026-02"}},
       {},
       100000,
       0},
  };
  const Storage& book = fixture.storage();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.month);
    const Json status = budget_status(book, c.month, today);
    ASSERT_FALSE(status.contains("error")) << status.dump();
    EXPECT_EQ(status["month"], c.month);
    EXPECT_EQ(status["daysInMonth"], c.days_in_month);
    EXPECT_EQ(status["daysElapsed"], c.days_elapsed);
    // Reference: the pace is the month's share of days gone; a month not begun keeps its spent.
    const auto projected = [&](std::int64_t spent) {
      // Also keeps the division below from dividing by zero, as in March, where no day has passed.
      if (c.days_elapsed == 0) return spent;
      // Rounds to the nearest yen in whole numbers, halves upwards: doubling both sides lets half
      // the divisor be added exactly. For 食費 in February, 1300 over 10 of 28 days gives 3640. In a
      // finished month the result is the amount spent.
      return (spent * c.days_in_month * 2 + c.days_elapsed) / (2 * c.days_elapsed);
    };
    ASSERT_EQ(status["categories"].size(), c.budgeted.size()) << status.dump();
    for (std::size_t i = 0; i < c.budgeted.size(); ++i) {
      const Line& want = c.budgeted[i];
      const Json& line = status["categories"][i];
      SCOPED_TRACE(want.category);
      EXPECT_EQ(line["category"], want.category);
      EXPECT_EQ(line["budget"], want.budget);
      EXPECT_EQ(line["budgetFrom"], want.from);
      EXPECT_EQ(line["spent"], want.spent);
      EXPECT_EQ(line["remaining"], want.budget - want.spent);
      // Counts tenths of a percent as whole numbers, rounds halves upwards and divides by 10 last.
      // For 2080 of 30000 that gives 69 tenths, so 6.9. The budget is the divisor, so a line with
      // a budget of 0 cannot be put in this table.
      EXPECT_DOUBLE_EQ(
          line["usedPercent"].get<double>(),
          static_cast<double>((want.spent * 1000 * 2 + want.budget) / (2 * want.budget)) / 10.0);
      EXPECT_EQ(line["projected"], projected(want.spent));
    }
    ASSERT_EQ(status["unbudgeted"].size(), c.unbudgeted.size()) << status.dump();
    for (std::size_t i = 0; i < c.unbudgeted.size(); ++i) {
      EXPECT_EQ(status["unbudgeted"][i]["category"], c.unbudgeted[i].first);
      EXPECT_EQ(status["unbudgeted"][i]["spent"], c.unbudgeted[i].second);
    }
    const Json& total = status["total"];
    EXPECT_EQ(total["spent"], c.month_spent);
    EXPECT_EQ(total["projected"], projected(c.month_spent));
    if (c.month_budget) {
      EXPECT_EQ(total["budget"], *c.month_budget);
      EXPECT_EQ(total["remaining"], *c.month_budget - c.month_spent);
    } else {
      // Without a budget for the whole month the three figures derived from it are null and not 0,
      // which would read as a budget used up.
      EXPECT_TRUE(total["budget"].is_null());
      EXPECT_TRUE(total["remaining"].is_null());
      EXPECT_TRUE(total["usedPercent"].is_null());
    }

    // The same figures as 集計 for the month: every category's totalWithTax, and the receipts'
    // total.
    const std::string first = c.month + "-01";
    // The last day always has two digits, so it needs no padding to form a valid date.
    const std::string last = c.month + "-" + std::to_string(c.days_in_month);
    std::map<std::string, std::int64_t> summary;
    for (const Json& group : summarize_spending(book, first, last, "category")) {
      summary[group["key"]] = group["totalWithTax"];
    }
    std::map<std::string, std::int64_t> answered;
    for (const char* part : {"categories", "unbudgeted"}) {
      for (const Json& line : status[part]) {
        // A budgeted category without spending has a line here but may have no group in the
        // summary, such as 日用品 in February, so its zero is left out. It is kept if the summary
        // does know the category, so that a figure missed by the status still shows as a
        // difference.
        if (line["spent"] != 0 || summary.contains(line["category"])) {
          answered[line["category"]] = line["spent"];
        }
      }
    }
    EXPECT_EQ(answered, summary);
    // Compared with the receipts' total and not the sum of the categories, which in February is
    // 100 yen higher.
    EXPECT_EQ(total["spent"], category_reconciliation(book, first, last)["receiptsTotal"]);
  }
}

TEST_F(BudgetBook, TheMonthDefaultsToTodaysAndAMalformedMonthIsAnErrorValue) {
  const Storage& book = fixture.storage();
  EXPECT_EQ(budget_status(book, std::nullopt, today)["month"], "2026-02");
  // An empty string counts as no month given, not as a malformed one.
  EXPECT_EQ(budget_status(book, "", today)["month"], "2026-02");
  // The length of the month follows the year of the date passed in: February 2024 has 29 days.
  EXPECT_EQ(budget_status(book, std::nullopt, Date{2024, 2, 29})["daysInMonth"], 29);
  // Some of these have the right shape and are still refused: `2026-13` for its month and
  // `1899-12` for its year. The last one has the right digits, but in their full-width form.
  for (const std::string month : {"2026-13", "2026-1", "2026/02", "1899-12", "２０２６-02"}) {
    SCOPED_TRACE(month);
    const Json answer = budget_status(book, month, today);
    EXPECT_EQ(answer["error"]["code"], "invalid_month");
    EXPECT_NE(answer["error"]["message"].get<std::string>().find("YYYY-MM"), std::string::npos);
  }
}

TEST_F(BudgetBook, ABudgetOfZeroIsOverWithTheFirstYenAndHasNoShare) {
  const Storage& book = fixture.storage();
  ASSERT_FALSE(set_budget_answer(book, entry("雑貨", 0, "2026-01"), today).contains("error"));
  const Json status = budget_status(book, "2026-01", today);
  // Third because the lines for 日用品 and 食費 come first; the new budget has moved 雑貨 here from the
  // unbudgeted part.
  const Json& line = status["categories"][2];
  EXPECT_EQ(line["category"], "雑貨");
  EXPECT_EQ(line["remaining"], -1101);
  // A share of a budget of 0 would be a division by zero, so it is null, while the remaining
  // amount still shows the overrun of 1101.
  EXPECT_TRUE(line["usedPercent"].is_null());
  EXPECT_TRUE(status["unbudgeted"].empty());
}

TEST_F(BudgetBook, SetBudgetReplacesItsCategoryAndMonthAndDefaultsToTodaysMonth) {
  const Storage& book = fixture.storage();
  // The null month becomes 2026-02 from `today`, where 食費 already has 20000. That entry is
  // replaced, while the one from 2025-12 stays.
  const Json answer = set_budget_answer(
      book, Json{{"category", "食費"}, {"amount", 25000}, {"fromMonth", nullptr}}, today);
  ASSERT_FALSE(answer.contains("error")) << answer.dump();
  // Leaving the category out means the whole month, just as null does, so this replaces the 100000
  // from January.
  set_budget_answer(book, Json{{"amount", 90000}, {"fromMonth", "2026-01"}}, today);
  // Still four entries, ordered by month; within January the one for the whole month comes before
  // 日用品.
  EXPECT_EQ(
      budgets_answer(book),
      (Json{{"budgets",
             Json::array({entry("食費", 30000, "2025-12"), entry(nullptr, 90000, "2026-01"),
                          entry("日用品", 5000, "2026-01"), entry("食費", 25000, "2026-02")})}}));
}

// 食料品 is neither a listed category nor on any item: a budget under it would show 0 spent
// while 食費 runs up. The budget is stored, with a note naming the category it probably means.
TEST_F(BudgetBook, ABudgetOnACategoryNoSpendingCanReachAnswersANote) {
  const Storage& book = fixture.storage();
  // Puts a category on an item that is not in the list, so the table can show that use in the book
  // is enough to avoid the note.
  book.insert(receipt("2026-02-03", {item("ペット用品", 800)}, 800));
  struct Case {
    const char* name;
    Json category;
    Json closest;  // null: no note
    // Kept apart from `closest`, because 趣味 gets a note although no category is close enough to be
    // named, so null there does not mean that no note is expected.
    bool noted;
  };
  const std::vector<Case> cases = {
      {"a word for a listed category", "食料品", "食費", true},
      {"nothing like the list", "趣味", nullptr, true},
      {"listed", "外食", nullptr, false},
      {"used in the book though not listed", "ペット用品", nullptr, false},
      {"items without a category", "未分類", nullptr, false},
      {"the whole month", nullptr, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json answer = set_budget_answer(book, entry(c.category, 40000, "2026-03"), today);
    ASSERT_FALSE(answer.contains("error")) << answer.dump();
    // Searched for and not compared as a whole, since the cases share one book and its list grows
    // by an entry each time.
    EXPECT_NE(std::find(answer["budgets"].begin(), answer["budgets"].end(),
                        entry(c.category, 40000, "2026-03")),
              answer["budgets"].end());
    if (!c.noted) {
      EXPECT_FALSE(answer.contains("notes")) << answer.dump();
      continue;
    }
    ASSERT_EQ(answer.value("notes", Json::array()).size(), 1u) << answer.dump();
    const Json& note = answer["notes"][0];
    EXPECT_EQ(note["code"], "unknown_budget_category");
    EXPECT_EQ(note["field"], "category");
    EXPECT_EQ(note["params"], (Json{{"category", c.category}, {"closestCategory", c.closest}}));
  }

  // The whole list (the HTTP route): a note for the entry set now, none for one stored as it is.
  Json list = budgets_answer(book)["budgets"];
  // Added last, so its zero-based position is the size less one. The loop left 4 + 6 = 10 entries,
  // and the note's field is `budgets.10.category`.
  list.push_back(entry("食品", 10000, "2026-04"));
  const Json replaced = replace_budgets_answer(book, list);
  ASSERT_EQ(replaced.value("notes", Json::array()).size(), 1u) << replaced.dump();
  EXPECT_EQ(replaced["notes"][0]["field"],
            "budgets." + std::to_string(list.size() - 1) + ".category");
  EXPECT_EQ(replaced["notes"][0]["params"]["closestCategory"], "食費");
  // The same list again brings no note: 食品 is now stored as it stands, as 食料品 was the time before.
  EXPECT_FALSE(replace_budgets_answer(book, list).contains("notes"));
}

TEST_F(BudgetBook, AFaultyEntryIsNamedAndNothingIsWritten) {
  struct Case {
    const char* name;
    Json entries;
    // Counts from 0, while the message counts from 1: index 1 goes with `2 件目`.
    std::size_t index;
    std::string message;
  };
  // In the first case a good entry comes before the faulty one, so a write made entry by entry
  // would leave a trace. For duplicates the later entry is the one reported and the message points
  // back to the earlier; two null categories in one month count as duplicates too.
  const std::vector<Case> cases = {
      {"negative amount",
       Json::array({entry("食費", 100, "2026-01"), entry("日用品", -1, "2026-01")}), 1,
       "予算の 2 件目（日用品・2026-01 から）: amount は 0 以上 999999999999 以下の整数（円）で指定"
       "してください: -1"},
      {"yen with a fraction",
       Json::array({{{"category", "食費"}, {"amount", 100.5}, {"fromMonth", "2026-01"}}}), 0,
       "予算の 1 件目（食費・2026-01 から）: amount は 0 以上"},
      {"amount as text",
       Json::array({{{"category", "食費"}, {"amount", "100"}, {"fromMonth", "2026-01"}}}), 0,
       "amount は 0 以上 999999999999 以下の整数（円）で指定してください: '100'"},
      {"missing amount", Json::array({{{"category", "食費"}, {"fromMonth", "2026-01"}}}), 0,
       "してください: なし"},
      {"month without zero", Json::array({entry(nullptr, 100, "2026-1")}), 0,
       "予算の 1 件目（月全体・2026-1 から）: fromMonth は YYYY-MM 形式の月で指定してください（例: "
       "2026-04）: '2026-1'"},
      {"a full date", Json::array({entry("食費", 100, "2026-01-01")}), 0, "fromMonth は YYYY-MM"},
      {"month 13", Json::array({entry("食費", 100, "2026-13")}), 0, "fromMonth は YYYY-MM"},
      {"empty category", Json::array({entry("", 100, "2026-01")}), 0,
       "category が空です。月全体の予算は null で指定してください"},
      {"category as a number", Json::array({entry(3, 100, "2026-01")}), 0,
       "category はカテゴリ名（文字列）で"},
      {"unknown member",
       Json::array({{{"category", "食費"}, {"amount", 1}, {"fromMonth", "2026-01"}, {"x", 1}}}), 0,
       "知らない項目 'x' があります"},
      {"not an object", Json::array({"食費"}), 0, "予算の 1 件目: {"},
      {"same category twice in a month",
       Json::array({entry("食費", 100, "2026-01"), entry("日用品", 1, "2026-01"),
                    entry("食費", 200, "2026-01")}),
       2, "予算の 3 件目（食費・2026-01 から）: 食費 の 2026-01 からの予算は 1 件目にもあります"},
      {"two whole months",
       Json::array({entry(nullptr, 1, "2026-01"), entry(nullptr, 2, "2026-01")}), 1,
       "月全体 の 2026-01 からの予算は 1 件目にもあります"},
  };
  const Storage& book = fixture.storage();
  const Json before = budgets_answer(book);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json answer = replace_budgets_answer(book, c.entries);
    ASSERT_TRUE(answer.contains("error")) << answer.dump();
    EXPECT_EQ(answer["error"]["code"], "invalid_budget");
    EXPECT_EQ(answer["error"]["index"], c.index);
    // Looks for a fragment, so most cases state just the part of the message that sets them apart.
    EXPECT_NE(answer["error"]["message"].get<std::string>().find(c.message), std::string::npos)
        << answer["error"]["message"];
    // Read back after every case, as the whole list must be refused even if a single entry is at
    // fault.
    EXPECT_EQ(budgets_answer(book), before);
  }
  // The same category in two months, and an empty list, are fine.
  EXPECT_EQ(replace_budgets_answer(book, Json::array())["budgets"], Json::array());
  // 1e15 is a whole number but lies above the limit of 999999999999, so setting a single budget
  // has to apply the same range as replacing the list.
  EXPECT_EQ(
      set_budget_answer(book, Json{{"category", "食費"}, {"amount", 1e15}}, today)["error"]["code"],
      "invalid_budget");
}

}  // namespace
}  // namespace norimo
