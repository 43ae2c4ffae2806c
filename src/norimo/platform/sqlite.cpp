/*
 * Wraps SQLite's C interface in two owning types and turns its error codes into StorageError.
 * Connection::open() yields the connection, prepare() a Statement on it; parameters are bound,
 * step() moves from row to row, and the column readers apply to the current row. A Statement used
 * again goes through reset() before new values are bound. Statements borrow the connection's
 * handle for their error messages, so they are to be used only while it is open.
 */
#include "norimo/platform/sqlite.h"

#include <sqlite3.h>

#include <utility>

namespace norimo {

// An extended code such as SQLITE_BUSY_SNAPSHOT (517 = 5 + 2 * 256) differs from SQLITE_BUSY (5),
// hence the comparison of primary codes.
bool StorageError::busy() const {
  return primary_code() == SQLITE_BUSY || primary_code() == SQLITE_LOCKED;
}

}  // namespace norimo

namespace norimo::sqlite {
namespace {

// The message and extended code are those of the latest call on the handle, so this must run
// before another call replaces them. Without a handle the general text for the code has to do.
[[noreturn]] void throw_error(sqlite3* db, int code, std::string_view context) {
  std::string message(context);
  message += ": ";
  message += db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  const int extended = db != nullptr ? sqlite3_extended_errcode(db) : code;
  // A failure the handle did not record would read as 0, which means success; the caller's code
  // then stands in.
  throw StorageError(extended != 0 ? extended : code, message);
}

// Not for the result of sqlite3_step(), whose successes are SQLITE_ROW and SQLITE_DONE.
void check(sqlite3* db, int code, std::string_view context) {
  if (code != SQLITE_OK) throw_error(db, code, context);
}

}  // namespace

// ---- Connection ---------------------------------------------------------------------------

Connection Connection::open(const std::string& filename, int flags) {
  // Flags that name no access mode get read-write with creation; SQLITE_OPEN_READONLY stays as
  // given and creates nothing.
  if ((flags & (SQLITE_OPEN_READONLY | SQLITE_OPEN_READWRITE)) == 0) {
    flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  }
  // SQLite then does no locking on the connection, so it and its statements may be used by one
  // thread at a time.
  flags |= SQLITE_OPEN_NOMUTEX;
  sqlite3* db = nullptr;
  const int code = sqlite3_open_v2(filename.c_str(), &db, flags, nullptr);
  // SQLite hands out a handle even when opening fails; it must be closed all the same.
  Connection connection(db);
  if (code != SQLITE_OK) throw_error(db, code, "cannot open " + filename);
  sqlite3_extended_result_codes(db, 1);
  return connection;
}

Connection::Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    close();
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

Connection::~Connection() {
  close();
}

// The v2 call accepts statements that are not finalized yet: SQLite frees the connection after the
// last of them. Clearing db_ makes a second call do nothing.
void Connection::close() noexcept {
  if (db_ != nullptr) sqlite3_close_v2(db_);
  db_ = nullptr;
}

// Runs each statement in the text and discards rows. It stops at the first failure, and outside a
// transaction the earlier statements remain in effect.
void Connection::exec(const std::string& sql) {
  char* error = nullptr;
  const int code = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error);
  sqlite3_free(error);  // the same text is still available from sqlite3_errmsg
  check(db_, code, "SQL failed");
}

// Compiles the first statement in sql and ignores what follows it.
Statement Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  const int code =
      sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  // Takes ownership before the check, so nothing leaks when it throws; after a failure stmt is
  // null, which finalizing accepts.
  Statement statement(db_, stmt);
  check(db_, code, "cannot prepare statement");
  return statement;
}

// The fallback covers both no row and NULL: MAX() over an empty table gives one row holding NULL,
// while COUNT(*) gives a real 0.
std::int64_t Connection::scalar_int(std::string_view sql, std::int64_t fallback) {
  Statement statement = prepare(sql);
  if (!statement.step() || statement.is_null(0)) return fallback;
  return statement.integer(0);
}

void Connection::busy_timeout(int milliseconds) {
  check(db_, sqlite3_busy_timeout(db_, milliseconds), "cannot set busy timeout");
}

void Connection::enable_foreign_keys() {
  int enabled = 0;
  check(db_, sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_FKEY, 1, &enabled),
        "cannot enable foreign keys");
  // Inside a transaction SQLite leaves the setting as it was; the caller expected it on.
  if (enabled != 1) throw StorageError(SQLITE_ERROR, "cannot enable foreign keys");
}

// Looks in "main" alone, so temporary and attached tables do not count. The null column name asks
// just whether the table exists.
bool Connection::has_table(const std::string& name) {
  const int code = sqlite3_table_column_metadata(db_, "main", name.c_str(), nullptr, nullptr,
                                                 nullptr, nullptr, nullptr, nullptr);
  if (code == SQLITE_OK) return true;
  // SQLITE_ERROR is "no such table"; anything else (an unreadable catalogue) is a failure.
  if (code == SQLITE_ERROR) return false;
  throw_error(db_, code, "cannot read the schema");
}

std::int64_t Connection::last_insert_rowid() const {
  return sqlite3_last_insert_rowid(db_);
}

std::int64_t Connection::changes() const {
  return sqlite3_changes64(db_);
}

// SQLite can roll back by itself after some errors, so ask here before a ROLLBACK instead of
// remembering that BEGIN ran.
bool Connection::in_transaction() const {
  return sqlite3_get_autocommit(db_) == 0;
}

// ---- Statement ----------------------------------------------------------------------------

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    db_ = other.db_;
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

Statement::~Statement() {
  sqlite3_finalize(stmt_);
}

Statement& Statement::bind_null(int index) {
  check(db_, sqlite3_bind_null(stmt_, index), "cannot bind");
  return *this;
}

// Parameters count from 1, while result columns count from 0.
Statement& Statement::bind(int index, std::int64_t value) {
  check(db_, sqlite3_bind_int64(stmt_, index, value), "cannot bind");
  return *this;
}

Statement& Statement::bind(int index, double value) {
  check(db_, sqlite3_bind_double(stmt_, index, value), "cannot bind");
  return *this;
}

// SQLITE_TRANSIENT makes SQLite copy the bytes, so the view need not outlive the call.
Statement& Statement::bind(int index, std::string_view value) {
  check(db_,
        // A null pointer would bind NULL; an empty text must stay an empty text.
        sqlite3_bind_text64(stmt_, index, value.data() != nullptr ? value.data() : "", value.size(),
                            SQLITE_TRANSIENT, SQLITE_UTF8),
        "cannot bind");
  return *this;
}

Statement& Statement::bind(int index, const std::optional<std::string>& value) {
  // The explicit string_view selects the text overload; a plain std::string would fit the optional
  // one equally well.
  return value ? bind(index, std::string_view(*value)) : bind_null(index);
}

Statement& Statement::bind(int index, const std::optional<std::int64_t>& value) {
  return value ? bind(index, *value) : bind_null(index);
}

bool Statement::step() {
  const int code = sqlite3_step(stmt_);
  if (code == SQLITE_ROW) return true;
  if (code == SQLITE_DONE) return false;
  throw_error(db_, code, "statement failed");
}

void Statement::run() {
  while (step()) {
  }
}

void Statement::reset() {
  // The outcome of the previous run was already reported by step().
  sqlite3_reset(stmt_);
  // Resetting alone keeps the old values; a parameter not bound again now reads as NULL.
  sqlite3_clear_bindings(stmt_);
}

// Matches case exactly, and the first of several equal names wins.
int Statement::column(std::string_view name) const {
  const int count = sqlite3_column_count(stmt_);
  for (int i = 0; i < count; ++i) {
    const char* column_name = sqlite3_column_name(stmt_, i);
    if (column_name != nullptr && name == column_name) return i;
  }
  throw StorageError(SQLITE_ERROR, "no result column named " + std::string(name));
}

bool Statement::is_null(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

// NULL reads as 0 here; optional_integer() tells the two apart.
std::int64_t Statement::integer(int column) const {
  return sqlite3_column_int64(stmt_, column);
}

std::string Statement::text(int column) const {
  const auto* bytes = sqlite3_column_text(stmt_, column);
  if (bytes == nullptr) return {};
  // Asked after sqlite3_column_text(), which may convert the value and so change its length. Using
  // the size keeps zero bytes inside the text.
  const int size = sqlite3_column_bytes(stmt_, column);
  return std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
}

// The view points into SQLite's memory and ends with the next step(), reset() or destruction of
// the statement.
std::string_view Statement::text_view(int column) const {
  const auto* bytes = sqlite3_column_text(stmt_, column);
  if (bytes == nullptr) return {};
  const int size = sqlite3_column_bytes(stmt_, column);
  return std::string_view(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
}

std::optional<std::string_view> Statement::optional_text_view(int column) const {
  // Only NULL reads as a null pointer; an empty text reads as "".
  const auto* bytes = sqlite3_column_text(stmt_, column);
  if (bytes == nullptr) return std::nullopt;
  const int size = sqlite3_column_bytes(stmt_, column);
  return std::string_view(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
}

std::optional<std::string> Statement::optional_text(int column) const {
  // Checked first because text() returns an empty string for NULL as well.
  if (is_null(column)) return std::nullopt;
  return text(column);
}

std::optional<std::int64_t> Statement::optional_integer(int column) const {
  if (is_null(column)) return std::nullopt;
  return integer(column);
}

}  // namespace norimo::sqlite
