// Totals read with the listing's own filter clause, so that they cover exactly the receipts the
// listing and the summaries cover.
#include "norimo/storage/storage_totals.h"

#include <sqlite3.h>

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "norimo/storage/storage_internal.h"

namespace norimo {
namespace {

// Sums money columns in C++ with overflow checks, all queries of one answer sharing a single read
// scope. The plain total is one pass over the filtered receipts. The reconciliation first gathers
// item amounts and added tax per receipt id in a hash map, then walks the receipts and compares
// each stored total with its gathered parts, so the receipt pass has to come last. Each query
// joins receipts with stores, which drops a receipt without a store row from every figure alike.
constexpr const char* kReceiptsWithStores = " FROM receipts r JOIN stores s ON s.id = r.store_id";

using storage_detail::add_checked;
using storage_detail::integer_overflow;

// What one receipt's rows add up to.
struct ReceiptParts {
  std::int64_t items = 0;
  std::int64_t tax = 0;
  // Kept apart from the amount because a tax row of 0 still makes the receipt count as one with
  // tax.
  bool has_tax = false;
};

using PartsById =
    std::unordered_map<std::string, ReceiptParts, storage_detail::TextHash, std::equal_to<>>;

// Looks up by view, so a string is allocated only for the first row of each receipt. A new entry
// starts at zero.
ReceiptParts& parts_of(PartsById& parts, std::string_view id) {
  auto found = parts.find(id);
  if (found == parts.end()) found = parts.emplace(std::string(id), ReceiptParts{}).first;
  return found->second;
}

// " AND <condition>" of a clause, or nothing.
std::string and_condition(const FilterClause& clause) {
  // For a query that already has its own WHERE, where a second one would be a syntax error.
  return clause.condition.empty() ? std::string() : " AND " + clause.condition;
}

}  // namespace

std::int64_t filtered_total(const Storage& storage, const ReceiptFilter& filter) {
  const FilterClause clause = StorageInternal::list_filter(filter);
  return storage_detail::run_in_scope(storage, Access::Read, [&](sqlite::Connection& connection) {
    // Added up here rather than by SUM(), which would answer an overflow with an error text of
    // its own; either way nothing wraps.
    sqlite::Statement rows = connection.prepare(
        std::string("SELECT r.total") + kReceiptsWithStores + storage_detail::where(clause));
    storage_detail::bind_filter(rows, clause);
    std::int64_t sum = 0;
    while (rows.step()) add_checked(sum, rows.integer(0));
    return sum;
  });
}

Json reconcile_categories(const Storage& storage, const std::optional<std::string>& date_from,
                          const std::optional<std::string>& date_to) {
  const FilterClause clause =
      StorageInternal::list_filter(ReceiptFilter{date_from, date_to, {}, {}, {}});
  return storage_detail::run_in_scope(storage, Access::Read, [&](sqlite::Connection& connection) {
    PartsById parts;
    sqlite::Statement items = connection.prepare(
        std::string("SELECT i.receipt_id, i.price, i.quantity FROM items i"
                    " JOIN receipts r ON r.id = i.receipt_id JOIN stores s ON s.id = r.store_id") +
        storage_detail::where(clause));
    storage_detail::bind_filter(items, clause);
    while (items.step()) {
      std::int64_t amount = 0;
      // A row of price 120 and quantity 3 adds 360; a product beyond 64 bits ends the whole answer
      // instead of wrapping.
      if (__builtin_mul_overflow(items.integer(1), items.integer(2), &amount)) integer_overflow();
      add_checked(parts_of(parts, items.text_view(0)).items, amount);
    }

    // Only 外税 receipts add their tax on top of the item prices.
    sqlite::Statement taxes = connection.prepare(
        std::string("SELECT t.receipt_id, t.amount FROM receipt_taxes t"
                    " JOIN receipts r ON r.id = t.receipt_id JOIN stores s ON s.id = r.store_id"
                    " WHERE r.tax_style = '外税'") +
        and_condition(clause));
    storage_detail::bind_filter(taxes, clause);
    while (taxes.step()) {
      ReceiptParts& receipt = parts_of(parts, taxes.text_view(0));
      // A receipt may have several tax rows, which add up here while the receipt is still counted
      // once below.
      add_checked(receipt.tax, taxes.integer(1));
      receipt.has_tax = true;
    }

    std::int64_t receipt_count = 0, receipt_total = 0, items_total = 0;
    std::int64_t tax_total = 0, tax_count = 0, difference_total = 0, difference_count = 0;
    sqlite::Statement receipts = connection.prepare(
        std::string("SELECT r.id, r.total") + kReceiptsWithStores + storage_detail::where(clause));
    storage_detail::bind_filter(receipts, clause);
    while (receipts.step()) {
      const std::int64_t total = receipts.integer(1);
      const auto found = parts.find(receipts.text_view(0));
      // A receipt with neither item nor tax rows gets zero parts, so its whole total shows up as
      // difference.
      const ReceiptParts receipt = found == parts.end() ? ReceiptParts{} : found->second;
      ++receipt_count;
      add_checked(receipt_total, total);
      add_checked(items_total, receipt.items);
      add_checked(tax_total, receipt.tax);
      if (receipt.has_tax) ++tax_count;
      std::int64_t remainder = 0;
      // Total 1050 with items 1000 and tax 80 leaves -30; total 1080 leaves 0 and is not counted
      // as a difference.
      if (__builtin_sub_overflow(total, receipt.items, &remainder) ||
          __builtin_sub_overflow(remainder, receipt.tax, &remainder)) {
        integer_overflow();
      }
      // The remainders are signed and may cancel out: +30 and -30 give a total of 0 with a count
      // of 2.
      add_checked(difference_total, remainder);
      if (remainder != 0) ++difference_count;
    }

    Json answer = object_with_room(5);
    answer["receiptCount"] = receipt_count;
    answer["receiptTotal"] = receipt_total;
    answer["itemsTotal"] = items_total;
    answer["outsideTax"] = Json{{"total", tax_total}, {"count", tax_count}};
    answer["difference"] = Json{{"total", difference_total}, {"count", difference_count}};
    return answer;
  });
}

}  // namespace norimo
