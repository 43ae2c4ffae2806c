// Thin RAII wrappers over the SQLite C API, used by the storage and by the restore flow.
//
// `sqlite::Connection` owns one sqlite3 handle and closes it when destroyed; `sqlite::Statement`
// owns one prepared statement and finalizes it when destroyed. Declare statements after the
// connection they belong to, so that they are finalized before it is closed (the connection
// closes with sqlite3_close_v2 as a safety net, so a forgotten statement never leaks the file).
//
// Errors: every failing SQLite call throws `StorageError` carrying SQLite's extended result code
// and its message (extended result codes are switched on for every connection). Nothing here
// retries or hides a failure.
//
// Thread-safety: a Connection and its Statements belong to one thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace norimo {

// A failure of SQLite or of the file system under the database.
class StorageError : public std::runtime_error {
 public:
  StorageError(int sqlite_code, const std::string& what)
      : std::runtime_error(what), sqlite_code_(sqlite_code) {}
  // SQLITE_* extended result code, or 0 for a file-system failure.
  int sqlite_code() const { return sqlite_code_; }
  // The primary result code (SQLITE_CONSTRAINT for every kind of constraint failure).
  int primary_code() const { return sqlite_code_ & 0xff; }
  // True when another connection's lock outlasted the busy wait (SQLITE_BUSY, SQLITE_LOCKED):
  // the same call may succeed when tried again a little later.
  bool busy() const;

 private:
  int sqlite_code_;
};

namespace sqlite {

class Statement;

class Connection {
 public:
  // Opens `filename` with sqlite3_open_v2 flags (SQLITE_OPEN_*); by default read-write, created
  // when missing. Pass SQLITE_OPEN_URI in `flags` to open a "file:" URI. Throws StorageError.
  // The handle is opened without SQLite's per-connection mutex (a Connection belongs to one
  // thread at a time), which saves a lock on every SQLite call.
  static Connection open(const std::string& filename, int flags = 0);

  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Runs one or more SQL statements without results. Throws StorageError.
  void exec(const std::string& sql);
  Statement prepare(std::string_view sql);
  // The first column of the first row of `sql` as an integer; `fallback` when there is no row.
  std::int64_t scalar_int(std::string_view sql, std::int64_t fallback = 0);

  void busy_timeout(int milliseconds);
  // Switches foreign-key enforcement on, as `PRAGMA foreign_keys = ON` does, without compiling a
  // statement.
  void enable_foreign_keys();
  // Whether the main database's schema has a table (not a view or an index) of that name, looked
  // up in the schema SQLite has read from the catalogue, without compiling a statement.
  bool has_table(const std::string& name);
  std::int64_t last_insert_rowid() const;
  std::int64_t changes() const;  // rows changed by the last INSERT, UPDATE or DELETE
  bool in_transaction() const;   // false in autocommit mode

  sqlite3* handle() const { return db_; }

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  void close() noexcept;

  sqlite3* db_ = nullptr;
};

class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Bind by 1-based index. An empty optional binds NULL.
  Statement& bind_null(int index);
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Statement& bind(int index, double value);
  Statement& bind(int index, std::string_view value);
  Statement& bind(int index, const std::string& value) {
    return bind(index, std::string_view(value));
  }
  Statement& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
  Statement& bind(int index, const std::optional<std::string>& value);
  Statement& bind(int index, const std::optional<std::int64_t>& value);

  // Advances to the next row: true when a row is available, false when done. Throws StorageError.
  bool step();
  // Steps until done (for statements without result rows).
  void run();
  // Makes the statement ready to run again with new bindings.
  void reset();

  // The index of the result column with that name (the label given by AS, else the column's
  // name). Throws StorageError when the statement has no such column.
  int column(std::string_view name) const;
  bool is_null(int column) const;
  std::int64_t integer(int column) const;
  std::string text(int column) const;
  // The text without a copy; valid until the next step(), reset() or column access of another
  // type on this column.
  std::string_view text_view(int column) const;
  std::optional<std::string> optional_text(int column) const;
  // The text without a copy, or nothing for NULL (valid as text_view's is).
  std::optional<std::string_view> optional_text_view(int column) const;
  std::optional<std::int64_t> optional_integer(int column) const;

 private:
  friend class Connection;
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace sqlite
}  // namespace norimo
