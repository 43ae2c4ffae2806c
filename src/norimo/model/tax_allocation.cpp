/*
 * Splits each tax line over category weights in whole yen. For every line it sums the weights,
 * floors each category's exact share, then hands out the remaining yen by largest remainder. Tax
 * lines are handled independently, so a category can appear once per line in the result.
 */
#include "norimo/model/tax_allocation.h"

#include <algorithm>
#include <numeric>

namespace norimo {
namespace {

__extension__ typedef __int128 Wide;

struct Weight {
  std::string category;
  Wide amount = 0;
};

// The taxable amount per category (in order of first appearance) of the lines `counts`.
template <class Counts>
std::vector<Weight> weights_of(const std::vector<TaxableLine>& lines, Counts counts) {
  std::vector<Weight> weights;
  for (const TaxableLine& line : lines) {
    if (!counts(line)) continue;
    auto found = std::find_if(weights.begin(), weights.end(),
                              [&](const Weight& w) { return w.category == line.category; });
    if (found == weights.end()) {
      weights.push_back(Weight{line.category, 0});
      found = weights.end() - 1;
    }
    found->amount += line.amount;
  }
  return weights;
}

Wide total_of(const std::vector<Weight>& weights) {
  Wide total = 0;
  for (const Weight& weight : weights) total += weight.amount;
  return total;
}

// floor(a / b) for b > 0.
Wide floor_div(Wide a, Wide b) {
  // C++ division truncates toward zero, so -7 / 2 gives -3 with remainder -1 and is lowered to -4.
  // Flooring keeps the remainders nonnegative when a tax or weight is negative.
  const Wide quotient = a / b;
  return (a % b != 0 && a < 0) ? quotient - 1 : quotient;
}

}  // namespace

std::vector<TaxShare> allocate_outside_tax(const std::vector<TaxableLine>& lines,
                                           const std::vector<OutsideTaxLine>& taxes) {
  std::vector<TaxShare> shares;
  for (const OutsideTaxLine& tax : taxes) {
    std::vector<Weight> weights = weights_of(
        lines, [&](const TaxableLine& line) { return (line.reduced_tax ? 8 : 10) == tax.rate; });
    Wide whole = total_of(weights);
    // A positive sum is needed because it becomes the divisor below.
    if (whole <= 0) {
      weights = weights_of(lines, [](const TaxableLine&) { return true; });
      whole = total_of(weights);
      if (whole <= 0) continue;
    }
    const Wide amount = tax.amount;
    std::vector<Wide> share(weights.size());
    std::vector<Wide> remainder(weights.size());
    Wide given = 0;
    bool fits = true;
    for (std::size_t i = 0; i < weights.size() && fits; ++i) {
      Wide exact = 0;
      fits = !__builtin_mul_overflow(amount, weights[i].amount, &exact);
      share[i] = floor_div(exact, whole);
      remainder[i] = exact - share[i] * whole;  // 0 <= remainder < whole
      given += share[i];
    }
    if (!fits) continue;  // amounts near the 64-bit limit: no meaningful share
    // The yen left over (fewer than the number of categories) go to the largest remainders.
    std::vector<std::size_t> order(weights.size());
    std::iota(order.begin(), order.end(), 0);
    // Stability leaves equal remainders in order of first appearance, which settles ties.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return remainder[a] > remainder[b]; });
    // With tax 10 and three weights of 100, each exact share is 1000 / 300, giving 3 with
    // remainder 100. Nine yen are given, and the one left goes to the first category: 4, 3, 3.
    for (Wide left = amount - given, at = 0; left > 0; --left, ++at) {
      ++share[order[static_cast<std::size_t>(at)]];
    }
    for (std::size_t i = 0; i < weights.size(); ++i) {
      shares.push_back(
          TaxShare{weights[i].category, tax.rate, static_cast<std::int64_t>(share[i])});
    }
  }
  return shares;
}

}  // namespace norimo
