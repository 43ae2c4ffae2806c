// The 外税 tax shared out over a receipt's categories: hand-worked receipts, the fallbacks, and
// random receipts against a plain reference of the largest-remainder rule (sums always exact).
#include "norimo/model/tax_allocation.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace norimo {
namespace {

using Shares = std::map<std::pair<std::string, int>, std::int64_t>;

// Adds up shares with the same category and rate and drops their order, so the comparisons do not
// depend on how the shares are listed.
Shares as_map(const std::vector<TaxShare>& shares) {
  Shares map;
  for (const TaxShare& share : shares) map[{share.category, share.rate}] += share.amount;
  return map;
}

TEST(AllocateOutsideTax, SharesEachRateByTaxableAmount) {
  struct Case {
    const char* name;
    std::vector<TaxableLine> lines;
    std::vector<OutsideTaxLine> taxes;
    Shares expected;
  };
  // Discount case: 食費 weighs 1000 - 200 = 800 and 雑貨 200, so 80 yen split into 80 x 800/1000 = 64
  // and 16. Equal remainders: 21 yen over two equal weights is 10.5 each, and the odd yen goes to
  // "b", which the receipt lists first although "a" sorts before it.
  const std::vector<Case> cases = {
      {"one category takes the whole line",
       {{"日用品", 656, false}},
       {{10, 65}},
       {{{"日用品", 10}, 65}}},
      {"rates go to their own lines",
       {{"日用品", 298, false}, {"日用品", 358, false}, {"食費", 240, true}},
       {{8, 19}, {10, 65}},
       {{{"食費", 8}, 19}, {{"日用品", 10}, 65}}},
      {"the left-over yen goes to the largest remainder",
       // 100 x 300/1000 = 30, x 700/1000 = 70: exact; 101: 30.3 and 70.7 -> 30 and 71
       {{"a", 300, false}, {"b", 700, false}},
       {{10, 101}},
       {{{"a", 10}, 30}, {{"b", 10}, 71}}},
      {"equal remainders: the first category of the receipt",
       {{"b", 100, false}, {"a", 100, false}},
       {{10, 21}},
       {{{"b", 10}, 11}, {{"a", 10}, 10}}},
      {"a discount line lowers its category's share",
       {{"食費", 1000, true}, {"食費", -200, true}, {"雑貨", 200, true}},
       {{8, 80}},
       {{{"食費", 8}, 64}, {{"雑貨", 8}, 16}}},
      {"a tax line without lines of its rate follows all lines",
       {{"a", 100, true}, {"b", 300, true}},
       {{10, 40}},
       {{{"a", 10}, 10}, {{"b", 10}, 30}}},
      {"no lines: nothing is allocated", {}, {{10, 50}}, {}},
      {"null categories are 未分類", {{"未分類", 500, false}}, {{10, 50}}, {{{"未分類", 10}, 50}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(as_map(allocate_outside_tax(c.lines, c.taxes)), c.expected);
  }
}

// The reference: exact shares as fractions, whole yen first, then one yen each to the largest
// fractional parts (compared by cross-multiplication), ties to the earlier category.
Shares reference(const std::vector<TaxableLine>& lines, const std::vector<OutsideTaxLine>& taxes) {
  Shares result;
  for (const OutsideTaxLine& tax : taxes) {
    // Keeps the categories in receipt order, which the map, sorted by name, would lose. Ties are
    // settled by this order.
    std::vector<std::string> order;
    std::map<std::string, std::int64_t> weight;
    for (const TaxableLine& line : lines) {
      if ((line.reduced_tax ? 8 : 10) != tax.rate) continue;
      if (!weight.contains(line.category)) order.push_back(line.category);
      weight[line.category] += line.amount;
    }
    std::int64_t whole = 0;
    for (const auto& [category, amount] : weight) whole += amount;
    // Applies when no line has the rate, and also when discounts bring the sum of its lines to
    // zero or below. The weights are then rebuilt from all lines, whatever their rate.
    if (whole <= 0) {
      order.clear();
      weight.clear();
      for (const TaxableLine& line : lines) {
        if (!weight.contains(line.category)) order.push_back(line.category);
        weight[line.category] += line.amount;
      }
      whole = 0;
      for (const auto& [category, amount] : weight) whole += amount;
      // Without a positive total there is nothing to share by, so this tax line gives no shares at
      // all.
      if (whole <= 0) continue;
    }
    std::map<std::string, std::int64_t> share, remainder;
    std::int64_t given = 0;
    for (const std::string& category : order) {
      // The share multiplied by whole, kept as an integer so that no rounding enters.
      const std::int64_t exact = tax.amount * weight[category];
      std::int64_t floor = exact / whole;
      // Integer division cuts toward zero, so negative shares need one step down to be a floor.
      // With weights 1000 and -300 and a tax of 10, the second is -3000/700, cut to -4 and lowered
      // to -5, with remainder 500.
      if (exact % whole != 0 && exact < 0) --floor;
      share[category] = floor;
      remainder[category] = exact - floor * whole;
      given += floor;
    }
    std::vector<std::string> by_remainder = order;
    // The sort must be stable, so that equal remainders stay in receipt order.
    std::stable_sort(
        by_remainder.begin(), by_remainder.end(),
        [&](const std::string& a, const std::string& b) { return remainder[a] > remainder[b]; });
    // Each remainder is below whole and together they make up the missing yen times whole, so
    // fewer yen are left than there are categories and the index stays in range. In the example
    // above, 14 - 5 = 9 leaves one yen, which goes to the larger remainder: 14 and -4.
    for (std::int64_t i = 0; i < tax.amount - given; ++i) ++share[by_remainder[i]];
    for (const std::string& category : order) result[{category, tax.rate}] += share[category];
  }
  return result;
}

TEST(AllocateOutsideTax, RandomReceiptsMatchTheReferenceAndAddUpExactly) {
  // The fixed seed makes each run test the same receipts, so a failing round can be repeated.
  std::mt19937_64 random(20261216);
  const std::vector<std::string> categories = {"食費", "日用品", "雑貨", "未分類", "", "酒類"};
  for (int round = 0; round < 2000; ++round) {
    SCOPED_TRACE(round);
    std::vector<TaxableLine> lines;
    // From 0 to 7 lines, so empty receipts occur as well.
    const int count = static_cast<int>(random() % 8);
    for (int i = 0; i < count; ++i) {
      // About one line in ten has 3000 taken off, which can make it negative like a discount and
      // lets totals fall to zero or below.
      const auto price =
          static_cast<std::int64_t>(random() % 5000) - (random() % 10 == 0 ? 3000 : 0);
      lines.push_back({categories[random() % categories.size()],
                       price * static_cast<std::int64_t>(1 + random() % 3), random() % 2 == 0});
    }
    std::vector<OutsideTaxLine> taxes;
    // Each tax line is left out in about a quarter of the rounds, and its amount may be 0.
    if (random() % 4 != 0) taxes.push_back({8, static_cast<std::int64_t>(random() % 900)});
    if (random() % 4 != 0) taxes.push_back({10, static_cast<std::int64_t>(random() % 1500)});

    const std::vector<TaxShare> shares = allocate_outside_tax(lines, taxes);
    // The reference also enters shares of 0 yen, so a category with no tax must still be listed to
    // match.
    EXPECT_EQ(as_map(shares), reference(lines, taxes));
    for (const OutsideTaxLine& tax : taxes) {
      std::int64_t sum = 0;
      bool any = false;
      for (const TaxShare& share : shares) {
        if (share.rate != tax.rate) continue;
        sum += share.amount;
        any = true;
      }
      // A tax line may rightly have no shares when the receipt has no positive total; the
      // comparison above has already covered that case.
      if (any) {
        EXPECT_EQ(sum, tax.amount) << "rate " << tax.rate;
      }
    }
  }
}

}  // namespace
}  // namespace norimo
