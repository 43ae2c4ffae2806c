// Storage: the one class through which both programs read and write the receipt database
// (one SQLite file). It holds only the file's path; every operation opens its own connection
// (foreign keys on, 5 s busy wait), runs as one transaction that commits when the operation
// ends normally and rolls back when it throws, and closes the connection on every path.
//
// The file is also an exchange format (downloaded, uploaded, opened by other tools): its table
// and column names, types, constraints, defaults, index names are fixed; newer data lives in
// tables of their own, added by later migration steps (store aliases and further purchases: 7,
// the receipt history: 8, review marks: 9, budgets: 10, photo turns: 12). Reads take columns by
// name, since migrated files have another column order.
//
// Every change of a receipt is kept: insert(), update(), remove(), restore and the store-master
// edits that change a receipt's store write the receipt's next version in the same transaction
// as the change (receipt_history.h). A Storage carries the origin it records with them (the
// front end that writes through it), fixed when it is made; with_origin() gives a copy for
// another origin.
//
// Errors: SQLite and file-system failures throw `StorageError` (after rollback, nothing half
// written). Domain failures have their own types: `ReceiptNotFound` from update(),
// `DuplicateKeyConflict` from insert()/update() when another receipt holds the duplicate key,
// `InvalidArgument` from summarize(). The store-master operations answer their outcomes as
// JSON result objects and never throw for a domain problem.
//
// Thread-safety: a Storage has no mutable state after construction; one instance may be used
// from any number of threads and processes at once (SQLite's file locking orders writers).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "norimo/model/group_by.h"
#include "norimo/model/models.h"
#include "norimo/platform/sqlite.h"

namespace norimo {

inline constexpr int CURRENT_SCHEMA_VERSION = 12;

// Where a change came from: the assistant (norimo-mcp), the web UI in a browser, the desktop
// window, or a JSON import. Recorded with every version of a receipt.
enum class ChangeOrigin { Mcp, Web, App, Import };
// "mcp", "web", "app", "import".
const char* to_text(ChangeOrigin origin);

// What a version records: the receipt's registration, a correction, a return to an earlier
// version, its deletion (the version holds the receipt as it was) or its restoration from the
// trash.
enum class ChangeAction { Register, Update, Revert, Delete, Restore };
// "register", "update", "revert", "delete", "restore".
const char* to_text(ChangeAction action);

// NORIMO_DB_PATH (tilde-expanded, absolute, symlinks resolved as far as the path exists) when
// set and non-empty, else ~/.norimo/norimo.db.
std::filesystem::path default_db_path();

// update() of an id that no receipt has. Nothing was written.
class ReceiptNotFound : public std::runtime_error {
 public:
  explicit ReceiptNotFound(std::string id)
      : std::runtime_error("receipt " + id + " not found"), id_(std::move(id)) {}
  const std::string& id() const { return id_; }

 private:
  std::string id_;
};

// insert() or update() refused because another stored receipt (holder_id) already holds the
// receipt's duplicate key. Thrown after the rollback; nothing was written. This happens when a
// store was renamed or merged after the holder was written, or when an update is forced past
// the duplicate warning. insert() also throws it, naming that receipt, when another receipt
// already holds the id the new one would get: ids are made from the content a receipt was first
// stored with and kept through corrections, so that holder is this receipt before it was edited.
class DuplicateKeyConflict : public StorageError {
 public:
  DuplicateKeyConflict(int sqlite_code, std::string holder_id, std::string dedup_hash)
      : StorageError(sqlite_code, "duplicate key already held by receipt " + holder_id),
        holder_id_(std::move(holder_id)),
        dedup_hash_(std::move(dedup_hash)) {}
  const std::string& holder_id() const { return holder_id_; }
  const std::string& dedup_hash() const { return dedup_hash_; }

 private:
  std::string holder_id_;
  std::string dedup_hash_;
};

// summarize() with a grouping other than "store", "payment", "category" or "tax_rate".
class InvalidArgument : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// Criteria of list() and count(); a string criterion applies only when non-empty,
// min_amount, min_total and max_total whenever present. min_total and max_total are inclusive
// bounds on the receipt's total (min_total is min_amount's condition under the name the amount
// range uses).
struct ReceiptFilter {
  std::optional<std::string> date_from;
  std::optional<std::string> date_to;
  std::optional<std::string> store;
  std::optional<std::string> payment;
  std::optional<std::int64_t> min_amount;
  std::optional<std::int64_t> min_total = std::nullopt;
  std::optional<std::int64_t> max_total = std::nullopt;
};

// How update() treats the contact fields of the store row the receipt ends up on.
enum class StoreContact {
  // The registration rules: a row matched by registration number gets a non-null address and
  // phone of the receipt; a row matched by name and address is left as it is.
  Upsert,
  // The row takes the receipt's address and phone exactly, null included. Used when a stored
  // receipt is edited: its store fields were read from that row, so they differ only where the
  // user changed them.
  TakeFromReceipt,
};

// Whether a connection scope may write. Writers take SQLite's write lock when the scope opens
// (BEGIN IMMEDIATE), so that their lookups and their changes see one state of the file.
enum class Access { Read, Write };

// One operation's connection: opened by the storage for each operation, it runs in a transaction
// that commit() ends; when the scope is destroyed without commit() (an exception, or a caller that
// only read), the transaction is rolled back. The connection is closed in every case.
class ConnectionScope {
 public:
  // Begins the transaction unless `connection` is in one already.
  ConnectionScope(sqlite::Connection connection, Access access);
  ConnectionScope(const ConnectionScope&) = delete;
  ConnectionScope& operator=(const ConnectionScope&) = delete;
  ~ConnectionScope();

  sqlite::Connection& connection() { return connection_; }
  // Commits the transaction. Throws StorageError (the scope then rolls back when destroyed).
  void commit();

 private:
  sqlite::Connection connection_;
  bool finished_ = false;
};

// A stored receipt with the same content as a new one by the rule of find_existing, with what
// tells separate purchases of one store, date, time and total apart.
struct ContentMatch {
  std::string id;
  // 1 for a receipt stored the ordinary way; 2 and up for one stored on purpose as a further
  // purchase (its duplicate key takes the number in).
  std::int64_t purchase = 1;
  // The stored items are the new receipt's items: the same names, prices and quantities, in
  // any order. Same items mean the same paper; other items may be another purchase.
  bool same_items = false;
};

class Storage {
 public:
  // Creates the directory chain, the file, tables, migrations and indexes as needed, and logs
  // the INFO line. Throws StorageError (directory or file failures included).
  // `origin` is recorded with every version written through this Storage.
  explicit Storage(std::optional<std::filesystem::path> db_path = std::nullopt,
                   ChangeOrigin origin = ChangeOrigin::Web);

  const std::filesystem::path& db_path() const { return db_path_; }
  ChangeOrigin origin() const { return origin_; }
  // The same book, its changes recorded with another origin; opens nothing.
  Storage with_origin(ChangeOrigin origin) const {
    Storage copy(*this);
    copy.origin_ = origin;
    return copy;
  }

  // Receipt document of that id, or null (Json null) when there is none.
  Json get(const std::string& id) const;
  // True when something names the stored photo `source_image`: a receipt's `source.image`, a
  // kept version of a receipt, a receipt in the trash (receipt_history.h). The one check before
  // a stored photo file is removed.
  bool is_photo_named(const std::string& source_image) const;
  // True when a receipt was removed ("delete" is a C++ keyword). With `expected_tag`, only while
  // the receipt still has that tag (receipt_tag.h), checked in the deleting transaction; else
  // ReceiptChanged is thrown and nothing is removed.
  bool remove(const std::string& id,
              const std::optional<std::string>& expected_tag = std::nullopt) const;

  // With `exclude_id`, only receipts of the same purchase number as that receipt count: an
  // edit of one purchase does not duplicate the other purchases of its content.
  std::optional<std::string> find_existing(const Receipt& receipt,
                                           const std::optional<std::string>& exclude_id = {}) const;
  // Every stored receipt find_existing could name, those whose store has the same
  // registration number first.
  std::vector<ContentMatch> content_matches(const Receipt& receipt) const;
  // Returns the new id. `purchase` 2 and up stores it as that further purchase of its
  // content. Throws DuplicateKeyConflict, or StorageError on other constraint failures (rolled
  // back).
  std::string insert(const Receipt& receipt, std::int64_t purchase = 1) const;
  // Receipt id -> purchase number of every receipt stored as a further purchase.
  std::map<std::string, std::int64_t> further_purchases() const;
  // Throws ReceiptNotFound when no receipt has that id, DuplicateKeyConflict when another
  // receipt holds the new duplicate key. With `expected_tag`, the stored receipt must still have
  // that tag (receipt_tag.h) when the writing transaction reads it, else ReceiptChanged is thrown
  // and nothing is written; the receipt's tag after the write is then returned (else nothing).
  // `action` is what the new version records (Update or Revert).
  std::optional<std::string> update(const std::string& id, const Receipt& receipt,
                                    StoreContact contact = StoreContact::Upsert,
                                    const std::optional<std::string>& expected_tag = std::nullopt,
                                    ChangeAction action = ChangeAction::Update) const;

  // Receipt documents, newest first, skipping the first `offset` (<= 0: none) of that order;
  // limit 0 gives none, limit < 0 means no limit.
  Json list(const ReceiptFilter& filter = {}, std::int64_t limit = 50,
            std::int64_t offset = 0) const;
  std::int64_t count(const ReceiptFilter& filter = {}) const;
  // The dates of the receipts that list() would show for `filter`, newest first, each with its
  // number of receipts, read on `connection` (a scope the caller holds, so that a listing in
  // pages of dates sees the same receipts as this answer).
  static std::vector<std::pair<std::string, std::int64_t>> listed_dates(
      sqlite::Connection& connection, const ReceiptFilter& filter);
  // Groups by "store", "payment", "category" (key, total, count, by total descending) or
  // "tax_rate": one group per rate present, "8%" before "10%", each {key, total, count, tax,
  // qualifiedTotal} as tax_bands.h computes them per receipt; count is the receipts with lines
  // at that rate, qualifiedTotal the part of total from stores whose registration number is "T"
  // and 13 digits.
  Json summarize(const std::optional<std::string>& date_from,
                 const std::optional<std::string>& date_to, GroupBy group_by) const;
  // The same for the grouping's text (group_by.h). Throws InvalidArgument("group_by must be
  // store|category|payment|tax_rate") before any file access.
  Json summarize(const std::optional<std::string>& date_from,
                 const std::optional<std::string>& date_to,
                 const std::string& group_by = "store") const;
  std::vector<std::string> distinct_categories() const;

  // Store master: list_stores gives each store that has aliases the member "aliases", a list of
  // {"id", "name", "registrationNumber"}. The others each answer its result object ({"updated":
  // true} or {"updated": false, "error": {"code", "message"}}, and likewise "deleted", "merged" +
  // "movedReceipts").
  Json list_stores() const;
  Json update_store(std::int64_t store_id, const Json& patch) const;
  Json delete_store(std::int64_t store_id) const;
  // Besides moving the receipts, a merge keeps the source's name and registration number (and
  // the source's own aliases) as aliases of the target: a receipt written later under such a
  // name, with the same registration number where both have one, goes to the target.
  Json merge_store(std::int64_t source_id, std::int64_t target_id) const;
  // Forgets one alias: {"deleted": true}, or "not_found" ("alias {id} が見つかりません").
  Json delete_store_alias(std::int64_t alias_id) const;

 private:
  // The storage's own units (storage_internal.h) and the whole-book flows (whole_book.h) open
  // connections; callers above them only call the operations.
  friend class StorageInternal;
  friend class WholeBookAccess;

  // The connection scope of one operation: a new connection with foreign keys on and a 5 s
  // busy wait; a file whose `receipts` table is missing is given the schema again (WARNING).
  // Used as `auto scope = open_scope(); ...; scope.commit();`.
  ConnectionScope open_scope(Access access = Access::Read) const;

  std::filesystem::path db_path_;
  ChangeOrigin origin_ = ChangeOrigin::Web;
};

}  // namespace norimo
