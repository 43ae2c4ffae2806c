// Read-only queries over stored receipts: the filtered list, its count, the summaries and the
// categories in use.
#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>

#include "norimo/storage.h"
#include "norimo/storage_internal.h"

namespace norimo {
namespace {

using storage_detail::run_in_scope;

// Receipts per follow-up query of list(): far below SQLite's limit on bound values, so that a
// listing of any size (the JSON export reads every receipt) works.
constexpr std::size_t kIdsPerQuery = 500;

// An empty text criterion counts as not given, so a blank value does not filter for rows with
// blank columns.
bool applies(const std::optional<std::string>& criterion) {
  return criterion && !criterion->empty();
}

// A count of 3 gives "?,?,?". A count of 0 would give an empty list; the chunk loop below runs
// only while ids remain, so it asks for at least 1.
std::string placeholders(std::size_t count) {
  std::string text;
  text.reserve(count * 2);
  for (std::size_t i = 0; i < count; ++i) text += i == 0 ? "?" : ",?";
  return text;
}

// Brings its own leading space, so callers append it straight after the table list; without
// conditions nothing is added and the query covers every row.
std::string where(const FilterClause& clause) {
  return clause.condition.empty() ? std::string() : " WHERE " + clause.condition;
}

// Runs `sql_prefix + (ids of one chunk) + sql_suffix` for every chunk of `ids` and hands each
// row to `on_row` together with the position of its receipt in `ids`. The first result column
// must be the receipt id. A statement is prepared once per chunk size (at most two).
template <class OnRow>
void for_each_row_of(sqlite::Connection& connection, const std::vector<std::string>& ids,
                     const std::string& sql_prefix, const std::string& sql_suffix, OnRow&& on_row) {
  // Kept outside the loop so that full chunks share one statement: 1200 ids run as 500, 500 and
  // 200, with two statements prepared in all.
  std::optional<sqlite::Statement> full_chunk;
  // The keys are views into `ids`, which must therefore stay unchanged while the loop runs.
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
      // Positions count from the start of `ids`, not of the chunk: the first id of the second
      // chunk maps to 500.
      position_of.emplace(ids[begin + i], begin + i);
    }
    // The suffix is expected to order by receipt id, so that rows of one receipt come together and
    // the map is consulted only when the id changes.
    std::string current_id;
    std::size_t current_position = 0;
    while (query.step()) {
      std::string id = query.text(0);
      if (id != current_id) {
        current_position = position_of.at(id);
        current_id = std::move(id);
      }
      on_row(query, current_position);
    }
    // SQLite refuses new bindings on a statement that has been stepped until it is reset, and the
    // next full chunk binds this one again.
    query.reset();
  }
}

// Fills `items` and `tax` of each listed receipt document (in list order, ids alike).
void attach_items_and_taxes(sqlite::Connection& connection, const std::vector<std::string>& ids,
                            Json& receipts) {
  Json* items = nullptr;
  // ids.size() is no valid position, so the first row is sure to set `items`.
  std::size_t items_of = ids.size();
  for_each_row_of(connection, ids,
                  "SELECT receipt_id, name, price, quantity, reduced_tax, category FROM items "
                  "WHERE receipt_id IN (",
                  ") ORDER BY receipt_id, position",
                  [&](const sqlite::Statement& row, std::size_t position) {
                    // The pointer stays valid while rows are added, because `receipts` itself does
                    // not grow here; only the inner arrays do.
                    if (position != items_of) {
                      items = &receipts[position]["items"];
                      items_of = position;
                    }
                    items->push_back(storage_detail::item_object(row, 1));
                  });
  for_each_row_of(connection, ids,
                  "SELECT receipt_id, rate, amount, taxable_amount FROM receipt_taxes "
                  "WHERE receipt_id IN (",
                  ") ORDER BY receipt_id, rate",
                  [&](const sqlite::Statement& row, std::size_t position) {
                    Json& tax = receipts[position]["tax"];
                    // The array is made by the first tax row, so a receipt without tax rows keeps
                    // the null that list() gave it.
                    if (tax.is_null()) tax = Json::array();
                    tax.push_back(storage_detail::tax_object(row, 1));
                  });
}

}  // namespace

// Makes a text match literally inside a LIKE pattern: 50%_a becomes 50\%\_a. The backslash is
// escaped too, as it is the escape character itself. This works only in a condition that names it
// with ESCAPE '\'.
std::string _escape_like(const std::string& value) {
  std::string escaped;
  escaped.reserve(value.size());
  for (const char ch : value) {
    if (ch == '\\' || ch == '%' || ch == '_') escaped += '\\';
    escaped += ch;
  }
  return escaped;
}

// Builds the condition and its values side by side, so the n-th placeholder belongs to the n-th
// value; a new criterion must go through `add` to keep that order. The conditions use the aliases
// r for receipts and s for stores, which every query that appends them has to define. User input
// reaches the SQL only as bound values.
FilterClause Storage::_list_filter(const ReceiptFilter& filter) {
  FilterClause clause;
  auto add = [&clause](const char* condition, auto value) {
    if (!clause.condition.empty()) clause.condition += " AND ";
    clause.condition += condition;
    clause.values.emplace_back(std::move(value));
  };
  // Both date bounds are inclusive; equal bounds select a single day.
  if (applies(filter.date_from)) add("r.date >= ?", *filter.date_from);
  if (applies(filter.date_to)) add("r.date <= ?", *filter.date_to);
  if (applies(filter.store))
    add("s.name LIKE ? ESCAPE '\\'", "%" + _escape_like(*filter.store) + "%");
  if (applies(filter.payment)) add("r.payment_method = ?", *filter.payment);
  // Tested for presence only, so a minimum of 0 is still applied and leaves out negative totals.
  if (filter.min_amount) add("r.total >= ?", *filter.min_amount);
  return clause;
}

namespace storage_detail {

// Binds the values from index `first` on and returns the next free index, so a caller can bind
// further parameters behind the filter. With two values and `first` at 1, it returns 3.
int bind_filter(sqlite::Statement& statement, const FilterClause& clause, int first) {
  int index = first;
  for (const auto& value : clause.values) {
    std::visit([&](const auto& v) { statement.bind(index, v); }, value);
    ++index;
  }
  return index;
}

}  // namespace storage_detail

Json Storage::list(const ReceiptFilter& filter, std::int64_t limit) const {
  const FilterClause clause = _list_filter(filter);
  return run_in_scope(*this, Access::Read, [&](sqlite::Connection& connection) {
    // A receipt without a time sorts as 00:00, after the timed ones of its day. The id settles
    // equal date and time, so a limit cuts the list at the same place each time.
    sqlite::Statement rows = connection.prepare(
        std::string(storage_detail::RECEIPT_SELECT) + where(clause) +
        " ORDER BY r.date DESC, COALESCE(r.time, '00:00') DESC, r.id ASC LIMIT ?");
    // LIMIT holds the last placeholder, hence the index returned by bind_filter. SQLite reads a
    // negative limit as no limit.
    rows.bind(storage_detail::bind_filter(rows, clause), limit);

    Json receipts = Json::array();
    // Filled in step with `receipts`: the same index names the same receipt in both, which
    // attach_items_and_taxes relies on.
    std::vector<std::string> ids;
    std::optional<storage_detail::ReceiptColumns> columns;
    while (rows.step()) {
      if (!columns) columns.emplace(rows);
      ids.push_back(rows.text(columns->id));
      receipts.push_back(
          storage_detail::receipt_document(rows, *columns, Json::array(), Json(nullptr)));
    }
    if (!ids.empty()) attach_items_and_taxes(connection, ids, receipts);
    return receipts;
  });
}

std::int64_t Storage::count(const ReceiptFilter& filter) const {
  const FilterClause clause = _list_filter(filter);
  return run_in_scope(*this, Access::Read, [&](sqlite::Connection& connection) {
    // The stores join is needed even for a bare count, since the filter may test s.name.
    sqlite::Statement counting = connection.prepare(
        "SELECT COUNT(*) FROM receipts r JOIN stores s ON s.id = r.store_id" + where(clause));
    storage_detail::bind_filter(counting, clause);
    // An aggregate without GROUP BY yields exactly one row, with 0 when nothing matches, so a
    // single step is enough.
    counting.step();
    return counting.integer(0);
  });
}

// Each grouping yields the same three columns, key, total and count, so one loop reads them all.
Json Storage::summarize(const std::optional<std::string>& date_from,
                        const std::optional<std::string>& date_to,
                        const std::string& group_by) const {
  std::string sql;
  const FilterClause clause = _list_filter(ReceiptFilter{date_from, date_to, {}, {}, {}});
  if (group_by == "store") {
    // Grouped by name rather than by store id: stores that share a name are added up together.
    sql =
        "SELECT s.name AS key, SUM(r.total) AS total, COUNT(*) AS count "
        "FROM receipts r JOIN stores s ON s.id = r.store_id" +
        where(clause) + " GROUP BY s.name";
  } else if (group_by == "payment") {
    sql =
        "SELECT r.payment_method AS key, SUM(r.total) AS total, COUNT(*) AS count "
        "FROM receipts r JOIN stores s ON s.id = r.store_id" +
        where(clause) + " GROUP BY r.payment_method";
  } else if (group_by == "category") {
    // Totals here come from the item lines, not from r.total. A receipt with 2 × 100 in one
    // category and 1 × 300 in another adds 200 and 300, and counts once in each, so the counts may
    // add up to more than the number of receipts. Only a NULL category falls under 未分類; an empty
    // one forms its own group.
    sql =
        "SELECT COALESCE(i.category, '未分類') AS key, SUM(i.price * i.quantity) AS total, "
        "COUNT(DISTINCT r.id) AS count "
        "FROM items i JOIN receipts r ON r.id = i.receipt_id JOIN stores s ON s.id = r.store_id" +
        where(clause) + " GROUP BY key";
  } else {
    // Thrown before a connection is opened.
    throw InvalidArgument("group_by must be store|category|payment");
  }
  // `total` means the summed result column here, which SQLite prefers over the receipts column of
  // that name.
  sql += " ORDER BY total DESC";

  return run_in_scope(*this, Access::Read, [&](sqlite::Connection& connection) {
    sqlite::Statement groups = connection.prepare(sql);
    storage_detail::bind_filter(groups, clause);
    Json result = Json::array();
    while (groups.step()) {
      Json group = Json::object();
      group["key"] = groups.text(0);
      group["total"] = groups.integer(1);
      group["count"] = groups.integer(2);
      result.push_back(std::move(group));
    }
    return result;
  });
}

// The most used categories come first, counted by item rows and not by receipts; equal counts fall
// back to the name.
std::vector<std::string> Storage::distinct_categories() const {
  return run_in_scope(*this, Access::Read, [&](sqlite::Connection& connection) {
    // BINARY collation compares UTF-8 bytes, which is code-point order.
    sqlite::Statement categories = connection.prepare(
        "SELECT category FROM items WHERE category IS NOT NULL AND category <> '' "
        "GROUP BY category ORDER BY COUNT(*) DESC, category ASC");
    std::vector<std::string> result;
    while (categories.step()) result.push_back(categories.text(0));
    return result;
  });
}

}  // namespace norimo
