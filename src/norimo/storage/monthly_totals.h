// Spending per month, for a trend over any period in one query: for each month that has
// receipts dated within [date_from, date_to] (each bound optional, inclusive),
//   {"key": "YYYY-MM", "total": sum of the receipts' totals, "count": receipts}
// in key order. A receipt counts in the month of its date. Receipts whose store row is missing
// are left out, as in the summaries. A month's total beyond 64 bits makes the answer the error
// envelope {"error": {"code": "amount_out_of_range", "message"}} instead of a wrapped figure.
//
// Runs in one read scope of the storage; SQLite failures throw StorageError. Any thread.
#pragma once

#include <optional>
#include <string>

#include "norimo/model/models.h"
#include "norimo/storage/storage.h"

namespace norimo {

Json monthly_totals(const Storage& storage, const std::optional<std::string>& date_from,
                    const std::optional<std::string>& date_to);

}  // namespace norimo
