/*
 * Builds the summary and reconciliation answers from sums read through the storage layer, checking
 * its own 64-bit arithmetic so that a result out of range throws StorageError. Category summaries
 * and the category reconciliation both take their tax from the same per-category map, which keeps
 * the two in step for one period. Each reconciliation gets its otherDifference by subtracting the
 * known parts from the receipts' total, so its figures add up by construction.
 */
#include "norimo/flows/spending_summary.h"

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <utility>

#include "norimo/model/errors.h"
#include "norimo/storage/storage_totals.h"

namespace norimo {
namespace {

std::map<std::string, std::int64_t> outside_tax_by_category(
    const Storage& storage, const std::optional<std::string>& date_from,
    const std::optional<std::string>& date_to) {
  std::map<std::string, std::int64_t> by_category;
  for (const TaxShare& share : outside_tax_shares(storage, date_from, date_to)) {
    // A category met for the first time starts at 0; shares of 80 and 20 for one category end as
    // 100.
    std::int64_t& sum = by_category[share.category];
    // Signed overflow is undefined behaviour in C++, so the builtin does the addition and reports
    // the overflow in one step.
    if (__builtin_add_overflow(sum, share.amount, &sum)) {
      throw StorageError(SQLITE_TOOBIG, "integer overflow");
    }
  }
  return by_category;
}

}  // namespace

std::variant<GroupBy, Json> read_group_by(std::string_view text) {
  if (const std::optional<GroupBy> group_by = parse_group_by(text)) return *group_by;
  return error_envelope("invalid_group_by", group_by_refusal());
}

Json summarize_spending(const Storage& storage, const std::optional<std::string>& date_from,
                        const std::optional<std::string>& date_to, const std::string& group_by) {
  std::variant<GroupBy, Json> read = read_group_by(group_by);
  if (Json* refusal = std::get_if<Json>(&read)) return std::move(*refusal);
  return summarize_spending(storage, date_from, date_to, std::get<GroupBy>(read));
}

Json summarize_spending(const Storage& storage, const std::optional<std::string>& date_from,
                        const std::optional<std::string>& date_to, GroupBy group_by) {
  Json groups = storage.summarize(date_from, date_to, group_by);
  // The other groupings leave here unchanged, before the tax shares are read.
  if (group_by != GroupBy::Category) return groups;
  const auto tax = outside_tax_by_category(storage, date_from, date_to);
  for (Json& group : groups) {
    std::int64_t with_tax = group.at("total").get<std::int64_t>();
    // A category without a tax share still gets the member: a total of 1000 gives 1080 with a
    // share of 80, and 1000 with none.
    if (const auto found = tax.find(group.at("key").get<std::string>()); found != tax.end()) {
      if (__builtin_add_overflow(with_tax, found->second, &with_tax)) {
        throw StorageError(SQLITE_TOOBIG, "integer overflow");
      }
    }
    group["totalWithTax"] = with_tax;
  }
  return groups;
}

Json category_reconciliation(const Storage& storage, const std::optional<std::string>& date_from,
                             const std::optional<std::string>& date_to) {
  const Json parts = reconcile_categories(storage, date_from, date_to);
  std::int64_t outside_tax = 0;
  for (const auto& [category, amount] : outside_tax_by_category(storage, date_from, date_to)) {
    if (__builtin_add_overflow(outside_tax, amount, &outside_tax)) {
      throw StorageError(SQLITE_TOOBIG, "integer overflow");
    }
  }
  const auto items_total = parts.at("itemsTotal").get<std::int64_t>();
  const auto receipts_total = parts.at("receiptTotal").get<std::int64_t>();
  std::int64_t other = 0;
  // The result may be negative: receipts of 1050 with items of 1000 and outside tax of 80 give 50,
  // then -30. Either subtraction can overflow, so both are checked.
  if (__builtin_sub_overflow(receipts_total, items_total, &other) ||
      __builtin_sub_overflow(other, outside_tax, &other)) {
    throw StorageError(SQLITE_TOOBIG, "integer overflow");
  }
  Json answer = object_with_room(4);
  answer["itemsTotal"] = items_total;
  answer["outsideTax"] = outside_tax;
  answer["otherDifference"] = other;
  answer["receiptsTotal"] = receipts_total;
  return answer;
}

Json tax_rate_reconciliation(const Storage& storage, const std::optional<std::string>& date_from,
                             const std::optional<std::string>& date_to, const Json& groups) {
  // Only null starts a query; an empty array counts as an answer and sums to 0. Groups passed in
  // are not compared with the dates, so those of another period would silently shift
  // otherDifference.
  const Json bands = groups.is_null() ? storage.summarize(date_from, date_to, "tax_rate") : groups;
  std::int64_t rates_total = 0;
  for (const Json& band : bands) {
    if (__builtin_add_overflow(rates_total, band.at("total").get<std::int64_t>(), &rates_total)) {
      throw StorageError(SQLITE_TOOBIG, "integer overflow");
    }
  }
  ReceiptFilter period;
  period.date_from = date_from;
  period.date_to = date_to;
  const std::int64_t receipts_total = filtered_total(storage, period);
  std::int64_t other = 0;
  if (__builtin_sub_overflow(receipts_total, rates_total, &other)) {
    throw StorageError(SQLITE_TOOBIG, "integer overflow");
  }
  Json answer = object_with_room(3);
  answer["ratesTotal"] = rates_total;
  answer["otherDifference"] = other;
  answer["receiptsTotal"] = receipts_total;
  return answer;
}

}  // namespace norimo
