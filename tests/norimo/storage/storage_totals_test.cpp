// The totals beside the listing and the summaries, against plain SQL answers on the same file, and
// the point of them: the category view's parts add up to what the store and payment views show.
#include "norimo/storage/storage_totals.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/storage_fixtures.h"

namespace norimo {
namespace {

using testing::make_receipt;
using testing::StorageFixture;

// Checks the reconciliation and the filtered total against figures got in other ways: plain SQL,
// the sums of the store, payment and category summaries, and the sum over a listing. The
// constructor writes one set of receipts before each test, and the tests only read it. For May the
// parts are items 4237, outside tax 215 and difference 191, which together make the receipt total
// of 4643. A change to one receipt of the set therefore moves the literal figures in several
// tests.
Item item(std::int64_t price, std::int64_t quantity, std::optional<std::string> category) {
  return Item{"品", price, quantity, true, std::move(category)};
}

class StorageTotals : public ::testing::Test {
 protected:
  // May 2024: receipts that add up and receipts that do not, 内税 and 外税, tax rows on a 内税
  // receipt (part of its prices), a receipt without items, one whose store row is gone; and
  // receipts just outside the month.
  StorageTotals() {
    Receipt exact = make_receipt("みどり商店", "2024-05-01", "10:00", 0);
    exact.items = {item(298, 2, "食費"), item(150, 1, "日用品")};
    set_total(exact, 746);
    insert(exact);

    Receipt discounted = make_receipt("みどり商店", "2024-05-02", "11:00", 0);
    // Items come to 500 + 120 * 3 = 860, so a total of 800 gives a difference of -60. The item
    // without a category must still count in the category view, or its 360 would be lacking there.
    discounted.items = {item(500, 1, "食費"), item(120, 3, std::nullopt)};
    set_total(discounted, 800);  // 60 off at the till
    insert(discounted);

    Receipt outside = make_receipt("サンセット石油", "2024-05-11", "09:00", 0);
    outside.tax_style = TaxStyle::Gaizei;
    outside.items = {item(1000, 1, "ガソリン代"), item(200, 1, "食費")};
    // Two tax rows on one receipt, so that counting rows instead of receipts would give a wrong
    // count. 1200 of items and 116 of tax make 1316, with no difference.
    outside.tax = {TaxBreakdown{TaxRate::Standard, 100, 1000},
                   TaxBreakdown{TaxRate::Reduced, 16, 200}};
    set_total(outside, 1316);
    insert(outside);

    Receipt outside_rounded = make_receipt("サンセット石油", "2024-05-20", "09:30", 0);
    outside_rounded.tax_style = TaxStyle::Gaizei;
    outside_rounded.items = {item(333, 3, "日用品")};
    outside_rounded.tax = {TaxBreakdown{TaxRate::Standard, 99, std::nullopt}};
    set_total(outside_rounded, 1099);  // one yen more than items and tax
    insert(outside_rounded);

    Receipt inside_with_tax = make_receipt("駅前パン", "2024-05-31", "18:00", 0);
    inside_with_tax.items = {item(432, 1, "食費")};
    // These 32 yen are already inside the 432. Adding them would break both the outside tax and
    // the difference.
    inside_with_tax.tax = {TaxBreakdown{TaxRate::Reduced, 32, 400}};
    set_total(inside_with_tax, 432);
    insert(inside_with_tax);

    Receipt no_items = make_receipt("駅前パン", "2024-05-15", "08:00", 0);
    no_items.items.clear();
    set_total(no_items, 250);
    insert(no_items);

    insert(make_receipt("みどり商店", "2024-04-30", "23:00", 999));
    insert(make_receipt("みどり商店", "2024-06-01", "00:10", 777));

    // The store row is deleted behind the storage's back while its receipt stays. Dated inside
    // May, the 5000 yen would show in each total that forgets to join the stores.
    sqlite::Connection db = f_.raw();
    db.exec("INSERT INTO stores (name) VALUES ('消える店')");
    insert(make_receipt("消える店", "2024-05-05", "10:00", 5000));
    db.exec("DELETE FROM stores WHERE name = '消える店'");
  }

  // Total and payment amount are kept equal, so the store and payment views can be compared with
  // one figure. Call it before insert.
  static void set_total(Receipt& receipt, std::int64_t total) {
    receipt.total = total;
    receipt.payment.amount = total;
  }
  void insert(const Receipt& receipt) { f_.storage().insert(receipt); }

  // A plain SQL figure over the receipts of May 2024 that have their store row.
  std::int64_t sql(const std::string& select_from, const std::string& extra = "") {
    // The text passed in must name receipts as r, and extra must begin with " AND". The inner join
    // drops the receipt whose store is gone; both end dates are included.
    return f_.scalar(select_from +
                     " JOIN stores s ON s.id = r.store_id"
                     " WHERE r.date >= '2024-05-01' AND r.date <= '2024-05-31'" +
                     extra);
  }

  static std::int64_t sum_of(const Json& groups) {
    std::int64_t sum = 0;
    for (const Json& group : groups) sum += group["total"].get<std::int64_t>();
    return sum;
  }

  StorageFixture f_;
};

TEST_F(StorageTotals, ReconciliationMatchesPlainSql) {
  const Json answer = reconcile_categories(f_.storage(), "2024-05-01", "2024-05-31");

  EXPECT_EQ(answer["receiptCount"], sql("SELECT COUNT(*) FROM receipts r"));
  EXPECT_EQ(answer["receiptTotal"], sql("SELECT SUM(r.total) FROM receipts r"));
  EXPECT_EQ(
      answer["itemsTotal"],
      sql("SELECT SUM(i.price * i.quantity) FROM items i JOIN receipts r ON r.id = i.receipt_id"));
  EXPECT_EQ(answer["outsideTax"]["total"],
            sql("SELECT SUM(t.amount) FROM receipt_taxes t JOIN receipts r ON r.id = t.receipt_id",
                " AND r.tax_style = '外税'"));
  // DISTINCT matters: three tax rows belong to two 外税 receipts.
  EXPECT_EQ(answer["outsideTax"]["count"],
            sql("SELECT COUNT(DISTINCT t.receipt_id) FROM receipt_taxes t"
                " JOIN receipts r ON r.id = t.receipt_id",
                " AND r.tax_style = '外税'"));
  // Without COALESCE the sum for the receipt without items would be NULL, the comparison would not
  // be true, and its 250 yen would go uncounted.
  EXPECT_EQ(answer["difference"]["count"],
            sql("SELECT COUNT(*) FROM receipts r",
                " AND r.total <> COALESCE((SELECT SUM(i.price * i.quantity) FROM items i"
                " WHERE i.receipt_id = r.id), 0) + CASE WHEN r.tax_style = '外税' THEN"
                " COALESCE((SELECT SUM(t.amount) FROM receipt_taxes t WHERE t.receipt_id = r.id),"
                " 0) ELSE 0 END"));

  // The figures the fixture was built with: 60 off, one yen of rounding, 250 without items.
  EXPECT_EQ(answer["receiptCount"], 6);
  EXPECT_EQ(answer["outsideTax"], (Json{{"total", 215}, {"count", 2}}));
  EXPECT_EQ(answer["difference"], (Json{{"total", -60 + 1 + 250}, {"count", 3}}));
}

TEST_F(StorageTotals, CategoryPartsAddUpToTheStoreAndPaymentTotals) {
  const Json answer = reconcile_categories(f_.storage(), "2024-05-01", "2024-05-31");
  const std::int64_t by_store = sum_of(f_.storage().summarize("2024-05-01", "2024-05-31", "store"));
  const std::int64_t by_payment =
      sum_of(f_.storage().summarize("2024-05-01", "2024-05-31", "payment"));
  const std::int64_t by_category =
      sum_of(f_.storage().summarize("2024-05-01", "2024-05-31", "category"));

  EXPECT_EQ(answer["receiptTotal"], by_store);
  EXPECT_EQ(answer["receiptTotal"], by_payment);
  EXPECT_EQ(answer["itemsTotal"], by_category);
  // 4237 + 215 + 191 = 4643. The signed difference closes the gap, so discounts lower it and
  // unexplained amounts raise it.
  EXPECT_EQ(by_category + answer["outsideTax"]["total"].get<std::int64_t>() +
                answer["difference"]["total"].get<std::int64_t>(),
            by_store);
}

TEST_F(StorageTotals, EmptyPeriodAndOpenEndedDates) {
  // With no receipts the figures must be 0 and not null, although SUM over no rows is NULL in SQL.
  EXPECT_EQ(reconcile_categories(f_.storage(), "2023-01-01", "2023-12-31"),
            (Json{{"receiptCount", 0},
                  {"receiptTotal", 0},
                  {"itemsTotal", 0},
                  {"outsideTax", {{"total", 0}, {"count", 0}}},
                  {"difference", {{"total", 0}, {"count", 0}}}}));
  const Json everything = reconcile_categories(f_.storage(), std::nullopt, std::nullopt);
  // Six in May and the two just outside it; the receipt without its store row is left out here
  // too.
  EXPECT_EQ(everything["receiptCount"], 8);
  EXPECT_EQ(everything["receiptTotal"],
            f_.scalar("SELECT SUM(r.total) FROM receipts r JOIN stores s ON s.id = r.store_id"));
}

TEST_F(StorageTotals, FilteredTotalIsTheSumOfWhatTheListingShows) {
  struct Case {
    const char* name;
    ReceiptFilter filter;
  };
  // The filter fields are filled by position: from, to, store part, payment, minimum amount. No
  // store name contains "%", so taken literally it matches nothing. 800 is exactly the total of
  // the discounted receipt, which puts the limit on a boundary.
  const std::vector<Case> cases = {
      {"no criterion", {}},
      {"dates", {"2024-05-01", "2024-05-31", {}, {}, {}}},
      {"store part", {{}, {}, "石油", {}, {}}},
      {"LIKE characters are literal", {{}, {}, "%", {}, {}}},
      {"payment", {{}, {}, {}, "現金", {}}},
      {"minimum amount", {{}, {}, {}, {}, 800}},
      {"nothing matches", {"2030-01-01", {}, {}, {}, {}}},
  };
  for (const Case& c : cases) {
    std::int64_t listed = 0;
    // The limit of -1 lists without a cut-off; a shortened listing would give too small a sum.
    for (const Json& receipt : f_.storage().list(c.filter, -1))
      listed += receipt["total"].get<std::int64_t>();
    EXPECT_EQ(filtered_total(f_.storage(), c.filter), listed) << c.name;
  }
  // A fixed figure, 2415, so that a listing and a total that are wrong in the same way cannot
  // pass.
  EXPECT_EQ(filtered_total(f_.storage(), {{}, {}, "石油", {}, {}}), 1316 + 1099);
}

}  // namespace
}  // namespace norimo
