// The tax of a 外税 receipt shared out over its item categories: the one rule by which spending
// per category includes the tax printed as a separate line (summaries, tax bands, budgets).
//
// A 外税 receipt prints its item prices without tax and adds one tax line per rate. Each tax
// line (rate 8 or 10) is shared among the categories of the receipt's lines of that rate
// (reducedTax true: 8, else 10) in proportion to their taxable amounts (price x quantity summed
// per category), by the largest-remainder method: each category gets the whole yen of its exact
// share, and the yen left over go one each to the categories with the largest fractional
// remainders (ties to the category that comes first in the receipt). The shares of a tax line
// therefore add up exactly to it, and no category is off by a yen or more from its exact share.
//
// When the lines of a tax line's rate have no positive taxable amount in sum (the tax line does
// not fit the items, e.g. a misread rate), the shares follow all lines of the receipt instead;
// when those have none either, the tax line is left unallocated (no share).
// Categories are keys as the summaries use them: null becomes "未分類", "" stays "".
//
// Pure; any thread. Amounts are exact (128-bit intermediates); a tax line whose products with
// the taxable amounts do not fit even those (amounts near the 64-bit limit) is left unallocated.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace norimo {

struct TaxableLine {
  std::string category;     // the summary key
  std::int64_t amount = 0;  // price x quantity
  bool reduced_tax = false;
};

struct OutsideTaxLine {
  int rate = 10;
  std::int64_t amount = 0;
};

struct TaxShare {
  std::string category;
  int rate = 10;
  std::int64_t amount = 0;
};

// The shares of each tax line, tax lines in the given order, categories in order of their first
// line; categories of a rate with no share (no line at that rate) are left out.
std::vector<TaxShare> allocate_outside_tax(const std::vector<TaxableLine>& lines,
                                           const std::vector<OutsideTaxLine>& taxes);

}  // namespace norimo
