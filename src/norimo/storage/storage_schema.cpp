// Where the database lives, its schema and migrations, construction and the connection scope.
#include <pwd.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>

#include "norimo/platform/private_files.h"
#include "norimo/storage/schema_parts.h"
#include "norimo/storage/storage.h"
#include "norimo/storage/storage_internal.h"

namespace norimo {
namespace storage_detail {

const Logger& log() {
  static const Logger logger("norimo.storage");
  return logger;
}

const char* const STORES_TABLE_DDL = R"sql(CREATE TABLE IF NOT EXISTS stores (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    address TEXT,
    phone TEXT,
    registration_number TEXT
);)sql";

const char* const RECEIPTS_TABLE_DDL = R"sql(CREATE TABLE IF NOT EXISTS receipts (
    id TEXT PRIMARY KEY,
    store_id INTEGER NOT NULL REFERENCES stores(id),
    date TEXT NOT NULL,
    day_of_week TEXT,
    time TEXT,
    total INTEGER NOT NULL,
    payment_method TEXT NOT NULL,
    payment_amount INTEGER NOT NULL,
    source_image TEXT,
    source_bbox TEXT,
    detection_id TEXT,
    note TEXT,
    tax_style TEXT NOT NULL DEFAULT '内税',
    dedup_hash TEXT NOT NULL UNIQUE,
    created_at TEXT NOT NULL
);)sql";

const char* const ITEMS_TABLE_DDL = R"sql(CREATE TABLE IF NOT EXISTS items (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    receipt_id TEXT NOT NULL REFERENCES receipts(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    price INTEGER NOT NULL,
    quantity INTEGER NOT NULL DEFAULT 1,
    reduced_tax INTEGER NOT NULL DEFAULT 0,
    category TEXT,
    position INTEGER NOT NULL
);)sql";

const char* const RECEIPT_TAXES_TABLE_DDL = R"sql(CREATE TABLE IF NOT EXISTS receipt_taxes (
    receipt_id TEXT NOT NULL REFERENCES receipts(id) ON DELETE CASCADE,
    rate INTEGER NOT NULL,
    amount INTEGER NOT NULL,
    taxable_amount INTEGER,
    PRIMARY KEY (receipt_id, rate)
);)sql";

// A name merged into a store: receipts written later under that name (and, where both carry one,
// the same registration number) go to the store. Removed with the store.
const char* const STORE_ALIASES_TABLE_DDL = R"sql(CREATE TABLE IF NOT EXISTS store_aliases (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    store_id INTEGER NOT NULL REFERENCES stores(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    registration_number TEXT
);)sql";

// Receipts stored on purpose as a further purchase of the same store, date, time and total as
// another receipt (two tickets from one machine). A receipt without a row is purchase 1; the
// number takes part in its duplicate key, so both purchases keep their own.
const char* const RECEIPT_PURCHASES_TABLE_DDL = R"sql(CREATE TABLE IF NOT EXISTS receipt_purchases (
    receipt_id TEXT PRIMARY KEY REFERENCES receipts(id) ON DELETE CASCADE,
    purchase INTEGER NOT NULL CHECK (purchase >= 2)
);)sql";

// Receipts taken off the review list, each with the tag its content had when it was marked.
const char* const REVIEW_MARKS_TABLE_DDL = R"sql(CREATE TABLE IF NOT EXISTS review_marks (
    receipt_id TEXT PRIMARY KEY REFERENCES receipts(id) ON DELETE CASCADE,
    etag TEXT NOT NULL,
    marked_at TEXT NOT NULL
);)sql";

const char* const RECEIPT_SELECT = R"sql(SELECT r.id, r.store_id, r.date, r.day_of_week, r.time,
    r.total, r.payment_method, r.payment_amount, r.source_image, r.source_bbox, r.detection_id,
    r.note, r.tax_style, r.dedup_hash, r.created_at,
    s.name AS store_name, s.address AS address, s.phone AS phone,
    s.registration_number AS registration_number
FROM receipts r JOIN stores s ON s.id = r.store_id)sql";

}  // namespace storage_detail

namespace {

using storage_detail::log;
using storage_detail::run_in_scope;

constexpr int kBusyTimeoutMs = 5000;

// A write takes the file's write lock at once, so that its lookups and its writes see the same
// file.
const char* begin_statement(Access access) {
  return access == Access::Write ? "BEGIN IMMEDIATE" : "BEGIN";
}

std::string tables_ddl() {
  using namespace storage_detail;
  return std::string(STORES_TABLE_DDL) + "\n" + RECEIPTS_TABLE_DDL + "\n" + ITEMS_TABLE_DDL + "\n" +
         RECEIPT_TAXES_TABLE_DDL;
}

// Runs after the migrations: idx_stores_unique needs stores.registration_number.
constexpr const char* kIndexesDdl = R"sql(CREATE UNIQUE INDEX IF NOT EXISTS idx_stores_unique
    ON stores(name, COALESCE(address, ''), COALESCE(registration_number, ''));
CREATE INDEX IF NOT EXISTS idx_receipts_date ON receipts(date);
CREATE INDEX IF NOT EXISTS idx_receipts_store ON receipts(store_id);
CREATE INDEX IF NOT EXISTS idx_items_receipt ON items(receipt_id);)sql";

constexpr const char* kAmountIndexesDdl = R"sql(CREATE INDEX IF NOT EXISTS idx_receipts_date_total
    ON receipts(date, total);
CREATE INDEX IF NOT EXISTS idx_receipts_store_date_total ON receipts(store_id, date, total);)sql";

struct Migration {
  int version;
  const char* description;
  void (*apply)(sqlite::Connection& connection);
};

void add_column_if_missing(sqlite::Connection& connection, const char* table, const char* column,
                           const char* definition) {
  if (StorageInternal::column_exists(connection, table, column)) return;
  connection.exec(std::string("ALTER TABLE ") + table + " ADD COLUMN " + column + " " + definition);
}

constexpr Migration kMigrations[] = {
    {1, "Add receipts.tax_style for the 内税 / 外税 split.",
     [](sqlite::Connection& c) {
       add_column_if_missing(c, "receipts", "tax_style", "TEXT NOT NULL DEFAULT '内税'");
     }},
    {2, "Add stores.registration_number for インボイス登録番号 dedup.",
     [](sqlite::Connection& c) {
       add_column_if_missing(c, "stores", "registration_number", "TEXT");
     }},
    {3, "Ensure receipt_taxes table exists for 外税 breakdown.",
     [](sqlite::Connection& c) {
       if (!StorageInternal::table_exists(c, "receipt_taxes")) {
         c.exec(storage_detail::RECEIPT_TAXES_TABLE_DDL);
       }
     }},
    {4, "Add items.quantity defaulting to 1 for legacy single-quantity rows.",
     [](sqlite::Connection& c) {
       add_column_if_missing(c, "items", "quantity", "INTEGER NOT NULL DEFAULT 1");
     }},
    {5, "Add items.reduced_tax flag (0/1) defaulting to 0.",
     [](sqlite::Connection& c) {
       add_column_if_missing(c, "items", "reduced_tax", "INTEGER NOT NULL DEFAULT 0");
     }},
    {7,
     "Add store_aliases (names merged into a store) and receipt_purchases (further purchases "
     "with the same duplicate content).",
     [](sqlite::Connection& c) {
       c.exec(storage_detail::STORE_ALIASES_TABLE_DDL);
       c.exec(storage_detail::RECEIPT_PURCHASES_TABLE_DDL);
     }},
    // The only change: a new table. Older programs ignore it and keep working on the file.
    {8, "Add receipt_history: every version of every receipt, and the trash.",
     [](sqlite::Connection& c) { c.exec(storage_detail::RECEIPT_HISTORY_DDL); }},
    {9, "Add review_marks: receipts the user has reviewed, tied to their content's tag.",
     [](sqlite::Connection& c) { c.exec(storage_detail::REVIEW_MARKS_TABLE_DDL); }},
    {10, "Add budgets: monthly amounts per category or for the whole month, valid from a month on.",
     [](sqlite::Connection& c) { c.exec(storage_detail::BUDGETS_DDL); }},
    // Indexes only: an amount range is checked in the index, so a listing or count of a period
    // or a store with an amount range fetches only the receipts in range. Older programs use the
    // file as before.
    {11, "Add indexes on receipts (date, total) and (store_id, date, total) for amount ranges.",
     [](sqlite::Connection& c) { c.exec(kAmountIndexesDdl); }},
    // The only change: a new table. Older programs ignore it and keep working on the file.
    {12, "Add photo_rotations: the quarter turns chosen for each receipt's photo.",
     [](sqlite::Connection& c) { c.exec(storage_detail::PHOTO_ROTATIONS_DDL); }},
};
// Steps stand in ascending order and the last one is the version this build writes.
constexpr bool steps_ascend() {
  int previous = 0;
  for (const Migration& migration : kMigrations) {
    if (migration.version <= previous) return false;
    previous = migration.version;
  }
  return previous == CURRENT_SCHEMA_VERSION;
}
static_assert(steps_ascend());

// What each step leaves in a file and no later opening makes again (the receipt history and the
// budgets are made again, but a file that claims them and lacks them has lost them): a step that
// adds a table, an index or a column lists it here.
enum class PartKind { Table, Index, Column };
struct SchemaPart {
  int version;
  PartKind kind;
  const char* table;
  const char* name;  // the index or column; for a table, its own name
};
constexpr SchemaPart kStepParts[] = {
    {1, PartKind::Column, "receipts", "tax_style"},
    {2, PartKind::Column, "stores", "registration_number"},
    {4, PartKind::Column, "items", "quantity"},
    {5, PartKind::Column, "items", "reduced_tax"},
    {7, PartKind::Table, "store_aliases", "store_aliases"},
    {7, PartKind::Table, "receipt_purchases", "receipt_purchases"},
    {8, PartKind::Table, "receipt_history", "receipt_history"},
    {8, PartKind::Index, "receipt_history", "idx_receipt_history_image"},
    {8, PartKind::Index, "receipt_history", "idx_receipt_history_deleted"},
    {9, PartKind::Table, "review_marks", "review_marks"},
    {10, PartKind::Table, "budgets", "budgets"},
    {10, PartKind::Index, "budgets", "idx_budgets_month"},
    {11, PartKind::Index, "receipts", "idx_receipts_date_total"},
    {11, PartKind::Index, "receipts", "idx_receipts_store_date_total"},
    {12, PartKind::Table, "photo_rotations", "photo_rotations"},
};

std::optional<std::string> home_of(const std::string& user) {
  if (user.empty()) {
    if (const char* home = std::getenv("HOME"); home != nullptr) return std::string(home);
  }
  passwd entry{};
  passwd* found = nullptr;
  std::string buffer(16384, '\0');
  const int rc = user.empty()
                     ? getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found)
                     : getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found);
  if (rc != 0 || found == nullptr || entry.pw_dir == nullptr) return std::nullopt;
  return std::string(entry.pw_dir);
}

// "~" or "~user" at the start replaced by that user's home; unchanged when the user is unknown.
std::string expand_user(const std::string& path) {
  if (path.empty() || path[0] != '~') return path;
  const std::size_t slash = path.find('/');
  const std::string user =
      path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
  const std::optional<std::string> home = home_of(user);
  if (!home) return path;
  return *home + (slash == std::string::npos ? std::string() : path.substr(slash));
}

std::string bool_word(bool value) {
  return value ? "True" : "False";
}

}  // namespace

namespace storage_detail {

void apply_schema(sqlite::Connection& connection) {
  connection.exec(tables_ddl());
  StorageInternal::migrate(connection);
  connection.exec(kIndexesDdl);
  // Writers record versions in it; a file that claims a newer version without it gets it here.
  connection.exec(RECEIPT_HISTORY_DDL);
  // Likewise the budgets, which every status read needs.
  connection.exec(BUDGETS_DDL);
}

}  // namespace storage_detail

std::filesystem::path default_db_path() {
  const char* configured = std::getenv("NORIMO_DB_PATH");
  if (configured != nullptr && *configured != '\0') {
    std::filesystem::path path = std::filesystem::absolute(expand_user(configured));
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
    return error ? path.lexically_normal() : resolved;
  }
  const std::optional<std::string> home = home_of("");
  return std::filesystem::path(home.value_or(".")) / ".norimo" / "norimo.db";
}

// ---- Construction and schema --------------------------------------------------------------

Storage::Storage(std::optional<std::filesystem::path> db_path, ChangeOrigin origin)
    : db_path_(db_path ? std::move(*db_path) : default_db_path()), origin_(origin) {
  // The book is private: its directory and file are created for the owner alone, before SQLite
  // would create the file with the umask's mode.
  secure_database_location(db_path_, db_path.has_value() || database_path_chosen_by_user());
  const std::filesystem::path directory = db_path_.parent_path();
  try {
    create_private_directories(directory);
  } catch (const std::system_error& error) {
    throw StorageError(
        0, "cannot create directory " + directory.string() + ": " + error.code().message());
  }
  bool created = false;
  try {
    created = create_private_file(db_path_);
  } catch (const std::system_error& error) {
    throw StorageError(0, "cannot create " + db_path_.string() + ": " + error.code().message());
  }
  {
    sqlite::Connection connection = sqlite::Connection::open(db_path_.string());
    connection.busy_timeout(kBusyTimeoutMs);
    connection.enable_foreign_keys();
    storage_detail::apply_schema(connection);
  }
  log().info("storage initialized at " + db_path_.string() + " (created=" + bool_word(created) +
             ", schema_version=" + std::to_string(CURRENT_SCHEMA_VERSION) + ")");
}

void StorageInternal::migrate(sqlite::Connection& connection) {
  const std::int64_t version = connection.scalar_int("PRAGMA user_version");
  if (version >= CURRENT_SCHEMA_VERSION) {
    log().debug("DB already at schema_version=" + std::to_string(version) + " (>= current " +
                std::to_string(CURRENT_SCHEMA_VERSION) + "); skipping");
    return;
  }
  for (const Migration& migration : kMigrations) {
    if (migration.version <= version) continue;
    log().info("running migration v" + std::to_string(migration.version) + ": " +
               migration.description);
    migration.apply(connection);
    // Each step is recorded at once, so a start that fails later resumes after it.
    connection.exec("PRAGMA user_version = " + std::to_string(migration.version));
  }
}

bool StorageInternal::column_exists(sqlite::Connection& connection, const std::string& table,
                                    const std::string& column) {
  sqlite::Statement info = connection.prepare("SELECT name FROM pragma_table_info(?)");
  info.bind(1, table);
  while (info.step()) {
    if (info.text(0) == column) return true;
  }
  return false;
}

bool StorageInternal::table_exists(sqlite::Connection& connection, const std::string& table) {
  // The lookup reads the same catalogue as a query on sqlite_master would, without compiling
  // one: this runs at the start of every operation.
  return connection.has_table(table);
}

// ---- Connection scope ---------------------------------------------------------------------

namespace {

// The live file, opened without letting SQLite create it: a book deleted while a program runs
// is made again owner-only from its first byte, as at construction, never with the umask's mode.
sqlite::Connection open_book(const std::filesystem::path& db_path) {
  try {
    return sqlite::Connection::open(db_path.string(), SQLITE_OPEN_READWRITE);
  } catch (const StorageError& error) {
    std::error_code missing;
    if (error.primary_code() != SQLITE_CANTOPEN ||
        std::filesystem::symlink_status(db_path, missing).type() !=
            std::filesystem::file_type::not_found) {
      throw;
    }
  }
  try {
    if (db_path.has_parent_path()) create_private_directories(db_path.parent_path());
    if (create_private_file(db_path)) {
      log().warning("DB at " + db_path.string() + " was missing; created it again");
    }
  } catch (const std::system_error& error) {
    throw StorageError(0, "cannot create " + db_path.string() + ": " + error.code().message());
  }
  return sqlite::Connection::open(db_path.string(), SQLITE_OPEN_READWRITE);
}

}  // namespace

ConnectionScope Storage::open_scope(Access access) const {
  sqlite::Connection connection = open_book(db_path_);
  connection.busy_timeout(kBusyTimeoutMs);
  // Deleting a receipt relies on the cascade to remove its items and tax rows.
  connection.enable_foreign_keys();
  storage_detail::add_matching_functions(connection);
  // The transaction begins before the catalogue is looked at, so that reading the schema and
  // the operation share one lock on the file instead of taking and checking it twice. A repair
  // runs outside it and is kept whatever the operation then does.
  const char* const begin = begin_statement(access);
  connection.exec(begin);
  if (!StorageInternal::table_exists(connection, "receipts")) {
    connection.exec("ROLLBACK");
    log().warning("DB at " + db_path_.string() + " missing receipts table; rerunning schema");
    storage_detail::apply_schema(connection);
    connection.exec(begin);
  }
  return ConnectionScope(std::move(connection), access);
}

ConnectionScope::ConnectionScope(sqlite::Connection connection, Access access)
    : connection_(std::move(connection)) {
  if (!connection_.in_transaction()) connection_.exec(begin_statement(access));
}

ConnectionScope::~ConnectionScope() {
  if (finished_ || !connection_.in_transaction()) return;
  try {
    connection_.exec("ROLLBACK");
  } catch (const StorageError&) {
    // Closing the connection below discards the transaction all the same.
  }
}

void ConnectionScope::commit() {
  if (connection_.in_transaction()) connection_.exec("COMMIT");
  finished_ = true;
}

}  // namespace norimo

namespace norimo {

std::vector<std::string> missing_schema_parts(sqlite::Connection& connection,
                                              std::int64_t claimed_version) {
  std::vector<std::string> missing;
  for (const SchemaPart& part : kStepParts) {
    if (part.version > claimed_version) continue;
    bool present = false;
    if (part.kind == PartKind::Column) {
      present = StorageInternal::column_exists(connection, part.table, part.name);
    } else {
      sqlite::Statement lookup = connection.prepare(
          "SELECT 1 FROM sqlite_master WHERE type = ?1 AND name = ?2 AND tbl_name = ?3");
      lookup.bind(1, part.kind == PartKind::Table ? "table" : "index")
          .bind(2, part.name)
          .bind(3, part.table);
      present = lookup.step();
    }
    if (!present) {
      missing.push_back(part.kind == PartKind::Column ? std::string(part.table) + "." + part.name
                                                      : std::string(part.name));
    }
  }
  return missing;
}

}  // namespace norimo
