// Spending summaries, answered alike to both front ends (the MCP tool summarize and GET
// /api/summarize).
//
// summarize_spending(storage, date_from, date_to, group_by): the summary groups of
//   Storage::summarize ({"key", "total", "count"}, by total descending). Category groups also
//   carry "totalWithTax": their lines plus the 外税 tax shared out to them (tax_allocation.h), so
//   that tax-included and tax-excluded lines are summed alike ("total" stays the sum of the
//   printed line prices, which callers rely on). "tax_rate" answers the tax-rate bands of
//   Storage::summarize. Any other group_by is answered, as a value, with the error envelope
//   {"error": {"code": "invalid_group_by", "message": "group_by must be
//   store|category|payment|tax_rate"}}.
// read_group_by(text): the grouping a front end was given, or that error envelope: the one
//   check of `group_by` for both front ends, which then summarise with the GroupBy.
// category_reconciliation(storage, date_from, date_to): how the category figures make up the
//   receipts' total in the period, {"itemsTotal", "outsideTax", "otherDifference",
//   "receiptsTotal"}: itemsTotal is the sum of every line (the groups' totals), outsideTax the
//   外税 tax shared out to the categories (the groups' totalWithTax add up to itemsTotal +
//   outsideTax), otherDifference what remains of the receipts' totals (discounts, differences
//   between items and total, tax of receipts without items), so that
//   itemsTotal + outsideTax + otherDifference = receiptsTotal.
// tax_rate_reconciliation(storage, date_from, date_to, groups): how the tax-rate groups make up
//   the receipts' total in the period, {"ratesTotal", "otherDifference", "receiptsTotal"}:
//   ratesTotal is the sum of the groups' totals (items and 外税 tax at 8 % and 10 %),
//   otherDifference what remains of the receipts' totals (discounts, differences between items
//   and total, tax at other rates), so that ratesTotal + otherDifference = receiptsTotal.
//   `groups` is the tax-rate answer of summarize_spending for the same period; null: read here.
//
// Errors: StorageError (sums beyond 64 bits included). Thread-safety: as Storage.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "norimo/model/group_by.h"
#include "norimo/model/models.h"
#include "norimo/storage/storage.h"

namespace norimo {

Json summarize_spending(const Storage& storage, const std::optional<std::string>& date_from,
                        const std::optional<std::string>& date_to, const std::string& group_by);
Json summarize_spending(const Storage& storage, const std::optional<std::string>& date_from,
                        const std::optional<std::string>& date_to, GroupBy group_by);

std::variant<GroupBy, Json> read_group_by(std::string_view text);

Json category_reconciliation(const Storage& storage, const std::optional<std::string>& date_from,
                             const std::optional<std::string>& date_to);

Json tax_rate_reconciliation(const Storage& storage, const std::optional<std::string>& date_from,
                             const std::optional<std::string>& date_to,
                             const Json& groups = nullptr);

}  // namespace norimo
