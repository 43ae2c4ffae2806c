/*
 * Sums receipt totals per calendar month in a single pass over date-ordered rows. One running
 * month is held in key, total and count, and is written to the result when a row of another month
 * arrives. The query runs under read access with the filter clause built from the optional date
 * bounds.
 */
#include "norimo/monthly_totals.h"

#include <cstdint>
#include <string_view>

#include "norimo/errors.h"
#include "norimo/storage_internal.h"

namespace norimo {

Json monthly_totals(const Storage& storage, const std::optional<std::string>& date_from,
                    const std::optional<std::string>& date_to) {
  ReceiptFilter filter;
  filter.date_from = date_from;
  filter.date_to = date_to;
  const FilterClause clause = Storage::_list_filter(filter);
  return storage_detail::run_in_scope(storage, Access::Read, [&](sqlite::Connection& connection) {
    // Read in date order (the date index gives it without sorting), so that each month's rows
    // come together and the months in key order.
    sqlite::Statement rows = connection.prepare(
        "SELECT r.date, r.total FROM receipts r JOIN stores s ON s.id = r.store_id" +
        storage_detail::where(clause) + " ORDER BY r.date");
    storage_detail::bind_filter(rows, clause);
    Json months = Json::array();
    std::string key;
    std::int64_t total = 0;
    std::int64_t count = 0;
    const auto close_month = [&] {
      // Before the first row there is no month to write; with no rows at all the result stays an
      // empty array.
      if (count == 0) return;
      Json month = object_with_room(3);
      month["key"] = key;
      month["total"] = total;
      month["count"] = count;
      months.push_back(std::move(month));
    };
    while (rows.step()) {
      const std::string_view month_of = rows.text_view(0).substr(0, 7);
      if (month_of != key) {
        close_month();
        // Copied into the string because the row's text need not outlive the next step().
        key = month_of;
        total = 0;
        count = 0;
      }
      if (__builtin_add_overflow(total, rows.integer(1), &total)) {
        // An overflow gives up the whole answer, including months already finished.
        return error_envelope("amount_out_of_range",
                              key + " の合計が 64 ビット整数の範囲を超えるため集計できません");
      }
      ++count;
    }
    // No later row closes the last month, so it is written here.
    close_month();
    return months;
  });
}

}  // namespace norimo
