// What a receipt book file must hold at the schema version it claims (PRAGMA user_version).
//
// Opening a book runs only the migration steps above the version the file claims (storage.h),
// so a file that claims a version without the tables, indexes or columns the steps up to it
// bring would fail later, at the first write that needs them. missing_schema_parts names those
// parts the file lacks, in step order: tables by name ("store_aliases"), indexes by name
// ("idx_receipts_date_total"), columns as "table.column" ("items.reduced_tax"). Empty when the
// file has everything its version brings. The four tables every book has are not listed (the
// restore checks them by themselves), nor the indexes every opening makes again.
//
// Reads the schema only, so that a connection opened read-only will do. SQLite failures throw
// StorageError. Any thread, one connection each.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "norimo/platform/sqlite.h"

namespace norimo {

std::vector<std::string> missing_schema_parts(sqlite::Connection& connection,
                                              std::int64_t claimed_version);

}  // namespace norimo
