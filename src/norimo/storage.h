// Storage: the one class through which both programs read and write the receipt database
// (one SQLite file). It holds only the file's path; every operation opens its own connection
// (foreign keys on, 5 s busy wait), runs as one transaction that commits when the operation
// ends normally and rolls back when it throws, and closes the connection on every path.
//
// Errors: SQLite and file-system failures throw `StorageError` (after rollback). Two domain
// failures have their own types: `ReceiptNotFound` from update(), `InvalidArgument` from
// summarize(). The store-master operations answer their outcomes as JSON result objects.
//
// Thread-safety: a Storage has no mutable state after construction; one instance may be used
// from any number of threads and processes at once (SQLite's file locking orders writers).
//
// NOTE: interface sketch; the storage unit owns this header and completes it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "norimo/models.h"

namespace norimo {

inline constexpr int CURRENT_SCHEMA_VERSION = 5;

// NORIMO_DB_PATH (tilde-expanded, absolute, symlinks resolved as far as the path exists) when
// set and non-empty, else ~/.norimo/norimo.db.
std::filesystem::path default_db_path();

// A SQLite or file-system failure.
class StorageError : public std::runtime_error {
 public:
  StorageError(int sqlite_code, const std::string& what)
      : std::runtime_error(what), sqlite_code_(sqlite_code) {}
  int sqlite_code() const { return sqlite_code_; }  // SQLITE_* primary/extended code, or 0

 private:
  int sqlite_code_;
};

// update() of an id that no receipt has.
class ReceiptNotFound : public std::runtime_error {
 public:
  explicit ReceiptNotFound(std::string id)
      : std::runtime_error("receipt " + id + " not found"), id_(std::move(id)) {}
  const std::string& id() const { return id_; }

 private:
  std::string id_;
};

// summarize() with a grouping other than "store", "payment" or "category".
class InvalidArgument : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// Criteria of list() and count(); a string criterion applies only when non-empty,
// min_amount whenever present.
struct ReceiptFilter {
  std::optional<std::string> date_from;
  std::optional<std::string> date_to;
  std::optional<std::string> store;
  std::optional<std::string> payment;
  std::optional<std::int64_t> min_amount;
};

class Storage {
 public:
  // Creates the directory chain, the file, tables, migrations and indexes as needed.
  // Throws StorageError.
  explicit Storage(std::optional<std::filesystem::path> db_path = std::nullopt);

  const std::filesystem::path& db_path() const { return db_path_; }

  // Receipt document of that id, or null (Json null) when there is none.
  Json get(const std::string& id) const;
  // True when a receipt was removed ("delete" is a C++ keyword).
  bool remove(const std::string& id) const;

  static std::string _dedup_hash(const Receipt& receipt);
  static std::string _new_id(const Receipt& receipt, const std::string& dedup_hash);

  std::optional<std::string> find_existing(const Receipt& receipt,
                                           const std::optional<std::string>& exclude_id = {}) const;
  // Returns the new id. Throws StorageError on constraint failures (rolled back).
  std::string insert(const Receipt& receipt) const;
  // Throws ReceiptNotFound when no receipt has that id.
  void update(const std::string& id, const Receipt& receipt) const;

  // Receipt documents, newest first; limit < 0 means no limit.
  Json list(const ReceiptFilter& filter = {}, std::int64_t limit = 50) const;
  std::int64_t count(const ReceiptFilter& filter = {}) const;
  // Throws InvalidArgument("group_by must be store|category|payment").
  Json summarize(const std::optional<std::string>& date_from,
                 const std::optional<std::string>& date_to,
                 const std::string& group_by = "store") const;
  std::vector<std::string> distinct_categories() const;

  Json list_stores() const;
  Json update_store(std::int64_t store_id, const Json& patch) const;
  Json delete_store(std::int64_t store_id) const;
  Json merge_store(std::int64_t source_id, std::int64_t target_id) const;

 private:
  std::filesystem::path db_path_;
};

}  // namespace norimo
