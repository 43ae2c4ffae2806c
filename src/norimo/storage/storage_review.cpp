/*
 * Lists the stored receipts that carry warnings or notices and keeps the marks that take a receipt
 * off that list. A mark stores the tag of the document as it was when marked and counts only while
 * the receipt's present document still gives that tag, so a changed receipt comes back by itself.
 * The listing judges receipts from a few columns read in bulk and builds a whole document only
 * where the columns do not suffice, for marked receipts and for the page it returns. Code that
 * changes a receipt but wants its mark kept must store the new tag through carry_review_marks.
 */
#include "norimo/storage/storage_review.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "norimo/model/receipt_tag.h"
#include "norimo/model/validation.h"
#include "norimo/platform/time_text.h"
#include "norimo/storage/receipt_likeness.h"
#include "norimo/storage/storage_internal.h"

namespace norimo {
namespace {

// What the warnings of one listed receipt depend on, read from its columns. `exact` is false
// when a column holds a value the model would not accept; the receipt is then judged from its
// whole document instead.
struct Candidate {
  std::string id;
  // The stored text, kept even when it does not parse as a date, because the final sort compares
  // it.
  std::string date;
  std::string time;  // 00:00 when the receipt has none
  bool blank_store_name = false;
  // Filled in two steps: read_candidates sets the receipt's own columns, read_items_and_taxes adds
  // items and taxes. Names and categories of items are not read.
  Receipt receipt;
  bool exact = true;
  std::vector<std::string> warnings;
  // Starts as an array so that a receipt with warnings alone is answered with an empty list, not
  // null.
  Json notices = Json::array();
};

// read_candidates reads these columns by number, so a change of order must be made there too. The
// aliases r and s are needed because the conditions from list_filter name r.
constexpr const char* kReceiptColumns =
    "SELECT r.id, r.date, r.day_of_week, r.time, r.total, r.payment_amount, r.tax_style, s.name "
    "FROM receipts r JOIN stores s ON s.id = r.store_id";

// Returns the matching receipts in no set order, with items and taxes still empty;
// list_needing_review sorts them after judging.
std::vector<Candidate> read_candidates(sqlite::Connection& connection,
                                       const ReceiptFilter& filter) {
  const FilterClause clause = StorageInternal::list_filter(filter);
  sqlite::Statement rows =
      connection.prepare(std::string(kReceiptColumns) + storage_detail::where(clause));
  storage_detail::bind_filter(rows, clause);
  std::vector<Candidate> candidates;
  while (rows.step()) {
    Candidate candidate;
    candidate.id = rows.text(0);
    candidate.date = rows.text(1);
    candidate.time = rows.optional_text(3).value_or("00:00");
    candidate.blank_store_name = likeness_key(rows.text_view(7)).empty();
    Receipt& receipt = candidate.receipt;
    if (const auto date = Date::parse(candidate.date)) {
      receipt.transaction.date = *date;
    } else {
      candidate.exact = false;
    }
    // A missing day is accepted and leaves the field unset. A text that is present but does not
    // parse clears `exact`, or it would pass for a missing day.
    if (const auto day = rows.optional_text_view(2)) {
      receipt.transaction.day_of_week = parse_day_of_week(*day);
      candidate.exact = candidate.exact && receipt.transaction.day_of_week.has_value();
    }
    receipt.total = rows.integer(4);
    receipt.payment.amount = rows.integer(5);
    if (const auto style = parse_tax_style(rows.text_view(6))) {
      receipt.tax_style = *style;
    } else {
      candidate.exact = false;
    }
    candidates.push_back(std::move(candidate));
  }
  return candidates;
}

// Reads both tables in one pass each and drops rows of receipts that are not candidates, instead
// of running a query per receipt.
void read_items_and_taxes(sqlite::Connection& connection, std::vector<Candidate>& candidates) {
  // Keys are views of the candidates' ids and values point into the vector, so `candidates` must
  // not grow, shrink or be reordered while this map is in use.
  std::unordered_map<std::string_view, Candidate*, storage_detail::TextHash, std::equal_to<>> by_id;
  by_id.reserve(candidates.size());
  for (Candidate& candidate : candidates) by_id.emplace(candidate.id, &candidate);

  sqlite::Statement items =
      connection.prepare("SELECT receipt_id, price, quantity, reduced_tax FROM items");
  while (items.step()) {
    const auto found = by_id.find(items.text_view(0));
    if (found == by_id.end()) continue;
    Item item;
    item.price = items.integer(1);
    item.quantity = items.integer(2);
    item.reduced_tax = items.integer(3) != 0;
    found->second->receipt.items.push_back(item);
  }

  sqlite::Statement taxes =
      connection.prepare("SELECT receipt_id, rate, amount, taxable_amount FROM receipt_taxes");
  while (taxes.step()) {
    const auto found = by_id.find(taxes.text_view(0));
    if (found == by_id.end()) continue;
    Candidate& candidate = *found->second;
    const std::int64_t rate = taxes.integer(1);
    // A rate of 5, say, is entered below as Standard, but with `exact` cleared the warnings come
    // from the stored document and that entry is never judged.
    if (rate != 8 && rate != 10) candidate.exact = false;
    TaxBreakdown entry;
    entry.rate = rate == 8 ? TaxRate::Reduced : TaxRate::Standard;
    entry.amount = taxes.integer(2);
    entry.taxable_amount = taxes.optional_integer(3);
    // Created at the first row only, so a receipt without tax rows keeps an unset tax rather than
    // an empty list.
    if (!candidate.receipt.tax) candidate.receipt.tax.emplace();
    candidate.receipt.tax->push_back(entry);
  }
  // A document lists its tax entries by rate, and the warnings follow that order.
  for (Candidate& candidate : candidates) {
    if (!candidate.receipt.tax) continue;
    // The query has no ORDER BY: rows read as 10, 8 become 8, 10 here, and rows of equal rate keep
    // the order read.
    std::stable_sort(candidate.receipt.tax->begin(), candidate.receipt.tax->end(),
                     [](const TaxBreakdown& a, const TaxBreakdown& b) {
                       return to_int(a.rate) < to_int(b.rate);
                     });
  }
}

// The receipts marked reviewed whose content still has the tag it had when marked.
std::unordered_set<std::string> current_marks(sqlite::Connection& connection) {
  std::unordered_set<std::string> marked;
  if (!StorageInternal::table_exists(connection, "review_marks")) return marked;
  sqlite::Statement marks = connection.prepare("SELECT receipt_id, etag FROM review_marks");
  while (marks.step()) {
    const std::string id = marks.text(0);
    // Each mark costs a read of its receipt's whole document, since the tag is computed from the
    // content.
    const Json document = storage_detail::read_receipt_document(connection, id);
    if (!document.is_null() && receipt_tag(document) == marks.text_view(1)) marked.insert(id);
  }
  return marked;
}

}  // namespace

// Applies the test of current_marks to the given ids only and keeps their order. Ids without a
// mark are left out.
std::vector<std::string> storage_detail::marks_still_current(sqlite::Connection& connection,
                                                             const std::vector<std::string>& ids) {
  std::vector<std::string> current;
  if (ids.empty() || !StorageInternal::table_exists(connection, "review_marks")) return current;
  sqlite::Statement mark = connection.prepare("SELECT etag FROM review_marks WHERE receipt_id = ?");
  for (const std::string& id : ids) {
    // SQLite refuses to bind a statement that has been stepped and not reset, so the reset comes
    // first in each round.
    mark.reset();
    mark.bind(1, id);
    if (!mark.step()) continue;
    const Json document = read_receipt_document(connection, id);
    if (!document.is_null() && receipt_tag(document) == mark.text_view(0)) current.push_back(id);
  }
  return current;
}

// Stores the tag of the present content in the marks of `ids`. Pass only receipts whose marks were
// current before the change, as marks_still_current reports them: a stale mark would become
// current here and hide its receipt from the list.
void storage_detail::carry_review_marks(sqlite::Connection& connection,
                                        const std::vector<std::string>& ids) {
  // Also keeps the UPDATE from being prepared when the table does not exist, as
  // marks_still_current then returns no ids.
  if (ids.empty()) return;
  sqlite::Statement retag =
      connection.prepare("UPDATE review_marks SET etag = ? WHERE receipt_id = ?");
  for (const std::string& id : ids) {
    const Json document = read_receipt_document(connection, id);
    if (document.is_null()) continue;
    retag.reset();
    retag.bind(1, receipt_tag(document)).bind(2, id);
    // An id without a mark matches no row, so no mark is created; marked_at keeps its old time.
    retag.run();
  }
}

// Returns the tag stored with the mark, or nullopt when there is no such receipt. The tag check,
// the read and the write share one write scope.
std::optional<std::string> mark_receipt_reviewed(const Storage& storage, const std::string& id,
                                                 const std::optional<std::string>& expected_tag) {
  return storage_detail::run_in_scope(
      storage, Access::Write, [&](sqlite::Connection& connection) -> std::optional<std::string> {
        if (expected_tag) storage_detail::require_tag(connection, id, *expected_tag);
        const Json document = storage_detail::read_receipt_document(connection, id);
        if (document.is_null()) return std::nullopt;
        std::string tag = receipt_tag(document);
        // Marking a receipt again replaces its tag and time, which is also how a stale mark
        // becomes current.
        sqlite::Statement mark = connection.prepare(
            "INSERT INTO review_marks (receipt_id, etag, marked_at) VALUES (?, ?, ?)"
            " ON CONFLICT (receipt_id) DO UPDATE SET etag = excluded.etag,"
            " marked_at = excluded.marked_at");
        mark.bind(1, id).bind(2, tag).bind(3, utc_iso_timestamp());
        mark.step();
        return tag;
      });
}

// A document that does not parse yields the validation error as its single warning; otherwise the
// result is that of validate_receipt.
std::vector<std::string> stored_receipt_warnings(const Json& document) {
  Json raw = document;
  // Erasing by key throws on JSON that is not an object, hence the test.
  if (raw.is_object()) raw.erase("id");
  auto parsed = parse_receipt(raw);
  if (const auto* failure = std::get_if<ValidationFailure>(&parsed)) {
    return {format_validation_error(*failure)};
  }
  return validate_receipt(std::get<Receipt>(parsed));
}

Json list_needing_review(const Storage& storage, const ReceiptFilter& filter, std::int64_t limit,
                         std::int64_t offset) {
  return storage_detail::run_in_scope(storage, Access::Read, [&](sqlite::Connection& connection) {
    std::vector<Candidate> candidates = read_candidates(connection, filter);
    read_items_and_taxes(connection, candidates);

    // Covers marks of receipts outside the filter as well, because a partner in a possible
    // duplicate need not match it.
    const std::unordered_set<std::string> marked = current_marks(connection);
    const auto partners = possible_duplicate_partners(connection);
    // Points into `candidates`, which stays unchanged in size from here on; sorting moves pointers
    // instead of whole receipts.
    std::vector<Candidate*> warned;
    for (Candidate& candidate : candidates) {
      // A current mark hides the receipt's warnings as well as its notices.
      if (marked.contains(candidate.id)) continue;
      if (candidate.exact) {
        candidate.warnings = validate_receipt(candidate.receipt);
      } else {
        candidate.warnings = stored_receipt_warnings(
            storage_detail::read_receipt_document(connection, candidate.id));
      }
      // A pair stays on the list until one of them is deleted or marked reviewed.
      if (const auto found = partners.find(candidate.id); found != partners.end()) {
        for (const LikeReceipt& other : found->second) {
          if (!marked.contains(other.facts.id)) {
            candidate.notices.push_back(possible_duplicate_notice(other.facts, other.likeness));
          }
        }
      }
      // A receipt without a shop's name is missing from every view by store until it has one.
      if (candidate.blank_store_name) candidate.notices.push_back(blank_store_name_notice());
      if (!candidate.warnings.empty() || !candidate.notices.empty()) warned.push_back(&candidate);
    }
    // The listing's order; texts compare bytes as unsigned, as SQLite compares them.
    std::sort(warned.begin(), warned.end(), [](const Candidate* a, const Candidate* b) {
      if (a->date != b->date) return a->date > b->date;
      if (a->time != b->time) return a->time > b->time;
      return a->id < b->id;
    });

    // Counted before paging, so it is the same for each page.
    const auto total_count = static_cast<std::int64_t>(warned.size());
    // A negative offset counts as 0 and one past the end gives an empty page. With 25 receipts,
    // offset 20 and limit 10, `first` is 20 and `last` is 20 + min(5, 10) = 25.
    const std::size_t first =
        std::min(warned.size(), static_cast<std::size_t>(std::max<std::int64_t>(offset, 0)));
    std::size_t last = warned.size();
    // Taking the minimum with what remains keeps the sum within the list however large the limit;
    // a negative limit reads to the end.
    if (limit >= 0) last = first + std::min(warned.size() - first, static_cast<std::size_t>(limit));

    Json receipts = Json::array();
    receipts.get_ref<Json::array_t&>().reserve(last - first);
    for (std::size_t at = first; at < last; ++at) {
      Json document = storage_detail::read_receipt_document(connection, warned[at]->id);
      if (document.is_null()) continue;
      document["warnings"] = std::move(warned[at]->warnings);
      document["notices"] = std::move(warned[at]->notices);
      receipts.push_back(std::move(document));
    }
    Json answer = object_with_room(2);
    answer["receipts"] = std::move(receipts);
    answer["totalCount"] = total_count;
    return answer;
  });
}

}  // namespace norimo
