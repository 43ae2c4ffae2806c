#include "norimo/storage/monthly_totals.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string_view>
#include <utility>

#include "norimo/model/errors.h"
#include "norimo/storage/storage_internal.h"

namespace norimo {

Json monthly_totals(const Storage& storage, const std::optional<std::string>& date_from,
                    const std::optional<std::string>& date_to) {
  ReceiptFilter filter;
  filter.date_from = date_from;
  filter.date_to = date_to;
  const FilterClause clause = StorageInternal::list_filter(filter);
  return storage_detail::run_in_scope(storage, Access::Read, [&](sqlite::Connection& connection) {
    // Receipts in their table's order, each store looked up by its key (CROSS JOIN keeps that
    // order: ordering by date, or starting from the stores, costs a sort or a lookup per
    // receipt); the months are put in order here.
    sqlite::Statement rows = connection.prepare(
        "SELECT r.date, r.total FROM receipts r CROSS JOIN stores s ON s.id = r.store_id" +
        storage_detail::where(clause));
    storage_detail::bind_filter(rows, clause);
    std::map<std::string, std::pair<std::int64_t, std::int64_t>, std::less<>> by_month;
    while (rows.step()) {
      const std::string_view month = rows.text_view(0).substr(0, 7);
      auto found = by_month.find(month);
      if (found == by_month.end())
        found = by_month.emplace(std::string(month), std::pair{0, 0}).first;
      auto& [total, count] = found->second;
      if (__builtin_add_overflow(total, rows.integer(1), &total)) {
        return error_envelope(
            "amount_out_of_range",
            found->first + " の合計が 64 ビット整数の範囲を超えるため集計できません");
      }
      ++count;
    }
    Json months = Json::array();
    for (const auto& [key, sums] : by_month) {
      Json month = object_with_room(3);
      month["key"] = key;
      month["total"] = sums.first;
      month["count"] = sums.second;
      months.push_back(std::move(month));
    }
    return months;
  });
}

}  // namespace norimo
