// Monthly budgets as the book stores them: an amount per item category, or one for the whole
// month (no category), each valid from its start month on until an entry of the same category
// with a later start month. Entries are checked by the budget flow (budget_status.h) before
// they are written; the table keeps at most one entry per category and start month.
//
// read_budgets answers every entry, by start month, the whole month's entry first within a
// month, then by category. replace_budgets replaces all entries with the given ones in one
// transaction; put_budget adds one entry or replaces the entry of its category and start month.
//
// Errors: StorageError (a second entry of one category and start month included).
// Thread-safety: as Storage.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "norimo/storage/storage.h"

namespace norimo {

struct BudgetEntry {
  std::optional<std::string> category;  // nothing: the whole month
  std::int64_t amount = 0;              // whole yen, at least 0
  std::string from_month;               // "YYYY-MM"
  friend bool operator==(const BudgetEntry&, const BudgetEntry&) = default;
};

std::vector<BudgetEntry> read_budgets(const Storage& storage);
void replace_budgets(const Storage& storage, const std::vector<BudgetEntry>& entries);
void put_budget(const Storage& storage, const BudgetEntry& entry);

}  // namespace norimo
