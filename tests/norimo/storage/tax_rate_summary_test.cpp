// The summary by tax rate against a reference computed from the receipts as written, in the
// plainest way (a different formula for the 内税 tax: the amount less its part without tax,
// rounded up), on 内税 and 外税 receipts at both rates with amounts at the rounding boundaries.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "norimo/model/tax_bands.h"
#include "support/storage_fixtures.h"

namespace norimo {
namespace {

using testing::make_receipt;
using testing::StorageFixture;

// a - ceil(100a / (100 + r)): the 内税 tax written another way (ceil for any sign).
std::int64_t reference_tax(std::int64_t amount, std::int64_t rate) {
  const std::int64_t divisor = 100 + rate;
  const std::int64_t numerator = amount * 100;
  std::int64_t ceiling = numerator / divisor;
  if (numerator % divisor != 0 && numerator > 0) ++ceiling;
  return amount - ceiling;
}

TEST(TaxWithin, RoundsDownAtTheBoundaries) {
  struct Case {
    std::int64_t amount;
    int rate;
    std::int64_t tax;
  };
  const std::vector<Case> cases = {
      {0, 8, 0},
      {1, 8, 0},
      {13, 8, 0},
      {14, 8, 1},
      {107, 8, 7},
      {108, 8, 8},
      {109, 8, 8},
      {1080, 8, 80},
      {1079, 8, 79},
      {10, 10, 0},
      {11, 10, 1},
      {109, 10, 9},
      {110, 10, 10},
      {111, 10, 10},
      {-1, 8, -1},
      {-108, 8, -8},
      {-109, 8, -9},
      {-11, 10, -1},
      {-12, 10, -2},
      {INT64_MAX, 10, 838488366986797800},  // INT64_MAX / 11, without overflowing on the way
      {INT64_MIN, 8, -683212743470724134},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.amount) + " at " + std::to_string(c.rate) + "%");
    EXPECT_EQ(tax_within(c.amount, c.rate), c.tax);
    if (c.amount != INT64_MAX && c.amount != INT64_MIN) {
      EXPECT_EQ(reference_tax(c.amount, c.rate), c.tax);
    }
  }
}

TEST(QualifiedRegistrationNumber, IsTAndThirteenDigits) {
  const std::vector<std::pair<const char*, bool>> cases = {
      {"T1234567890123", true},   {"T123456789012", false},
      {"T12345678901234", false}, {"t1234567890123", false},
      {"1234567890123", false},   {"T123456789012X", false},
      {"Ｔ1234567890123", false}, {"", false},
      {" T1234567890123", false}};
  for (const auto& [text, qualified] : cases) {
    EXPECT_EQ(is_qualified_registration_number(text), qualified) << text;
  }
}

struct Line {
  std::int64_t price;
  std::int64_t quantity;
  bool reduced;
};

struct Written {
  const char* store;
  std::optional<std::string> registration;
  const char* date;
  TaxStyle style;
  std::vector<Line> items;
  std::vector<TaxBreakdown> tax;  // for 内税 receipts: ignored by the summary
};

struct Expected {
  std::int64_t total = 0, tax = 0, count = 0, qualified = 0;
  bool operator==(const Expected&) const = default;
};

std::map<std::string, Expected> reference(const std::vector<Written>& receipts,
                                          const std::string& from, const std::string& to) {
  std::map<std::string, Expected> groups;
  for (const Written& r : receipts) {
    if (r.date < from || r.date > to) continue;
    const bool qualified = r.registration && r.registration->size() == 14 &&
                           (*r.registration)[0] == 'T' &&
                           r.registration->find_first_not_of("0123456789", 1) == std::string::npos;
    for (const std::int64_t rate : {8, 10}) {
      std::int64_t included = 0;
      bool present = false;
      for (const Line& line : r.items) {
        if ((line.reduced ? 8 : 10) != rate) continue;
        included += line.price * line.quantity;
        present = true;
      }
      std::int64_t tax = 0;
      if (r.style == TaxStyle::Gaizei) {
        for (const TaxBreakdown& line : r.tax) {
          if (static_cast<std::int64_t>(line.rate) != rate) continue;
          included += line.amount;
          tax += line.amount;
          present = true;
        }
      } else {
        tax = reference_tax(included, rate);
      }
      if (!present) continue;
      Expected& group = groups[std::to_string(rate) + "%"];
      group.total += included;
      group.tax += tax;
      group.count += 1;
      if (qualified) group.qualified += included;
    }
  }
  return groups;
}

TEST(TaxRateSummary, MatchesTheReferenceOverInsideAndOutsideTaxReceipts) {
  const std::optional<std::string> registered = "T1234567890123";
  const std::vector<Written> receipts = {
      // 内税 at both rates, amounts on either side of a yen of tax.
      {"みどり商店",
       registered,
       "2024-05-01",
       TaxStyle::Naizei,
       {{108, 1, true}, {110, 1, false}},
       {}},
      {"みどり商店",
       registered,
       "2024-05-02",
       TaxStyle::Naizei,
       {{107, 1, true}, {109, 1, false}},
       {}},
      {"駅前パン",
       std::nullopt,
       "2024-05-03",
       TaxStyle::Naizei,
       {{13, 1, true}, {14, 1, true}},
       {}},
      {"駅前パン",
       std::nullopt,
       "2024-05-04",
       TaxStyle::Naizei,
       {{10, 1, false}, {11, 1, false}},
       {}},
      // A discount line makes a negative amount at its rate.
      {"駅前パン", "T123", "2024-05-05", TaxStyle::Naizei, {{300, 2, true}, {-700, 1, true}}, {}},
      // 内税 with tax lines: part of the prices, not added.
      {"みどり商店",
       registered,
       "2024-05-06",
       TaxStyle::Naizei,
       {{432, 1, true}},
       {TaxBreakdown{TaxRate::Reduced, 32, 400}}},
      // 外税 at both rates, and one whose tax line has no item of its rate.
      {"サンセット石油",
       "T9876543210987",
       "2024-05-07",
       TaxStyle::Gaizei,
       {{1000, 1, false}, {200, 1, true}},
       {TaxBreakdown{TaxRate::Standard, 100, 1000}, TaxBreakdown{TaxRate::Reduced, 16, 200}}},
      {"ホームセンター",
       std::nullopt,
       "2024-05-08",
       TaxStyle::Gaizei,
       {{999, 3, false}},
       {TaxBreakdown{TaxRate::Standard, 299, std::nullopt},
        TaxBreakdown{TaxRate::Reduced, 5, std::nullopt}}},
      // Items only at 8 %: no 10 % line for this receipt.
      {"八百屋", "t1234567890123", "2024-05-31", TaxStyle::Naizei, {{1080, 1, true}}, {}},
      // Outside the period of the second query.
      {"みどり商店", registered, "2024-04-30", TaxStyle::Naizei, {{555, 1, false}}, {}},
      {"みどり商店",
       registered,
       "2024-06-01",
       TaxStyle::Gaizei,
       {{100, 1, true}},
       {TaxBreakdown{TaxRate::Reduced, 8, 100}}},
  };
  StorageFixture f;
  int n = 0;
  for (const Written& w : receipts) {
    Receipt receipt = make_receipt(w.store, w.date, "10:0" + std::to_string(n++ % 10), 0);
    receipt.store.registration_number = w.registration;
    receipt.tax_style = w.style;
    receipt.items.clear();
    std::int64_t total = 0;
    for (const Line& line : w.items) {
      receipt.items.push_back(Item{"品", line.price, line.quantity, line.reduced, "食費"});
      total += line.price * line.quantity;
    }
    if (!w.tax.empty()) receipt.tax = w.tax;
    if (w.style == TaxStyle::Gaizei) {
      for (const TaxBreakdown& line : w.tax) total += line.amount;
    }
    receipt.total = total;
    receipt.payment.amount = total;
    f.storage().insert(receipt);
  }
  // A receipt whose store row is gone counts nowhere, as in the other summaries.
  {
    sqlite::Connection db = f.raw();
    db.exec("INSERT INTO stores (name) VALUES ('消える店')");
    f.storage().insert(make_receipt("消える店", "2024-05-10", "10:00", 5000));
    db.exec("DELETE FROM stores WHERE name = '消える店'");
  }

  for (const auto& [from, to] :
       std::vector<std::pair<std::string, std::string>>{{"", ""},
                                                        {"2024-05-01", "2024-05-31"},
                                                        {"2024-05-08", "2024-05-08"},
                                                        {"2030-01-01", ""}}) {
    SCOPED_TRACE(from + ".." + to);
    const Json summary = f.storage().summarize(from, to, "tax_rate");
    std::map<std::string, Expected> ours;
    std::vector<std::string> keys;
    for (const Json& group : summary) {
      keys.push_back(group["key"]);
      ours[group["key"]] = {group["total"].get<std::int64_t>(), group["tax"].get<std::int64_t>(),
                            group["count"].get<std::int64_t>(),
                            group["qualifiedTotal"].get<std::int64_t>()};
    }
    const auto expected = reference(receipts, from, to.empty() ? "9999" : to);
    EXPECT_EQ(ours, expected);
    // 8 % before 10 %, whatever the totals.
    std::vector<std::string> expected_keys;
    for (const char* key : {"8%", "10%"}) {
      if (expected.contains(key)) expected_keys.push_back(key);
    }
    EXPECT_EQ(keys, expected_keys);
  }
  // The members in their order.
  const Json one = f.storage().summarize("2024-05-07", "2024-05-07", "tax_rate");
  ASSERT_EQ(one.size(), 2u);
  EXPECT_EQ(one[0].dump(), R"({"key":"8%","total":216,"count":1,"tax":16,"qualifiedTotal":216})");
  EXPECT_EQ(one[1].dump(),
            R"({"key":"10%","total":1100,"count":1,"tax":100,"qualifiedTotal":1100})");
}

}  // namespace
}  // namespace norimo
