// The storage's insides, shared by the units of the storage layer (storage/*.cpp: schema,
// documents, writing, listing, store master, item search, monthly totals) and by the tests and
// benchmarks of those units. Nothing above the storage layer includes this header: flows and
// front ends use storage.h.
//
// StorageInternal holds what Storage's own units call on one another (the duplicate key, the
// rows of a receipt, the schema checks, the listing's filter), in the way a class's friend
// would, without making it part of Storage's public interface. storage_detail holds the
// shared helpers of the units' SQL.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "norimo/platform/logging.h"
#include "norimo/platform/sqlite.h"
#include "norimo/storage/storage.h"

namespace norimo {

// A filter condition over `receipts r JOIN stores s` and its bound values, in order.
struct FilterClause {
  std::string condition;  // "" when no criterion applies, else "a AND b ..." without WHERE
  std::vector<std::variant<std::string, std::int64_t>> values;
};

class StorageInternal {
 public:
  // The connection scope of one operation on `storage` (ConnectionScope).
  static ConnectionScope connect(const Storage& storage, Access access = Access::Read) {
    return storage.open_scope(access);
  }

  // Applies the pending migration steps on an open connection.
  static void migrate(sqlite::Connection& connection);
  static bool column_exists(sqlite::Connection& connection, const std::string& table,
                            const std::string& column);
  static bool table_exists(sqlite::Connection& connection, const std::string& table);

  // The receipt document of the current row of a statement that selects the receipt's columns
  // plus store_name, address, phone and registration_number; `items` (array) and `tax` (array
  // or null) are the already built member values.
  static Json row_to_receipt(const sqlite::Statement& row, Json items, Json tax);

  // The duplicate key of a receipt (receipts.dedup_hash) and the id a new receipt gets from it.
  // Purchase 1 is the key every receipt had before further purchases existed; a further
  // purchase n adds the member "purchase": n to the key's text.
  static std::string dedup_hash(const Receipt& receipt, std::int64_t purchase = 1);
  static std::string new_id(const Receipt& receipt, const std::string& dedup_hash);
  // The id of the store row the receipt is to refer to, created or refreshed on `connection`.
  static std::int64_t upsert_store(sqlite::Connection& connection, const Receipt& receipt,
                                   StoreContact contact = StoreContact::Upsert);
  static void write_items(sqlite::Connection& connection, const std::string& receipt_id,
                          const Receipt& receipt);
  static void write_taxes(sqlite::Connection& connection, const std::string& receipt_id,
                          const Receipt& receipt);

  // The condition of list() and count() for `filter`.
  static FilterClause list_filter(const ReceiptFilter& filter);
  // The value escaped for LIKE with '\' as escape character: backslashes doubled, then '%' and
  // '_' preceded by a backslash.
  static std::string escape_like(const std::string& value);
};

}  // namespace norimo

namespace norimo::storage_detail {

const Logger& log();

// The statements that create each table of the file, if missing.
extern const char* const STORES_TABLE_DDL;
extern const char* const RECEIPTS_TABLE_DDL;
extern const char* const ITEMS_TABLE_DDL;
extern const char* const RECEIPT_TAXES_TABLE_DDL;
extern const char* const STORE_ALIASES_TABLE_DDL;
extern const char* const RECEIPT_PURCHASES_TABLE_DDL;

// The receipt history table and its indexes, if missing (receipt_history.h).
extern const char* const RECEIPT_HISTORY_DDL;

// Receipts taken off the review list, each with the tag its content had when it was marked.
extern const char* const REVIEW_MARKS_TABLE_DDL;

// The monthly budgets and their index, if missing (budgets.h).
extern const char* const BUDGETS_DDL;

// The photo turns chosen per receipt, if missing (photo_rotations.h).
extern const char* const PHOTO_ROTATIONS_DDL;
// Removes the turn remembered for receipt `receipt_id`, if the table is there.
void forget_photo_rotation(sqlite::Connection& connection, const std::string& receipt_id);

// Adds the SQL function norimo_folded_contains(text, folded_part) to a connection: 1 when
// `text`, folded by fold_for_search, contains `folded_part` (already so folded), else 0.
void add_matching_functions(sqlite::Connection& connection);

// TABLES_DDL, the migrations and INDEXES_DDL on an open connection.
void apply_schema(sqlite::Connection& connection);

// Every column a receipt document needs: the receipt's columns and its store row's, the store
// name labelled store_name. Append a WHERE / ORDER BY.
extern const char* const RECEIPT_SELECT;

// Column indexes of RECEIPT_SELECT's result, resolved once per statement.
struct ReceiptColumns {
  explicit ReceiptColumns(const sqlite::Statement& row);
  int id, date, day_of_week, time, total, payment_method, payment_amount, source_image, source_bbox,
      detection_id, note, tax_style, created_at, store_name, address, phone, registration_number;
};

Json receipt_document(const sqlite::Statement& row, const ReceiptColumns& columns, Json items,
                      Json tax);

// The document of receipt `id` read on `connection`, or null (Json null) when there is none.
Json read_receipt_document(sqlite::Connection& connection, const std::string& id);

// Throws ReceiptNotFound when there is no receipt `id`, ReceiptChanged (with the current
// document) when its tag is not `expected_tag`. For writers, inside their transaction.
void require_tag(sqlite::Connection& connection, const std::string& id,
                 const std::string& expected_tag);

// Inserts the receipt row (not its items and tax rows) with the given id, store, key and
// createdAt. Throws StorageError when a constraint refuses it.
void insert_receipt_row(sqlite::Connection& connection, const std::string& id,
                        const Receipt& receipt, std::int64_t store_id,
                        const std::string& dedup_hash, const std::string& created_at);

// Overwrites every column of receipt row `id` but its id and createdAt. Throws StorageError when a
// constraint refuses it.
void update_receipt_row(sqlite::Connection& connection, const std::string& id,
                        const Receipt& receipt, std::int64_t store_id,
                        const std::string& dedup_hash);

// Writes the current state of receipt `id` (which must exist) as its next version, recorded with
// `action` and `origin`. Writers call it inside their transaction, after the change (before it,
// for a deletion).
void record_version(sqlite::Connection& connection, const std::string& id, ChangeAction action,
                    ChangeOrigin origin);
// Like record_version, but writes nothing when the receipt's document equals its last version's
// (for changes of a store row that may leave a receipt as it was).
void record_version_if_changed(sqlite::Connection& connection, const std::string& id,
                               ChangeAction action, ChangeOrigin origin);
// A receipt stored before the book kept history has no versions: its current document becomes
// version 1 ("register", at its createdAt, origin unknown) before its first change is recorded.
// A receipt whose document differs from its last version (changed by a program that keeps no
// history, or through its shared store row) gets its current state as an "update" version of
// unknown origin. Writers call it before they change the receipt.
void ensure_first_version(sqlite::Connection& connection, const std::string& id);

// Review marks across a change of a store row (its name, address, phone or a merge), which
// changes the documents, and so the tags, of the store's receipts without changing what the user
// reviewed: marks_still_current answers those of `ids` whose mark matches their content before
// the change, carry_review_marks ties their marks to the content after it. Inside the writer's
// transaction.
std::vector<std::string> marks_still_current(sqlite::Connection& connection,
                                             const std::vector<std::string>& ids);
void carry_review_marks(sqlite::Connection& connection, const std::vector<std::string>& ids);

// One item object of a receipt document from a row with columns name, price, quantity,
// reduced_tax, category (indexes 0..4 from `first`).
Json item_object(const sqlite::Statement& row, int first);
// One tax object from a row with columns rate, amount, taxable_amount (from `first`).
Json tax_object(const sqlite::Statement& row, int first);

// Runs `operation(connection)` in one connection scope of `storage`, commits when it returns
// and rolls back when it throws; returns what it returns.
template <class Operation>
auto run_in_scope(const Storage& storage, Access access, Operation&& operation) {
  ConnectionScope scope = StorageInternal::connect(storage, access);
  if constexpr (std::is_void_v<decltype(operation(scope.connection()))>) {
    std::forward<Operation>(operation)(scope.connection());
    scope.commit();
  } else {
    auto result = std::forward<Operation>(operation)(scope.connection());
    scope.commit();
    return result;
  }
}

// Hash of texts that also accepts string_view, so that lookups in maps keyed by std::string
// need no copy.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const {
    return std::hash<std::string_view>{}(text);
  }
};

// The distinct non-empty texts of the first column of `texts`' rows, most frequent first, ties
// in byte order (code-point order for UTF-8). Steps the statement to its end.
std::vector<std::string> texts_by_use(sqlite::Statement& texts);

// " WHERE <condition>" of a filter clause, or nothing when it has no condition.
std::string where(const FilterClause& clause);

// Binds the values of a filter clause from index `first` on; returns the next free index.
int bind_filter(sqlite::Statement& statement, const FilterClause& clause, int first = 1);

// The "tax_rate" summary groups of the receipts that `dates` (a clause over `receipts r`)
// selects; see Storage::summarize.
Json tax_rate_groups(sqlite::Connection& connection, const FilterClause& dates);

// Sums as SQLite's SUM() does: an overflowing total is an error, never a wrapped number.
[[noreturn]] inline void integer_overflow() {
  throw StorageError(SQLITE_TOOBIG, "integer overflow");
}
inline void add_checked(std::int64_t& sum, std::int64_t value) {
  if (__builtin_add_overflow(sum, value, &sum)) integer_overflow();
}

}  // namespace norimo::storage_detail
