// The consumption tax bands of receipts: how much of a receipt was bought at the reduced rate
// (8 %) and at the standard rate (10 %), tax included, and the tax in each. The tax-rate summary
// and the CSV export both add receipts up through this one unit, so their figures agree.
//
// For one receipt, per rate:
//   included  the items at that rate (price x quantity; an item without reducedTax counts at
//             10 %), plus for a 外税 receipt its tax lines of that rate (the items are then
//             priced without tax). Over both rates this is the items plus the outside tax, the
//             same parts the category view reconciles with the receipts' totals.
//   tax       外税: the receipt's tax lines of that rate. 内税: computed from the tax-included
//             amount as floor(included x rate / (100 + rate)); tax lines of a 内税 receipt are
//             part of its prices and are ignored.
//   present   the receipt has an item or (外税) a tax line at that rate.
// Tax lines of any other rate are ignored.
//
// Sums beyond 64 bits throw std::overflow_error instead of wrapping. Pure; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace norimo {

struct TaxBand {
  int rate = 0;  // 8 or 10
  std::int64_t included = 0;
  std::int64_t tax = 0;
  bool present = false;
};

// The two rates in the order they are shown: 8 % first.
inline constexpr std::array<int, 2> TAX_BAND_RATES = {8, 10};

class ReceiptTaxBands {
 public:
  explicit ReceiptTaxBands(bool outside_tax);

  void add_item(bool reduced_tax, std::int64_t price, std::int64_t quantity);
  void add_tax_line(std::int64_t rate, std::int64_t amount);

  // The bands, 8 % first, with the 内税 tax computed.
  std::array<TaxBand, 2> finish() const;

 private:
  bool outside_tax_;
  std::array<TaxBand, 2> bands_;
};

// floor(amount x rate / (100 + rate)), rounding towards minus infinity also for negative amounts.
std::int64_t tax_within(std::int64_t amount, int rate);

// True for an invoice registration number of a qualified issuer: "T" and 13 digits.
bool is_qualified_registration_number(std::string_view text);

}  // namespace norimo
