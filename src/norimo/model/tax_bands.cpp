/*
 * Adds receipt items and tax lines into two fixed bands, one per rate, then derives the tax on
 * request. Items pick their band by a flag, tax lines by matching the rate. finish() works on a
 * copy, so the running sums stay as they were.
 */
#include "norimo/model/tax_bands.h"

#include <stdexcept>

namespace norimo {
namespace {

void add_checked(std::int64_t& sum, std::int64_t value) {
  if (__builtin_add_overflow(sum, value, &sum)) throw std::overflow_error("integer overflow");
}

}  // namespace

ReceiptTaxBands::ReceiptTaxBands(bool outside_tax) : outside_tax_(outside_tax) {
  bands_[0].rate = TAX_BAND_RATES[0];
  bands_[1].rate = TAX_BAND_RATES[1];
}

void ReceiptTaxBands::add_item(bool reduced_tax, std::int64_t price, std::int64_t quantity) {
  TaxBand& band = bands_[reduced_tax ? 0 : 1];
  std::int64_t amount = 0;
  if (__builtin_mul_overflow(price, quantity, &amount)) {
    throw std::overflow_error("integer overflow");
  }
  add_checked(band.included, amount);
  band.present = true;
}

void ReceiptTaxBands::add_tax_line(std::int64_t rate, std::int64_t amount) {
  if (!outside_tax_) return;
  for (TaxBand& band : bands_) {
    if (band.rate != rate) continue;
    // Outside-tax items are priced without tax, so the line's amount enters both sums: items of
    // 1000 and tax of 100 give included 1100, tax 100.
    add_checked(band.included, amount);
    add_checked(band.tax, amount);
    band.present = true;
  }
}

std::array<TaxBand, 2> ReceiptTaxBands::finish() const {
  std::array<TaxBand, 2> bands = bands_;
  if (!outside_tax_) {
    for (TaxBand& band : bands) band.tax = tax_within(band.included, band.rate);
  }
  return bands;
}

std::int64_t tax_within(std::int64_t amount, int rate) {
  // amount = whole x (100 + rate) + rest with 0 <= rest < 100 + rate, so that
  // floor(amount x rate / (100 + rate)) = whole x rate + floor(rest x rate / (100 + rate)),
  // and no product grows beyond the amount itself.
  const std::int64_t divisor = 100 + rate;
  std::int64_t whole = amount / divisor;
  std::int64_t rest = amount % divisor;
  // C++ division truncates towards zero; this moves negative amounts down to the floor. For -100
  // at 10 %, rest -100 becomes 10, whole becomes -1, and the result is -10.
  if (rest < 0) {
    rest += divisor;
    --whole;
  }
  return whole * rate + rest * rate / divisor;
}

bool is_qualified_registration_number(std::string_view text) {
  if (text.size() != 14 || text[0] != 'T') return false;
  for (const char ch : text.substr(1)) {
    if (ch < '0' || ch > '9') return false;
  }
  return true;
}

}  // namespace norimo
