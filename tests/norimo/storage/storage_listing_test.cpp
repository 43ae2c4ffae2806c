// Search and summaries: filters, order, limit, count, the three groupings, categories, and
// listings larger than SQLite's limit on bound values.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "norimo/storage/storage_internal.h"
#include "support/storage_fixtures.h"

namespace norimo {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::make_receipt;
using testing::StorageFixture;

// The ids stay in listing order, so matching them with ElementsAre checks the order as well as the
// contents.
std::vector<std::string> ids_of(const Json& receipts) {
  std::vector<std::string> ids;
  for (const Json& receipt : receipts) ids.push_back(receipt["id"]);
  return ids;
}

// Names come back once per receipt, so a receipt listed twice shows up as a repeated name.
std::vector<std::string> store_names(const Json& receipts) {
  std::vector<std::string> names;
  for (const Json& receipt : receipts) names.push_back(receipt["store"]["name"]);
  return names;
}

// Were the backslash escaped last, the one just put before a wildcard would be doubled: "100%"
// would become "100\%" and then "100\\%", an escaped backslash followed by a live wildcard.
TEST(StorageEscapeLike, EscapesBackslashFirstThenWildcards) {
  EXPECT_EQ(StorageInternal::escape_like(R"(a\b%c_d)"), R"(a\\b\%c\_d)");
  EXPECT_EQ(StorageInternal::escape_like("100%"), R"(100\%)");
  EXPECT_EQ(StorageInternal::escape_like(""), "");
}

// The values are positional: from, to, store, payment, minimum amount. A criterion that is absent
// or an empty string adds neither condition text nor a value, so the two stay in step.
TEST(StorageListFilter, BindsCriteriaInTableOrderAndIgnoresEmptyStrings) {
  const FilterClause all =
      StorageInternal::list_filter(ReceiptFilter{"2024-01-01", "2024-12-31", "a_b", "現金", 0});
  EXPECT_EQ(all.values.size(), 5u);
  // The store is matched on folded text by a function, not by LIKE: nothing to escape.
  EXPECT_EQ(std::get<std::string>(all.values[2]), "a_b");
  // Zero is a real bound here; only an unset optional leaves the amount out.
  EXPECT_EQ(std::get<std::int64_t>(all.values[4]), 0);
  const FilterClause none =
      StorageInternal::list_filter(ReceiptFilter{"", "", "", "", std::nullopt});
  EXPECT_TRUE(none.condition.empty());
  EXPECT_TRUE(none.values.empty());
}

class StorageSearch : public ::testing::Test {
 protected:
  // The payment method is set after building because make_receipt takes none. The returned id is
  // the one the storage gave, which the order test compares against.
  std::string add(const std::string& store, const std::string& date,
                  std::optional<std::string> time, std::int64_t total,
                  PaymentMethod method = PaymentMethod::Cash) {
    Receipt receipt = make_receipt(store, date, std::move(time), total);
    receipt.payment.method = method;
    return f_.storage().insert(receipt);
  }
  const Storage& s() { return f_.storage(); }
  StorageFixture f_;
};

TEST_F(StorageSearch, StoreSubstringMatchesLiterallyAfterFolding) {
  for (const char* name :
       {"Shop 100%", "Shop 1000", "a_b", "axb", R"(back\slash)", "ABC Mart", "ＡＢＣ"}) {
    // The total is just the name's length in bytes, and equal totals do no harm because the store
    // names differ.
    add(name, "2024-05-01", std::nullopt, static_cast<std::int64_t>(std::string(name).size()));
  }
  struct Case {
    const char* value;
    std::vector<std::string> names;
  };
  // The stored names include near misses: "Shop 1000" would match "100%" and "axb" would match
  // "a_b" if the wildcards were live. Folding joins case and width, so "abc" and its full-width
  // form each find both "ABC Mart" and the full-width name.
  const std::vector<Case> cases = {
      {"100%", {"Shop 100%"}},
      {"a_b", {"a_b"}},
      {R"(\s)", {R"(back\slash)"}},
      {"abc", {"ABC Mart", "ＡＢＣ"}},
      {"ａｂｃ", {"ABC Mart", "ＡＢＣ"}},
      {"%", {"Shop 100%"}},
      {"_", {"a_b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ReceiptFilter filter;
    filter.store = c.value;
    // All these receipts share a date and have no time, so only their ids order them; the names
    // are therefore compared without order.
    EXPECT_THAT(store_names(s().list(filter, -1)), ::testing::UnorderedElementsAreArray(c.names));
    EXPECT_EQ(s().count(filter), static_cast<std::int64_t>(c.names.size()));
  }
}

TEST_F(StorageSearch, CriteriaCombineAndEmptyStringsAreIgnored) {
  add("A", "2024-04-30", "10:00", 100);
  add("A", "2024-05-01", "10:00", -5, PaymentMethod::PayPay);
  add("B", "2024-05-01", "11:00", 0);
  add("B", "2024-05-31", "11:00", 300, PaymentMethod::PayPay);
  add("B", "2024-06-01", "11:00", 400);
  struct Case {
    const char* name;
    ReceiptFilter filter;
    std::int64_t expected;
  };
  // Dates compare as text. With "2024-05" as the upper bound, "2024-05-01" is already greater
  // because it is longer, so only the April receipt remains. The minimum of 0 drops the -5 receipt
  // and keeps the one with total 0.
  const std::vector<Case> cases = {
      {"nothing", {}, 5},
      {"empty strings", {"", "", "", "", std::nullopt}, 5},
      {"one day", {"2024-05-01", "2024-05-01", {}, {}, {}}, 2},
      {"month as text bound", {{}, "2024-05", {}, {}, {}}, 1},
      {"from inclusive", {"2024-05-31", {}, {}, {}, {}}, 2},
      {"payment exact", {{}, {}, {}, "PayPay", {}}, 2},
      {"payment other case", {{}, {}, {}, "paypay", {}}, 0},
      {"min amount zero drops negatives", {{}, {}, {}, {}, 0}, 4},
      {"all together", {"2024-05-01", "2024-05-31", "B", "PayPay", 300}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The count and the unlimited listing are asked separately, so a criterion applied in only one
    // of them fails here.
    EXPECT_EQ(s().count(c.filter), c.expected);
    EXPECT_EQ(static_cast<std::int64_t>(s().list(c.filter, -1).size()), c.expected);
  }
}

TEST_F(StorageSearch, OrderIsDateThenTimeDescendingThenIdAndLimitFollowsSqlite) {
  const std::string morning = add("A", "2024-05-01", "09:00", 1);
  const std::string untimed_a = add("A", "2024-05-01", std::nullopt, 2);
  const std::string midnight = add("A", "2024-05-01", "00:00", 3);
  const std::string later_day = add("A", "2024-05-02", "08:00", 4);
  const std::string earlier_day = add("A", "2024-04-30", "23:59", 5);
  // A receipt without a time ranks as 00:00 and so ties with the midnight one. The id decides
  // between them, and sorting the two ids here keeps the test independent of which receipt got the
  // smaller one.
  std::vector<std::string> same_minute = {untimed_a, midnight};
  std::sort(same_minute.begin(), same_minute.end());
  EXPECT_THAT(ids_of(s().list({}, -1)),
              ElementsAre(later_day, morning, same_minute[0], same_minute[1], earlier_day));
  // A limit of 0 gives nothing and -1 gives everything, as in SQL.
  EXPECT_THAT(ids_of(s().list({}, 2)), ElementsAre(later_day, morning));
  EXPECT_TRUE(s().list({}, 0).empty());
  EXPECT_EQ(s().count({}), 5);
  EXPECT_EQ(s().list().size(), 5u);  // default limit 50
}

TEST_F(StorageSearch, ListingsBeyondTheBoundValueLimitKeepItemsAndOrder) {
  // More receipts than SQLite accepts bound values in one statement.
  constexpr int kReceipts = 33000;
  {
    // The rows are written directly inside one write scope, and nothing may read them through the
    // storage before the commit at the end.
    auto scope = StorageInternal::connect(s(), Access::Write);
    auto& db = scope.connection();
    db.exec("INSERT INTO stores (name) VALUES ('大量')");
    // The first parameter serves as both id and dedup_hash, giving each row its own hash, and the
    // second as both total and payment amount. The fixed store_id 1 relies on the store above
    // being the first in a new book.
    auto receipt = db.prepare(
        "INSERT INTO receipts (id, store_id, date, total, payment_method, payment_amount, "
        "dedup_hash, created_at) VALUES (?1, 1, '2024-05-01', ?2, '現金', ?2, ?1, 'x')");
    auto item =
        db.prepare("INSERT INTO items (receipt_id, name, price, position) VALUES (?1, ?2, ?3, ?4)");
    auto tax =
        db.prepare("INSERT INTO receipt_taxes (receipt_id, rate, amount) VALUES (?1, ?2, ?3)");
    for (int i = 0; i < kReceipts; ++i) {
      char id[32];
      // Zero padding makes the text order of the ids the same as the order of i, so receipt i can
      // later be looked up as all[i].
      std::snprintf(id, sizeof id, "rcpt_20240501_%08d", i);
      receipt.bind(1, id).bind(2, i).run();
      // SQLite refuses new bindings on a statement that was stepped and not reset, so each reuse
      // needs this first.
      receipt.reset();
      // Half written in reverse position order: the listing must sort them.
      for (int k = 0; k <= i % 3; ++k) {
        // For i = 5 the positions are written 2, 1, 0; for i = 2 they are written 0, 1, 2. The
        // name carries the position, which lets the check below see a wrong order.
        const int position = i % 4 < 2 ? i % 3 - k : k;
        item.bind(1, id).bind(2, "item" + std::to_string(position)).bind(3, i).bind(4, position);
        item.run();
        item.reset();
      }
      if (i % 2 == 0) {
        // Rate 10 goes in before 8, while the listing must answer 8 first. Odd receipts get no tax
        // rows and must show null, not an empty array.
        for (int rate : {10, 8}) {
          tax.bind(1, id).bind(2, rate).bind(3, i).run();
          tax.reset();
        }
      }
    }
    scope.commit();
  }
  const Json all = s().list({}, -1);
  ASSERT_EQ(all.size(), static_cast<std::size_t>(kReceipts));
  for (int i = 0; i < kReceipts; ++i) {
    SCOPED_TRACE(i);
    const Json& receipt = all[i];  // same date, no time: ascending id
    EXPECT_EQ(receipt["total"], i);
    ASSERT_EQ(receipt["items"].size(), static_cast<std::size_t>(i % 3 + 1));
    for (std::size_t p = 0; p < receipt["items"].size(); ++p) {
      EXPECT_EQ(receipt["items"][p]["name"], "item" + std::to_string(p));
    }
    if (i % 2 == 0) {
      EXPECT_EQ(receipt["tax"][0]["rate"], 8);
      EXPECT_EQ(receipt["tax"][1]["rate"], 10);
    } else {
      EXPECT_TRUE(receipt["tax"].is_null());
    }
  }
  // A short listing reads by id, a long one in one pass over the tables: the same documents.
  const Json first = s().list({}, 1999);
  // The sizes are asserted, not just expected, because the loop indexes both listings.
  ASSERT_EQ(first.size(), 1999u);
  for (std::size_t i = 0; i < first.size(); ++i) ASSERT_EQ(first[i], all[i]) << i;
}

// Groups come largest total first. The store key is the name alone, so 1000 + 500 + 2000 gives
// 3500 over three receipts although one has another address.
TEST_F(StorageSearch, SummariesGroupByStorePaymentAndCategory) {
  add("本店", "2024-05-01", "10:00", 1000);
  add("本店", "2024-05-02", "10:00", 500, PaymentMethod::Suica);
  // Same name, other address: one group.
  Receipt branch = make_receipt("本店", "2024-05-03", "10:00", 2000);
  branch.store.address = "別住所";
  s().insert(branch);
  add("支店", "2024-06-01", "10:00", 100);

  EXPECT_EQ(s().summarize(std::nullopt, std::nullopt, "store"),
            Json::parse(R"([{"key": "本店", "total": 3500, "count": 3},
                            {"key": "支店", "total": 100, "count": 1}])"));
  // The range leaves out the 1000 of May 1 and the 100 of June 1.
  EXPECT_EQ(s().summarize("2024-05-02", "2024-05-31", "payment"),
            Json::parse(R"([{"key": "現金", "total": 2000, "count": 1},
                            {"key": "Suica", "total": 500, "count": 1}])"));
  // An empty string as the upper bound means no bound, and a range without receipts answers an
  // empty array.
  EXPECT_EQ(s().summarize("2030-01-01", "", "store"), Json::array());

  // Group names must match exactly: another case or a trailing space is refused. The try block
  // lets the message be checked along with the exception type.
  for (const char* bad : {"Store", "", "date", "category "}) {
    SCOPED_TRACE(bad);
    try {
      s().summarize(std::nullopt, std::nullopt, bad);
      FAIL() << "no exception";
    } catch (const InvalidArgument& error) {
      EXPECT_STREQ(error.what(), "group_by must be store|category|payment|tax_rate");
    }
  }
}

// Amounts come from the items, not the receipt total: 100 * 2 + 50 * 1 = 250 for 食品, counted as
// one receipt. A null category is reported as 未分類, while "" keeps a group of its own. The receipt
// without items appears nowhere, despite its total of 999.
TEST_F(StorageSearch, CategorySummarySumsItemsAndCountsReceipts) {
  Receipt receipt = make_receipt("店", "2024-05-01", "10:00", 600);
  receipt.items = {Item{"a", 100, 2, false, "食品"}, Item{"b", 50, 1, false, "食品"},
                   Item{"c", 300, 1, false, std::nullopt}, Item{"d", 7, 1, false, ""}};
  s().insert(receipt);
  Receipt no_items = make_receipt("店", "2024-05-02", "10:00", 999);
  no_items.items.clear();
  s().insert(no_items);
  EXPECT_EQ(s().summarize(std::nullopt, std::nullopt, "category"),
            Json::parse(R"([{"key": "未分類", "total": 300, "count": 1},
                            {"key": "食品", "total": 250, "count": 1},
                            {"key": "", "total": 7, "count": 1}])"));
}

// The May receipt's items lie on both sides of the June one's. Counting a receipt whenever the id
// changes from one row to the next would give 3 instead of 2.
TEST_F(StorageSearch, CategorySummaryCountsReceiptsOnceWhereverTheirItemsLie) {
  Receipt may = make_receipt("店", "2024-05-01", "10:00", 100);
  const std::string may_id = s().insert(may);
  s().insert(make_receipt("店", "2024-06-01", "10:00", 200));
  // Another item of the May receipt, stored after the June receipt's items.
  f_.raw().exec("INSERT INTO items (receipt_id, name, price, position, category) VALUES ('" +
                may_id + "', 'x', 5, 1, '食品')");
  EXPECT_EQ(s().summarize(std::nullopt, std::nullopt, "category"),
            Json::parse(R"([{"key": "食品", "total": 305, "count": 2}])"));
  // The late item follows its receipt's date, not its place in the table: 100 + 5 = 105.
  EXPECT_EQ(s().summarize("2024-05-01", "2024-05-31", "category"),
            Json::parse(R"([{"key": "食品", "total": 105, "count": 1}])"));
  EXPECT_EQ(s().summarize("2024-07-01", std::nullopt, "category"), Json::array());
}

// More used categories come first, and ties go by code point. The empty and the null category are
// left out of the answer.
TEST_F(StorageSearch, DistinctCategoriesByUseThenCodePoint) {
  Receipt receipt = make_receipt("店", "2024-05-01", "10:00", 1);
  auto item = [](const char* name, std::optional<std::string> category) {
    return Item{name, 1, 1, false, std::move(category)};
  };
  receipt.items = {item("1", "日用品"), item("2", "日用品"),     item("3", "日用品"),
                   item("4", "食品"),   item("5", "食品"),       item("6", "Zeta"),
                   item("7", "alpha"),  item("8", "Zeta"),       item("9", "alpha"),
                   item("10", ""),      item("11", std::nullopt)};
  s().insert(receipt);
  // Zeta, alpha and 食品 are each used twice: code-point order puts upper case first.
  EXPECT_THAT(s().distinct_categories(), ElementsAre("日用品", "Zeta", "alpha", "食品"));
}

}  // namespace
}  // namespace norimo
