// Item search against plain SQL on the same file, the folded matching of names and stores,
// paging, the statistics (rounding, ties, the empty answer), exact amounts, and monthly totals.
#include "norimo/storage/item_search.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "norimo/storage/monthly_totals.h"
#include "support/storage_fixtures.h"

namespace norimo {
namespace {

using testing::make_receipt;
using testing::StorageFixture;

// Builds a receipt whose total and payment agree with its lines: the 0 handed to make_receipt is
// replaced by the sum of price x quantity. Lines of 160 x 1 and 120 x 2 give 400. No tax is added,
// so a test with tax on top has to set total and payment itself.
Receipt receipt_of(const std::string& store, const std::string& date,
                   std::optional<std::string> time, std::vector<Item> items) {
  Receipt receipt = make_receipt(store, date, std::move(time), 0);
  receipt.items = std::move(items);
  std::int64_t total = 0;
  // Signed 64-bit arithmetic without an overflow check: amounts near the limit must not come
  // through here. The overflow test writes them by SQL instead.
  for (const Item& item : receipt.items) total += item.price * item.quantity;
  receipt.total = total;
  receipt.payment.amount = total;
  return receipt;
}

// Fills the filter by position, so the argument order has to follow the member order of
// ItemFilter. An omitted argument or {} is an absent value, whereas "" is a present but empty one,
// and the two differ for the category: absent means any category, "" means lines without one.
ItemFilter by(std::optional<std::string> name, std::optional<std::string> category = {},
              std::optional<std::string> store = {}, std::optional<std::string> date_from = {},
              std::optional<std::string> date_to = {}) {
  return {std::move(name), std::move(category), std::move(store), std::move(date_from),
          std::move(date_to)};
}

// (receipt id, item name) of each hit, in answer order.
using Lines = std::vector<std::pair<std::string, std::string>>;

// Keeps the answer's order, so comparing two results checks sorting as well as selection. at()
// throws when the answer has no items member, which makes an unexpected error answer fail the test
// loudly.
Lines lines_of(const Json& answer) {
  Lines lines;
  for (const Json& hit : answer.at("items")) lines.emplace_back(hit["receiptId"], hit["name"]);
  return lines;
}

// The tests of this fixture rely on its exact contents: six receipts of two lines each make the 12
// hits the paging test counts on, and the spelled-out SQL conditions name these goods. A receipt
// added here changes those expectations.
class ItemSearch : public ::testing::Test {
 protected:
  // Receipts from three stores (one printed in full-width letters) over two years, with the
  // same goods printed in several ways and items with a null, an empty and a named category.
  ItemSearch() {
    // Has to stay the first insertion, because a later test expects its id in ids_[0]. Its
    // half-width goods have full-width counterparts in the receipts below.
    add("ＦａｍｉｌｙＭａｒｔ 駅前店", "2024-05-02", "18:30",
        {{"ｺｶｺｰﾗ 500ml", 160, 1, true, "飲料"}, {"ｶﾞﾑ", 120, 2, true, "嗜好品"}});
    // Shares date and time with the last receipt below, so only the receipt id decides which of
    // the two comes first.
    add("スーパー山田", "2024-05-02", "09:15",
        {{"コーラ", 98, 3, true, "飲料"}, {"牛乳", 198, 1, true, "食費"}});
    // Without a time it sorts as 00:00, behind the other receipts of that day. Its two lines have
    // a null and an empty category, which the "no category" case must both find.
    add("スーパー山田", "2024-05-02", std::nullopt,
        {{"ガム", 110, 1, true, std::nullopt}, {"ＣＯＦＦＥＥ ブラック", 130, 1, true, ""}});
    // One minute before the year's end; together with the receipt of 2024-01-01 it gives the
    // period case a range that crosses years.
    add("喫茶 Coffee House", "2023-12-31", "23:59",
        {{"Coffee", 450, 2, false, "外食"}, {"ケーキ", 500, 1, false, "外食"}});
    // The percent sign in the second name is there for the wildcard case: the search text 100%
    // must match it literally.
    add("スーパー山田", "2024-01-01", "10:00",
        {{"牛乳", 210, 2, true, "食費"}, {"100%ｵﾚﾝｼﾞ", 150, 1, true, "飲料"}});
    add("familymart 本町", "2024-05-02", "09:15",
        {{"coffee", 100, 1, true, "飲料"}, {"ポテトチップス", 150, 1, true, "嗜好品"}});
  }

  // Records the generated id under the receipt's insertion index, so a test can name a receipt
  // without knowing its id.
  void add(const std::string& store, const std::string& date, std::optional<std::string> time,
           std::vector<Item> items) {
    ids_.push_back(f_.storage().insert(receipt_of(store, date, std::move(time), std::move(items))));
  }

  // The reference answer, read by plain SQL without the search code. The condition is pasted into
  // the statement as it stands, so it must be a valid SQL expression from the test itself; an
  // empty one selects every line. The ordering is the one expected of the search: newest date,
  // then latest time with a missing one as 00:00, then receipt id and line position.
  Lines sql_lines(const std::string& condition) const {
    // Declared before the statement so that it is destroyed after it: the statement needs its
    // connection for as long as it lives.
    sqlite::Connection db = f_.raw();
    sqlite::Statement rows = db.prepare(
        "SELECT i.receipt_id, i.name FROM items i JOIN receipts r ON r.id = i.receipt_id "
        "JOIN stores s ON s.id = r.store_id" +
        (condition.empty() ? "" : " WHERE " + condition) +
        " ORDER BY r.date DESC, COALESCE(r.time, '00:00') DESC, r.id, i.position");
    Lines lines;
    while (rows.step()) lines.emplace_back(rows.text(0), rows.text(1));
    return lines;
  }

  StorageFixture f_;
  // Receipt ids in insertion order.
  std::vector<std::string> ids_;
};

// The plain queries know nothing of folding, so each condition lists the stored spellings the
// search has to reach. Lines are compared in order, and both counts must equal the number of
// lines.
TEST_F(ItemSearch, FiltersMatchPlainQueriesWithFoldedNames) {
  struct Case {
    const char* what;
    ItemFilter filter;
    std::string condition;  // the same selection, with the folded matches spelled out
  };
  // The condition "0" is false for every row and so selects nothing. In the case of name, store
  // and period the condition leaves the store out, since only one store sells 牛乳; the date bound
  // drops its line of 2024-01-01 and keeps the one of 2024-05-02.
  const std::vector<Case> cases = {
      {"everything", ItemFilter{}, ""},
      {"half-width katakana found by full-width", by("コーラ"),
       "i.name IN ('ｺｶｺｰﾗ 500ml', 'コーラ')"},
      {"full-width found by half-width", by("ｺｰﾗ"), "i.name IN ('ｺｶｺｰﾗ 500ml', 'コーラ')"},
      {"voiced mark", by("ガム"), "i.name IN ('ｶﾞﾑ', 'ガム')"},
      {"voiced mark typed half-width", by("ｶﾞﾑ"), "i.name IN ('ｶﾞﾑ', 'ガム')"},
      {"letters of any width and case", by("coffee"),
       "i.name IN ('Coffee', 'coffee', 'ＣＯＦＦＥＥ ブラック')"},
      {"full-width query", by("ＣＯＦＦＥＥ"),
       "i.name IN ('Coffee', 'coffee', 'ＣＯＦＦＥＥ ブラック')"},
      {"wildcards are plain text", by("100%"), "i.name = '100%ｵﾚﾝｼﾞ'"},
      {"a name nobody bought", by("醤油"), "0"},
      {"empty name means any", by(""), ""},
      {"category", by({}, "飲料"), "i.category = '飲料'"},
      {"no category", by({}, ""), "(i.category IS NULL OR i.category = '')"},
      {"store folded", by({}, {}, "FAMILYMART"),
       "s.name IN ('ＦａｍｉｌｙＭａｒｔ 駅前店', 'familymart 本町')"},
      {"store part", by({}, {}, "山田"), "s.name = 'スーパー山田'"},
      {"period across the year's end", by({}, {}, {}, "2023-12-31", "2024-01-01"),
       "r.date BETWEEN '2023-12-31' AND '2024-01-01'"},
      {"name, store and period", by("牛乳", {}, "山田", "2024-02-01", {}),
       "i.name = '牛乳' AND r.date >= '2024-02-01'"},
      {"name and category", by("coffee", "飲料"), "i.name = 'coffee'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The negative limit asks for all hits; with a page limit the comparison with the complete SQL
    // result could fail merely for its length.
    const Json answer = search_items(f_.storage(), c.filter, -1);
    const Lines expected = sql_lines(c.condition);
    EXPECT_EQ(lines_of(answer), expected);
    EXPECT_EQ(answer["totalCount"], expected.size());
    EXPECT_EQ(answer["stats"]["count"], expected.size());
  }
}

TEST_F(ItemSearch, HitsCarryTheirReceiptAndNewestComesFirst) {
  const Json answer = search_items(f_.storage(), by("コーラ"));
  ASSERT_EQ(answer["items"].size(), 2u);
  // Same date: 18:30 before 09:15.
  EXPECT_EQ(answer["items"][0], (Json{{"receiptId", ids_[0]},
                                      {"date", "2024-05-02"},
                                      {"time", "18:30"},
                                      {"store", "ＦａｍｉｌｙＭａｒｔ 駅前店"},
                                      {"name", "ｺｶｺｰﾗ 500ml"},
                                      {"price", 160},
                                      {"quantity", 1},
                                      {"amount", 160},
                                      {"reducedTax", true},
                                      {"category", "飲料"},
                                      {"taxStyle", "内税"},
                                      {"unitPriceWithTax", 160}}));
  // The second hit is 98 x 3: amount is the line's sum, while price remains that of one piece.
  EXPECT_EQ(answer["items"][1]["amount"], 294);
  // The half-width spelling bought at 18:30 comes first, and the line of the receipt without a
  // time follows, so index 1 is the one with null time and null category.
  const Json untimed = search_items(f_.storage(), by("ガム"));
  EXPECT_TRUE(untimed["items"][1]["time"].is_null());
  EXPECT_TRUE(untimed["items"][1]["category"].is_null());
  // The stored text is never changed by the search.
  EXPECT_EQ(f_.scalar("SELECT COUNT(*) FROM items WHERE name = 'ｶﾞﾑ'"), 1);
}

// The complete answer is fetched once and each page is compared with the matching slice of it, so
// the test needs no list of expected names per page.
TEST_F(ItemSearch, PagesAreSlicesOfTheWholeAnswerWithTheSameStatistics) {
  const Json all = search_items(f_.storage(), ItemFilter{}, -1);
  const Lines every = lines_of(all);
  ASSERT_EQ(every.size(), 12u);
  const std::int64_t total = 12;
  // The pairs cover a full page, a short last page (offset 10 leaves 2 of 12), limit 0, a limit
  // above the total, offsets at and past the end, a negative offset, no limit with an offset, and
  // a limit so large that adding the offset to it would overflow a signed 64-bit value.
  for (const auto& [limit, offset] :
       std::vector<std::pair<std::int64_t, std::int64_t>>{{5, 0},
                                                          {5, 5},
                                                          {5, 10},
                                                          {0, 3},
                                                          {50, 0},
                                                          {5, total},
                                                          {5, total + 1},
                                                          {3, -2},
                                                          {-1, 4},
                                                          {INT64_MAX, 2}}) {
    SCOPED_TRACE("limit " + std::to_string(limit) + " offset " + std::to_string(offset));
    const Json page = search_items(f_.storage(), ItemFilter{}, limit, offset);
    // Offsets outside the list move to its nearest end: -2 becomes 0 and 13 becomes 12, which
    // gives an empty page rather than an iterator past the end.
    const std::size_t from = static_cast<std::size_t>(std::clamp<std::int64_t>(offset, 0, total));
    // A negative limit runs to the end. The sum is formed in std::size_t: with a 64-bit one,
    // INT64_MAX + 2 still fits and is then cut to 12.
    const std::size_t to =
        limit < 0 ? every.size() : std::min(every.size(), from + static_cast<std::size_t>(limit));
    EXPECT_EQ(lines_of(page), Lines(every.begin() + from, every.begin() + to));
    EXPECT_EQ(page["totalCount"], total);
    EXPECT_EQ(page["limit"], limit);
    EXPECT_EQ(page["offset"], offset);
    // The statistics describe all hits, not the page, so even the empty pages carry the same
    // figures.
    EXPECT_EQ(page["stats"], all["stats"]);
  }
}

TEST(ItemSearchStats, RoundingTiesAndTheLastPrice) {
  StorageFixture f;
  auto add = [&](const char* store, const char* date, std::int64_t price, std::int64_t quantity) {
    f.storage().insert(receipt_of(store, date, "12:00", {{"卵", price, quantity, true, "食費"}}));
  };
  // Average unit prices: B (201 + 200 x 2) / 3 = 200.33, A (201 + 200) / 2 = 200.5, C the same
  // 601 / 3 as B through other lines: the tie goes to the smaller name.
  add("B", "2024-03-01", 201, 1);
  // The quantity of 2 weights the average: B comes to 601 / 3 = 200.33, whereas averaging its two
  // lines alone would give 200.5 and tie with A.
  add("B", "2024-03-02", 200, 2);
  add("A", "2024-03-03", 201, 1);
  add("A", "2024-03-04", 200, 1);
  add("C", "2024-01-01", 200, 1);
  add("C", "2024-01-02", 200, 1);
  add("C", "2024-01-03", 201, 1);
  const Json stats = search_items(f.storage(), by("卵"))["stats"];
  // 1603 / 8 = 200.375
  EXPECT_EQ(stats,
            (Json{{"count", 7},
                  {"quantity", 8},
                  {"amount", 1603},
                  {"minPrice", 200},
                  {"maxPrice", 201},
                  {"avgPrice", 200},
                  {"lastPrice", {{"price", 200}, {"date", "2024-03-04"}, {"store", "A"}}},
                  {"cheapestStore", "B"},
                  {"pricedCount", 7},
                  {"priceBasis",
                   "minPrice・maxPrice・avgPrice・lastPrice・cheapestStore は税込単価が 1 円以上の "
                   "7 行から求めました。count・quantity・amount は該当した全行です。"}}));
  // Exactly half a yen goes up.
  EXPECT_EQ(search_items(f.storage(), by("卵", {}, "A"))["stats"]["avgPrice"], 201);  // 200.5
  // Discount lines are no prices: with nothing else the price figures stay empty.
  f.storage().insert(receipt_of("E", "2024-04-01", "09:00",
                                {{"値引", -3, 1, true, {}}, {"値引", -2, 1, true, {}}}));
  // A price of 0 is no price either. It raises the count to 3 and leaves the amount at -3 - 2 + 0
  // = -5.
  f.storage().insert(receipt_of("E", "2024-04-02", "09:00", {{"値引", 0, 1, true, {}}}));
  const Json discounts = search_items(f.storage(), by("値引"))["stats"];
  EXPECT_EQ(discounts["count"], 3);
  EXPECT_EQ(discounts["amount"], -5);
  EXPECT_EQ(discounts["avgPrice"], 0);
  EXPECT_EQ(discounts["minPrice"], 0);
  EXPECT_EQ(discounts["pricedCount"], 0);
  EXPECT_TRUE(discounts["lastPrice"].is_null());
  EXPECT_TRUE(discounts["cheapestStore"].is_null());

  // A search without hits has the full set of members: zeros for the numbers and null for the last
  // price and the cheapest store, the same shape as when all the hits are discounts.
  EXPECT_EQ(search_items(f.storage(), by("存在しない"))["stats"],
            (Json{{"count", 0},
                  {"quantity", 0},
                  {"amount", 0},
                  {"minPrice", 0},
                  {"maxPrice", 0},
                  {"avgPrice", 0},
                  {"lastPrice", nullptr},
                  {"cheapestStore", nullptr},
                  {"pricedCount", 0},
                  {"priceBasis",
                   "minPrice・maxPrice・avgPrice・lastPrice・cheapestStore は税込単価が 1 円以上の "
                   "0 行から求めました。count・quantity・amount は該当した全行です。"}}));
}

// A discount printed under the goods (牛乳 値引 -30) and a refund share the goods' name: the price
// figures leave them out and say so; count and amount still cover every line.
TEST(ItemSearchStats, DiscountLinesAreNoPrices) {
  // Four of the six lines below contain 牛乳: two goods and two discounts. The bag and the egg must
  // stay out of every figure.
  StorageFixture f;
  f.storage().insert(
      receipt_of("スーパー山田", "2024-06-01", "10:00",
                 {{"牛乳 1L", 238, 1, true, "食費"}, {"牛乳 1L 値引", -30, 1, true, "食費"}}));
  f.storage().insert(
      receipt_of("ドラッグ ひまわり", "2024-06-02", "10:00",
                 {{"牛乳 1L", 198, 1, true, "食費"}, {"レジ袋", 5, 1, false, "日用品"}}));
  // The newest matching line is a discount, so the last price has to reach back to the 198 yen of
  // the day before.
  f.storage().insert(
      receipt_of("ドラッグ ひまわり", "2024-06-03", "10:00",
                 {{"牛乳 1L 値引", -50, 1, true, "食費"}, {"卵", 250, 1, true, "食費"}}));
  const Json stats = search_items(f.storage(), by("牛乳"))["stats"];
  EXPECT_EQ(stats["count"], 4);
  // All four lines add up to 356. Dividing that by four pieces would give 89 yen, a price nobody
  // paid, hence the separate basis for the average below.
  EXPECT_EQ(stats["amount"], 238 - 30 + 198 - 50);
  EXPECT_EQ(stats["minPrice"], 198);
  EXPECT_EQ(stats["maxPrice"], 238);
  // (238 + 198) / 2, from the two priced lines alone.
  EXPECT_EQ(stats["avgPrice"], 218);
  EXPECT_EQ(stats["lastPrice"],
            (Json{{"price", 198}, {"date", "2024-06-02"}, {"store", "ドラッグ ひまわり"}}));
  EXPECT_EQ(stats["cheapestStore"], "ドラッグ ひまわり");
  EXPECT_EQ(stats["pricedCount"], 2);
  // The bracketed part names the two lines left out. The answers in the test above, where no line
  // was left out, have the sentence without it.
  EXPECT_EQ(
      stats["priceBasis"],
      "minPrice・maxPrice・avgPrice・lastPrice・cheapestStore は税込単価が 1 円以上の 2 "
      "行から求めました（値引きなど単価 0 円以下の 2 行は除きました）。count・quantity・amount "
      "は該当した全行です。");
}

// Receipts and people space names at will: white space of any width counts for nothing, on
// either side, in the receipt list's store filter and in the item search alike.
TEST(StoreFolding, WhiteSpaceCountsForNothing) {
  // The first store is stored without a space and the second with a full-width one, so the cases
  // check both directions: a space in the query only and a space in the stored name only.
  StorageFixture f;
  f.storage().insert(receipt_of("フレッシュマート青葉", "2024-06-01", "10:00",
                                {{"牛乳 1L", 238, 1, true, "食費"}}));
  f.storage().insert(receipt_of("ドラッグ　ひまわり", "2024-06-02", "10:00",
                                {{"牛乳１Ｌ", 198, 1, true, "食費"}}));
  struct Case {
    const char* store;
    const char* name;
    // Number of receipts expected, not of lines.
    std::size_t receipts;
  };
  const Case cases[] = {
      {"フレッシュマート 青葉", "", 1},
      {"フレッシュマート　青葉", "", 1},
      {"フレッシュ マート青葉 ", "", 1},
      {"ドラッグひまわり", "", 1},
      {"ドラッグ ひまわり", "", 1},
      {"", "牛乳１Ｌ", 2},
      {"", "牛乳 1L", 2},
      {"", "牛乳　1 L", 2},
      {"フレッシュマート 青葉", "牛乳１Ｌ", 1},
      {"フレッシュマート 緑", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.store) + " / " + c.name);
    // An empty name or store is passed on as an empty string and restricts nothing, so a case can
    // test one of the two alone.
    const Json hits = search_items(f.storage(), by(c.name, {}, c.store), -1);
    // A set, because one receipt can contribute several hits and the expectation counts receipts.
    std::set<std::string> searched;
    for (const Json& hit : hits["items"]) searched.insert(hit["receiptId"]);
    EXPECT_EQ(searched.size(), c.receipts);
    // The receipt list is filtered by store alone here, so its result is comparable only for the
    // cases without an item name.
    if (*c.name != '\0') continue;
    ReceiptFilter filter;
    filter.store = c.store;
    EXPECT_EQ(f.storage().list(filter, -1).size(), c.receipts);
    EXPECT_EQ(f.storage().count(filter), static_cast<std::int64_t>(c.receipts));
  }
}

// The huge values are written by SQL into an existing receipt, since computing its total in
// receipt_of would itself overflow. The search has to answer with an error for each case, and must
// still accept the largest value that fits.
TEST(ItemSearchStats, AmountsBeyondSixtyFourBitsAreReportedNotWrapped) {
  StorageFixture f;
  const std::string id = f.storage().insert(receipt_of(
      "店", "2024-01-01", "10:00", {{"大物", 1, 1, false, {}}, {"大物", 1, 1, false, {}}}));
  struct Case {
    const char* what;
    std::string update;
  };
  // 4611686018427387904 is 2^62, and twice that is 2^63, one more than a signed 64-bit integer
  // holds. The first case reaches it within one line, the second only by adding both lines. In the
  // third the price of 0 keeps every amount at 0, so only the quantities overflow.
  const Case cases[] = {
      {"one line's price x quantity",
       "UPDATE items SET price = 4611686018427387904, quantity = 2 "
       "WHERE position = 0"},
      {"the sum of the lines", "UPDATE items SET price = 4611686018427387904, quantity = 1"},
      {"the sum of the quantities", "UPDATE items SET price = 0, quantity = 9223372036854775807"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Resets both lines first, so that each case overflows for its own reason and not through
    // values left by the one before.
    f.raw().exec("UPDATE items SET price = 1, quantity = 1");
    f.raw().exec(c.update);
    const Json answer = search_items(f.storage(), by("大物"));
    ASSERT_TRUE(answer.contains("error")) << answer.dump();
    EXPECT_EQ(answer["error"]["code"], "amount_out_of_range");
  }
  // The largest exact amount is answered as it is.
  f.raw().exec("UPDATE items SET price = 9223372036854775807, quantity = 1 WHERE position = 0");
  // The other line has to be cleared as well: it still holds the huge quantity of the last case,
  // and adding 1 to that would overflow again.
  f.raw().exec("UPDATE items SET price = 0, quantity = 0 WHERE position = 1");
  EXPECT_EQ(search_items(f.storage(), by("大物"))["stats"]["amount"], INT64_MAX);
  EXPECT_EQ(f.scalar("SELECT COUNT(*) FROM receipts WHERE id = '" + id + "'"), 1);
}

// 牛乳 appears in both receipts and leads; the other two names have one line each. Repeated names
// are listed once.
TEST(ItemNames, DistinctNamesMostUsedFirst) {
  StorageFixture f;
  f.storage().insert(
      receipt_of("店", "2024-01-01", "10:00", {{"牛乳", 1, 1, true, {}}, {"卵", 1, 1, true, {}}}));
  f.storage().insert(receipt_of("店", "2024-01-02", "10:00",
                                {{"牛乳", 1, 1, true, {}}, {"パン", 1, 1, true, {}}}));
  EXPECT_EQ(item_names(f.storage()), (std::vector<std::string>{"牛乳", "パン", "卵"}));
  // The temporary fixture lives until the end of the full expression, so the storage it lends is
  // valid during the call.
  EXPECT_TRUE(item_names(StorageFixture().storage()).empty());
}

// Seven receipts in five months over three years, with the two of February 2024 inserted out of
// date order. The result must follow the month key, not the insertion.
TEST(MonthlyTotals, MonthsInKeyOrderAcrossYearsWithinTheBounds) {
  StorageFixture f;
  auto add = [&](const char* date, std::int64_t total) {
    // A single line with quantity 1, so that the receipt's total equals the amount given.
    f.storage().insert(receipt_of("店", date, "10:00", {{"品", total, 1, true, {}}}));
  };
  add("2023-11-30", 100);
  add("2023-12-01", 200);
  add("2023-12-31", 300);
  add("2024-01-01", 400);
  add("2024-02-29", 500);
  add("2024-02-01", 600);
  add("2025-01-15", 700);
  const auto months = [&](std::optional<std::string> from, std::optional<std::string> to) {
    return monthly_totals(f.storage(), from, to);
  };
  const auto month = [](const char* key, std::int64_t total, std::int64_t count) {
    // Each inner pair begins with a string, so the braces build an object. The lists in the
    // expectations below hold such objects and therefore become arrays.
    return Json{{"key", key}, {"total", total}, {"count", count}};
  };
  // Receipts of one month are added up: 200 + 300 = 500 for December 2023 and 500 + 600 = 1100 for
  // February 2024. Months without receipts, such as March 2024, have no entry.
  EXPECT_EQ(months({}, {}),
            (Json{month("2023-11", 100, 1), month("2023-12", 500, 2), month("2024-01", 400, 1),
                  month("2024-02", 1100, 2), month("2025-01", 700, 1)}));
  // Bounds are days: a month cut by a bound counts only its receipts within.
  EXPECT_EQ(months("2023-12-31", "2024-02-28"),
            (Json{month("2023-12", 300, 1), month("2024-01", 400, 1), month("2024-02", 600, 1)}));
  // An empty string as a bound means no bound, just like an absent one.
  EXPECT_EQ(months("", ""), months({}, {}));
  EXPECT_EQ(months("2030-01-01", {}), Json::array());
  // A month whose total does not fit in 64 bits is reported, not wrapped.
  f.raw().exec("UPDATE receipts SET total = 9223372036854775807 WHERE date LIKE '2024-02-%'");
  // Both February receipts now hold the 64-bit maximum, so their sum does not fit and the whole
  // answer is an error instead of a list.
  EXPECT_EQ(months({}, {})["error"]["code"], "amount_out_of_range");
  // With the upper bound before February the oversized month is not summed, and the three earlier
  // months are answered normally.
  EXPECT_EQ(months({}, "2024-01-31").size(), 3u);
}

// The receipt list's store criterion and item search's store criterion fold alike: the same
// value finds the same stores in both.
TEST(StoreFolding, TheListAndItemSearchFindTheSameStores) {
  StorageFixture f;
  const std::vector<std::string> stores = {"サンライズマート 駅前店", "ＦａｍｉｌｙＭａｒｔ 駅前店",
                                           "喫茶 Coffee House", "ｺｰﾋｰ館", "100%_還元ショップ"};
  // The day is built from one digit, so this date pattern holds for at most nine stores.
  for (std::size_t i = 0; i < stores.size(); ++i) {
    f.storage().insert(receipt_of(stores[i], "2024-05-0" + std::to_string(i + 1), "10:00",
                                  {{"品", 100, 1, true, "食費"}}));
  }
  // The values mix half-width and full-width, upper and lower case, and parts of names. "%_" has
  // to be taken literally, and the last value matches no store, so both sides must be empty for
  // it.
  for (const char* value : {"ｻﾝﾗｲｽﾞ", "サンライズ", "familymart", "ＣＯＦＦＥＥ", "coffee house",
                            "コーヒー", "駅前", "%_", "ﾏｰﾄ", "どこにもない"}) {
    SCOPED_TRACE(value);
    ReceiptFilter filter;
    filter.store = value;
    std::set<std::string> listed, searched;
    const Json receipts = f.storage().list(filter, -1);
    for (const Json& receipt : receipts) listed.insert(receipt["store"]["name"]);
    const Json hits = search_items(f.storage(), by({}, {}, value), -1);
    for (const Json& hit : hits["items"]) searched.insert(hit["store"]);
    EXPECT_EQ(listed, searched);
    // Holds because each store has exactly one receipt, which makes the number of distinct names
    // equal the number of receipts.
    EXPECT_EQ(f.storage().count(filter), static_cast<std::int64_t>(listed.size()));
  }
  // The loop would also be satisfied if both searches found nothing, so one half-width value is
  // checked to find exactly one receipt.
  ReceiptFilter half_width;
  half_width.store = "ｻﾝﾗｲｽﾞ";
  ASSERT_EQ(f.storage().list(half_width, -1).size(), 1u);
}

// A 外税 shop's printed price is without tax: compared with a 内税 shop's, its price with tax
// counts, so that the cheapest store is the one that is cheapest at the till.
TEST(ItemSearchWithTax, PricesAreComparedWithTaxIncluded) {
  StorageFixture f;
  Receipt outside =
      receipt_of("業務スーパー", "2026-11-02", "10:00", {{"コーラ", 85, 2, true, "食費"}});
  outside.tax_style = TaxStyle::Gaizei;
  // The lines sum to 85 x 2 = 170 without tax; 8 % of that is 13.6, entered as 14.
  outside.tax = std::vector<TaxBreakdown>{{TaxRate::Reduced, 14, 170}};
  // receipt_of set both amounts to the untaxed 170, so total and payment are raised to 170 + 14.
  outside.total = 184;
  outside.payment.amount = 184;
  f.storage().insert(outside);
  f.storage().insert(
      receipt_of("サンライズマート", "2026-11-01", "10:00", {{"ｺｰﾗ", 88, 1, true, "食費"}}));
  Receipt standard =
      receipt_of("ホームセンター", "2026-10-01", "10:00", {{"コーラ 箱", 1000, 1, false, "食費"}});
  standard.tax_style = TaxStyle::Gaizei;
  standard.tax = std::vector<TaxBreakdown>{{TaxRate::Standard, 100, 1000}};
  standard.total = 1100;
  standard.payment.amount = 1100;
  f.storage().insert(standard);

  const Json answer = search_items(f.storage(), by("コーラ"));
  struct Case {
    const char* store;
    const char* style;
    std::int64_t price;
    std::int64_t with_tax;
  };
  // Listed in the order of the answer, newest receipt first, since the loop compares by index.
  const std::vector<Case> cases = {{"業務スーパー", "外税", 85, 92},  // 91.8 rounds up
                                   {"サンライズマート", "内税", 88, 88},
                                   {"ホームセンター", "外税", 1000, 1100}};
  // Stops the test on a wrong number of hits, before the loop would index past the end of the
  // answer.
  ASSERT_EQ(answer["items"].size(), cases.size()) << answer.dump();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].store);
    const Json& hit = answer["items"][i];
    EXPECT_EQ(hit["store"], cases[i].store);
    EXPECT_EQ(hit["taxStyle"], cases[i].style);
    EXPECT_EQ(hit["price"], cases[i].price);
    EXPECT_EQ(hit["unitPriceWithTax"], cases[i].with_tax);
  }
  const Json& stats = answer["stats"];
  // The lowest printed price is 85, but with tax it is 92, so the store asking 88 with tax
  // included wins.
  EXPECT_EQ(stats["cheapestStore"], "サンライズマート");
  EXPECT_EQ(stats["minPrice"], 88);
  EXPECT_EQ(stats["maxPrice"], 1100);
  EXPECT_EQ(stats["avgPrice"], 343);            // (92 x 2 + 88 + 1100) / 4 = 343
  EXPECT_EQ(stats["amount"], 170 + 88 + 1000);  // as printed
  // The last price is also given with tax: 92, not the printed 85.
  EXPECT_EQ(stats["lastPrice"],
            Json::parse(R"({"price":92,"date":"2026-11-02","store":"業務スーパー"})"));
}

}  // namespace
}  // namespace norimo
