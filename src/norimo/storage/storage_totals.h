// Totals beside the listing and the summaries, for showing that their figures agree.
//
// filtered_total: the sum of `total` over the receipts that list() would show for a filter
// (the same filter clause and the same join with the store rows, no limit).
//
// reconcile_categories: for a period, how the category summary's figure (items, price x
// quantity) makes up the receipts' total that the store and payment summaries give:
//   receiptTotal = itemsTotal + outsideTax.total + difference.total
// outsideTax is the tax of 外税 receipts (added on top of their item prices; the tax rows of 内税
// receipts are part of their prices and are not counted); difference is what remains of receipts
// whose items and tax do not add up to their total (discounts, rounding, omissions). Counts are
// receipts: receiptCount all of them, outsideTax.count the 外税 ones with tax rows,
// difference.count those that do not add up. Receipts whose store row is missing are left out,
// as in the summaries.
//
// Answer of reconcile_categories:
//   {"receiptCount", "receiptTotal", "itemsTotal", "outsideTax": {"total", "count"},
//    "difference": {"total", "count"}}
//
// outside_tax_shares: the tax lines of the 外税 receipts within the dates, shared out over the
// categories of each receipt by allocate_outside_tax (tax_allocation.h) and summed per category
// and rate, in order of category key, then rate. Receipts whose store row is missing are left
// out, as in the summaries.
//
// Each runs in one read scope of the storage; SQLite failures and sums beyond 64 bits throw
// StorageError.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "norimo/model/models.h"
#include "norimo/model/tax_allocation.h"
#include "norimo/storage/storage.h"

namespace norimo {

std::int64_t filtered_total(const Storage& storage, const ReceiptFilter& filter);

std::vector<TaxShare> outside_tax_shares(const Storage& storage,
                                         const std::optional<std::string>& date_from,
                                         const std::optional<std::string>& date_to);

Json reconcile_categories(const Storage& storage, const std::optional<std::string>& date_from,
                          const std::optional<std::string>& date_to);

}  // namespace norimo
