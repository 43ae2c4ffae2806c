// Read-only queries over stored receipts: the filtered list, its count and the categories in use.
// The summaries are in storage_summaries.cpp.
#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "norimo/model/text_numbering.h"
#include "norimo/storage/storage.h"
#include "norimo/storage/storage_internal.h"
#include "norimo/storage/text_folding.h"

namespace norimo {
namespace {

using storage_detail::run_in_scope;

// Receipts per follow-up query of list(): far below SQLite's limit on bound values, so that a
// listing of any size (the JSON export reads every receipt) works.
constexpr std::size_t kIdsPerQuery = 500;

bool applies(const std::optional<std::string>& criterion) {
  return criterion && !criterion->empty();
}

std::string placeholders(std::size_t count) {
  std::string text;
  text.reserve(count * 2);
  for (std::size_t i = 0; i < count; ++i) text += i == 0 ? "?" : ",?";
  return text;
}

// Runs `sql_prefix + (ids of one chunk) + sql_suffix` for every chunk of `ids` and hands each
// row to `on_row` together with the position of its receipt in `ids`. The first result column
// must be the receipt id. A statement is prepared once per chunk size (at most two).
template <class OnRow>
void for_each_row_of(sqlite::Connection& connection, const std::vector<std::string_view>& ids,
                     const std::string& sql_prefix, const std::string& sql_suffix, OnRow&& on_row) {
  std::optional<sqlite::Statement> full_chunk;
  std::unordered_map<std::string_view, std::size_t> position_of;
  for (std::size_t begin = 0; begin < ids.size(); begin += kIdsPerQuery) {
    const std::size_t size = std::min(kIdsPerQuery, ids.size() - begin);
    std::optional<sqlite::Statement> last_chunk;
    if (size == kIdsPerQuery && !full_chunk) {
      full_chunk.emplace(connection.prepare(sql_prefix + placeholders(size) + sql_suffix));
    } else if (size != kIdsPerQuery) {
      last_chunk.emplace(connection.prepare(sql_prefix + placeholders(size) + sql_suffix));
    }
    sqlite::Statement& query = size == kIdsPerQuery ? *full_chunk : *last_chunk;
    position_of.clear();
    for (std::size_t i = 0; i < size; ++i) {
      query.bind(static_cast<int>(i + 1), ids[begin + i]);
      position_of.emplace(ids[begin + i], begin + i);
    }
    // Rows come grouped by receipt id: look the position up only when the id changes.
    std::string current_id;
    std::size_t current_position = 0;
    while (query.step()) {
      const std::string_view id = query.text_view(0);
      if (id != current_id) {
        current_position = position_of.at(id);
        current_id = id;
      }
      on_row(query, current_position);
    }
    query.reset();
  }
}

// Runs `sql`, a pass over a whole table whose first result column is a receipt id and whose
// column `order_column` orders a receipt's rows, and hands the rows of listed receipts to `on_row`
// with their receipt's position in the list. Returns the positions of the receipts whose rows did
// not come in ascending order (the file keeps a receipt's rows in the order written, so these are
// rare: rows added to a receipt by hand, for example).
template <class OnRow>
std::vector<std::size_t> for_each_row_in_pass(sqlite::Connection& connection,
                                              const TextNumbering& listed, const char* sql,
                                              int order_column, OnRow&& on_row) {
  sqlite::Statement rows = connection.prepare(sql);
  std::vector<std::int64_t> last_order(listed.size() + 1, INT64_MIN);
  std::vector<bool> unordered_seen(listed.size() + 1);
  std::vector<std::size_t> unordered;
  std::string unlisted;  // the current receipt id when that receipt is not listed
  std::string_view current;
  std::uint32_t number = 0;
  while (rows.step()) {
    const std::string_view id = rows.text_view(0);
    if (id != current) {
      // Receipts written one after another are often listed next to each other.
      number = listed.find(id, number > 1 ? number - 1 : number + 1);
      if (number != 0) {
        current = listed.text_of(number);
      } else {
        unlisted = id;
        current = unlisted;
      }
    }
    if (number == 0) continue;
    const std::int64_t order = rows.integer(order_column);
    if (order < last_order[number] && !unordered_seen[number]) {
      unordered_seen[number] = true;
      unordered.push_back(number - 1);
    }
    last_order[number] = order;
    on_row(rows, number - 1);
  }
  return unordered;
}

// The store criterion of the listing and its count: the receipts of the stores whose name,
// folded for search, contains the value folded alike (text_folding.h: spaces do not count), found
// through idx_receipts_store. Only the store rows (a few hundred) are folded, never the receipts.
// The second form keeps SQLite from using that index for it (the unary +), so that a listing reads
// the receipts in date order and tests the criterion on each.
constexpr std::string_view kStoreCondition =
    "r.store_id IN (SELECT id FROM stores WHERE norimo_folded_contains(name, ?))";
constexpr std::string_view kStoreConditionInDateOrder =
    "+r.store_id IN (SELECT id FROM stores WHERE norimo_folded_contains(name, ?))";

// Whether the first `wanted` receipts of a listing with a store criterion are read faster in date
// order than through the store index. Through the index, every receipt of the matching stores is
// read and sorted (M of them); in date order, about wanted * N / M receipts pass before `wanted`
// match (N in the book). A rare or missing store is thus found through the index in a few
// milliseconds, and a chain with thousands of receipts by reading the newest ones.
bool read_in_date_order(sqlite::Connection& connection, const std::string& store,
                        std::size_t wanted) {
  sqlite::Statement matching = connection.prepare(
      "SELECT COUNT(*) FROM receipts WHERE store_id IN "
      "(SELECT id FROM stores WHERE norimo_folded_contains(name, ?))");
  matching.bind(1, fold_for_search(store));
  matching.step();
  const auto matches = static_cast<double>(matching.integer(0));
  const auto receipts =
      static_cast<double>(connection.scalar_int("SELECT max(rowid) FROM receipts"));
  return matches * matches > static_cast<double>(wanted) * receipts;
}

constexpr const char* kItemColumns =
    "SELECT receipt_id, name, price, quantity, reduced_tax, category, position FROM items";
constexpr const char* kTaxColumns =
    "SELECT receipt_id, rate, amount, taxable_amount FROM receipt_taxes";

// Fills `items` and `tax` of the listed receipt documents at `positions` (in list order), by id.
void attach_by_id(sqlite::Connection& connection, const std::vector<std::string_view>& ids,
                  const std::vector<std::size_t>& positions, Json& receipts) {
  Json* items = nullptr;
  std::size_t items_of = ids.size();
  for_each_row_of(connection, ids, std::string(kItemColumns) + " WHERE receipt_id IN (",
                  ") ORDER BY receipt_id, position",
                  [&](const sqlite::Statement& row, std::size_t index) {
                    if (index != items_of) {
                      items = &receipts[positions[index]]["items"];
                      items_of = index;
                    }
                    items->push_back(storage_detail::item_object(row, 1));
                  });
  for_each_row_of(connection, ids, std::string(kTaxColumns) + " WHERE receipt_id IN (",
                  ") ORDER BY receipt_id, rate",
                  [&](const sqlite::Statement& row, std::size_t index) {
                    Json& tax = receipts[positions[index]]["tax"];
                    if (tax.is_null()) tax = Json::array();
                    tax.push_back(storage_detail::tax_object(row, 1));
                  });
}

// Fills `items` and `tax` of each listed receipt document (in list order, ids alike).
void attach_items_and_taxes(sqlite::Connection& connection,
                            const std::vector<std::string_view>& ids, Json& receipts) {
  // Reading by id costs a lookup in the table per row; a pass over the whole table costs a little
  // per row of the table. For a listing of a good part of the book (the export reads all of it)
  // the pass is several times faster.
  constexpr std::size_t kPassFrom = 2000;
  const bool by_pass =
      ids.size() >= kPassFrom && static_cast<std::int64_t>(ids.size()) * 8 >=
                                     connection.scalar_int("SELECT max(rowid) FROM receipts");
  if (!by_pass) {
    std::vector<std::size_t> positions(ids.size());
    for (std::size_t i = 0; i < positions.size(); ++i) positions[i] = i;
    attach_by_id(connection, ids, positions, receipts);
    return;
  }

  TextNumbering listed;
  listed.reserve(ids.size(), ids.empty() ? 0 : ids.front().size());
  for (const std::string_view id : ids) listed.append(id);
  Json* items = nullptr;
  std::size_t items_of = ids.size();
  std::vector<std::size_t> unordered = for_each_row_in_pass(
      connection, listed, kItemColumns, 6, [&](const sqlite::Statement& row, std::size_t at) {
        if (at != items_of) {
          items = &receipts[at]["items"];
          items_of = at;
          // Room for the items of most receipts at once, rather than growing 1, 2, 4, 8.
          if (items->empty()) items->get_ref<Json::array_t&>().reserve(8);
        }
        items->push_back(storage_detail::item_object(row, 1));
      });
  const std::vector<std::size_t> unordered_taxes = for_each_row_in_pass(
      connection, listed, kTaxColumns, 1, [&](const sqlite::Statement& row, std::size_t at) {
        Json& tax = receipts[at]["tax"];
        if (tax.is_null()) tax = Json::array();
        tax.push_back(storage_detail::tax_object(row, 1));
      });
  if (unordered.empty() && unordered_taxes.empty()) return;

  // Receipts whose rows came out of order are read again by id, which orders them.
  unordered.insert(unordered.end(), unordered_taxes.begin(), unordered_taxes.end());
  std::sort(unordered.begin(), unordered.end());
  unordered.erase(std::unique(unordered.begin(), unordered.end()), unordered.end());
  std::vector<std::string_view> again;
  for (const std::size_t at : unordered) {
    again.push_back(ids[at]);
    receipts[at]["items"] = Json::array();
    receipts[at]["tax"] = nullptr;
  }
  attach_by_id(connection, again, unordered, receipts);
}

}  // namespace

std::string StorageInternal::escape_like(const std::string& value) {
  std::string escaped;
  escaped.reserve(value.size());
  for (const char ch : value) {
    if (ch == '\\' || ch == '%' || ch == '_') escaped += '\\';
    escaped += ch;
  }
  return escaped;
}

FilterClause StorageInternal::list_filter(const ReceiptFilter& filter) {
  FilterClause clause;
  auto add = [&clause](const char* condition, auto value) {
    if (!clause.condition.empty()) clause.condition += " AND ";
    clause.condition += condition;
    clause.values.emplace_back(std::move(value));
  };
  if (applies(filter.date_from)) add("r.date >= ?", *filter.date_from);
  if (applies(filter.date_to)) add("r.date <= ?", *filter.date_to);
  // The matching stores are found first (a few hundred rows at most) and their receipts read
  // through idx_receipts_store: tested against every receipt's store name instead, a rare name
  // or one that matches nothing would cost a pass over the whole book.
  if (applies(filter.store)) add(kStoreCondition.data(), fold_for_search(*filter.store));
  if (applies(filter.payment)) add("r.payment_method = ?", *filter.payment);
  if (filter.min_amount) add("r.total >= ?", *filter.min_amount);
  if (filter.min_total) add("r.total >= ?", *filter.min_total);
  if (filter.max_total) add("r.total <= ?", *filter.max_total);
  return clause;
}

namespace storage_detail {

void add_matching_functions(sqlite::Connection& connection) {
  const auto folded_contains = [](sqlite3_context* context, int, sqlite3_value** values) {
    const auto* text = sqlite3_value_text(values[0]);
    const auto* part = sqlite3_value_text(values[1]);
    if (text == nullptr || part == nullptr) {
      sqlite3_result_int(context, 0);
      return;
    }
    const std::string_view part_text(reinterpret_cast<const char*>(part),
                                     static_cast<std::size_t>(sqlite3_value_bytes(values[1])));
    try {
      const std::string folded =
          fold_for_search({reinterpret_cast<const char*>(text),
                           static_cast<std::size_t>(sqlite3_value_bytes(values[0]))});
      sqlite3_result_int(context, folded.find(part_text) != std::string::npos ? 1 : 0);
    } catch (const std::exception&) {
      // Nothing may leave a callback of SQLite's; the statement fails instead.
      sqlite3_result_error_nomem(context);
    }
  };
  const int status =
      sqlite3_create_function_v2(connection.handle(), "norimo_folded_contains", 2,
                                 SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                 folded_contains, nullptr, nullptr, nullptr);
  if (status != SQLITE_OK) throw StorageError(status, "cannot add the matching function");
}

std::string where(const FilterClause& clause) {
  return clause.condition.empty() ? std::string() : " WHERE " + clause.condition;
}

int bind_filter(sqlite::Statement& statement, const FilterClause& clause, int first) {
  int index = first;
  for (const auto& value : clause.values) {
    std::visit([&](const auto& v) { statement.bind(index, v); }, value);
    ++index;
  }
  return index;
}

std::vector<std::string> texts_by_use(sqlite::Statement& texts) {
  std::unordered_map<std::string, std::int64_t, TextHash, std::equal_to<>> uses;
  while (texts.step()) {
    const std::string_view text = texts.text_view(0);
    if (text.empty()) continue;
    auto found = uses.find(text);
    if (found == uses.end()) found = uses.emplace(std::string(text), 0).first;
    ++found->second;
  }
  std::vector<std::pair<std::string, std::int64_t>> ranked(uses.begin(), uses.end());
  // std::string compares bytes as unsigned, so UTF-8 texts sort in code-point order.
  std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  std::vector<std::string> result;
  result.reserve(ranked.size());
  for (auto& [text, count] : ranked) result.push_back(std::move(text));
  return result;
}

}  // namespace storage_detail

Json Storage::list(const ReceiptFilter& filter, std::int64_t limit, std::int64_t offset) const {
  FilterClause clause = StorageInternal::list_filter(filter);
  return run_in_scope(*this, Access::Read, [&](sqlite::Connection& connection) {
    // The listing order is date (newest first), then time (a missing time counts as 00:00,
    // latest first), then id. SQLite would sort the rows of every date it passes (or all rows)
    // for that; instead the rows are read in date order, which the date index gives without
    // sorting, only as far as the limit needs (rows of the last date read are all kept, since
    // any of them may belong in the result), and ordered within each date here.
    const auto skipped = static_cast<std::size_t>(std::max<std::int64_t>(offset, 0));
    // The page ends `skipped + limit` rows into the order; an end beyond any file's row count
    // reads everything.
    std::int64_t end = -1;
    if (limit >= 0 && __builtin_add_overflow(limit, static_cast<std::int64_t>(skipped), &end)) {
      end = -1;
    }
    const bool limited = end >= 0;
    const auto wanted = static_cast<std::size_t>(limited ? end : 0);
    // An amount range needs no plan of its own: idx_receipts_date_total and
    // idx_receipts_store_date_total hold the totals, so receipts outside the range are passed over
    // in the index without reading their rows.
    std::string order = " ORDER BY r.date DESC";
    if (limited && applies(filter.store) && read_in_date_order(connection, *filter.store, wanted)) {
      const std::size_t at = clause.condition.find(kStoreCondition);
      clause.condition.replace(at, kStoreCondition.size(), kStoreConditionInDateOrder);
    }
    sqlite::Statement rows = connection.prepare(std::string(storage_detail::RECEIPT_SELECT) +
                                                storage_detail::where(clause) + order);
    storage_detail::bind_filter(rows, clause);

    // The sort keys are the document's own texts: its strings stay where they are when the
    // document is moved.
    struct Listed {
      std::string_view date;
      std::string_view time;  // 00:00 when the receipt has none
      std::string_view id;
      Json document;
    };
    const auto text_of = [](const Json& value) -> std::string_view {
      return value.get_ref<const std::string&>();
    };
    std::vector<Listed> listed;
    std::optional<storage_detail::ReceiptColumns> columns;
    while (limit != 0 && !(limited && wanted == 0) && rows.step()) {
      if (!columns) columns.emplace(rows);
      if (limited && listed.size() >= wanted &&
          rows.text_view(columns->date) != listed.back().date) {
        break;
      }
      Listed entry;
      entry.document =
          storage_detail::receipt_document(rows, *columns, Json::array(), Json(nullptr));
      const Json& transaction = entry.document["transaction"];
      entry.date = text_of(transaction["date"]);
      entry.time = transaction["time"].is_null() ? "00:00" : text_of(transaction["time"]);
      entry.id = text_of(entry.document["id"]);
      listed.push_back(std::move(entry));
    }
    // Texts compare bytes as unsigned, as SQLite compares them.
    std::stable_sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) {
      if (a.date != b.date) return a.date > b.date;
      if (a.time != b.time) return a.time > b.time;
      return a.id < b.id;
    });
    if (limited && listed.size() > wanted) listed.resize(wanted);
    listed.erase(listed.begin(),
                 listed.begin() + static_cast<std::ptrdiff_t>(std::min(skipped, listed.size())));

    Json receipts = Json::array();
    std::vector<std::string_view> ids;  // the documents' own ids
    ids.reserve(listed.size());
    receipts.get_ref<Json::array_t&>().reserve(listed.size());
    for (Listed& entry : listed) {
      ids.push_back(entry.id);
      receipts.push_back(std::move(entry.document));
    }
    if (!ids.empty()) attach_items_and_taxes(connection, ids, receipts);
    return receipts;
  });
}

std::int64_t Storage::count(const ReceiptFilter& filter) const {
  const FilterClause clause = StorageInternal::list_filter(filter);
  return run_in_scope(*this, Access::Read, [&](sqlite::Connection& connection) {
    sqlite::Statement counting =
        connection.prepare("SELECT COUNT(*) FROM receipts r JOIN stores s ON s.id = r.store_id" +
                           storage_detail::where(clause));
    storage_detail::bind_filter(counting, clause);
    counting.step();
    return counting.integer(0);
  });
}

std::vector<std::pair<std::string, std::int64_t>> Storage::listed_dates(
    sqlite::Connection& connection, const ReceiptFilter& filter) {
  const FilterClause clause = StorageInternal::list_filter(filter);
  sqlite::Statement dates = connection.prepare(
      "SELECT r.date, COUNT(*) FROM receipts r JOIN stores s ON s.id = r.store_id" +
      storage_detail::where(clause) + " GROUP BY r.date ORDER BY r.date DESC");
  storage_detail::bind_filter(dates, clause);
  std::vector<std::pair<std::string, std::int64_t>> listed;
  while (dates.step()) {
    listed.emplace_back(std::string(dates.optional_text_view(0).value_or("")), dates.integer(1));
  }
  return listed;
}

std::vector<std::string> Storage::distinct_categories() const {
  return run_in_scope(*this, Access::Read, [&](sqlite::Connection& connection) {
    sqlite::Statement categories = connection.prepare(
        "SELECT category FROM items WHERE category IS NOT NULL AND category <> ''");
    return storage_detail::texts_by_use(categories);
  });
}

}  // namespace norimo
