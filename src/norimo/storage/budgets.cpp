#include "norimo/storage/budgets.h"

#include "norimo/storage/storage_internal.h"

namespace norimo {
namespace storage_detail {

// The whole month's entry has no category; the unique index counts it as the empty category,
// which no entry may have, so that a month holds one whole-month entry at most as well.
const char* const BUDGETS_DDL = R"sql(CREATE TABLE IF NOT EXISTS budgets (
    id INTEGER PRIMARY KEY,
    category TEXT,
    amount INTEGER NOT NULL CHECK (amount >= 0),
    from_month TEXT NOT NULL
);
CREATE UNIQUE INDEX IF NOT EXISTS idx_budgets_month
    ON budgets(COALESCE(category, ''), from_month);)sql";

}  // namespace storage_detail

namespace {

using storage_detail::run_in_scope;

void insert_entry(sqlite::Connection& connection, const BudgetEntry& entry) {
  sqlite::Statement insert =
      connection.prepare("INSERT INTO budgets (category, amount, from_month) VALUES (?, ?, ?)");
  insert.bind(1, entry.category);
  insert.bind(2, entry.amount);
  insert.bind(3, entry.from_month);
  insert.step();
}

}  // namespace

std::vector<BudgetEntry> read_budgets(const Storage& storage) {
  return run_in_scope(storage, Access::Read, [](sqlite::Connection& connection) {
    std::vector<BudgetEntry> entries;
    // A file written by a program that claims our version without making the table has none.
    if (!StorageInternal::table_exists(connection, "budgets")) return entries;
    sqlite::Statement rows = connection.prepare(
        "SELECT category, amount, from_month FROM budgets "
        "ORDER BY from_month, category IS NOT NULL, category");
    while (rows.step()) {
      entries.push_back({rows.optional_text(0), rows.integer(1), rows.text(2)});
    }
    return entries;
  });
}

void replace_budgets(const Storage& storage, const std::vector<BudgetEntry>& entries) {
  run_in_scope(storage, Access::Write, [&entries](sqlite::Connection& connection) {
    connection.exec(storage_detail::BUDGETS_DDL);
    connection.exec("DELETE FROM budgets");
    for (const BudgetEntry& entry : entries) insert_entry(connection, entry);
  });
}

void put_budget(const Storage& storage, const BudgetEntry& entry) {
  run_in_scope(storage, Access::Write, [&entry](sqlite::Connection& connection) {
    connection.exec(storage_detail::BUDGETS_DDL);
    sqlite::Statement remove =
        connection.prepare("DELETE FROM budgets WHERE category IS ? AND from_month = ?");
    remove.bind(1, entry.category);
    remove.bind(2, entry.from_month);
    remove.step();
    insert_entry(connection, entry);
  });
}

}  // namespace norimo
