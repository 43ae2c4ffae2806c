// Helper of the norimo-mcp benchmark (run_bench.mjs):
//
//   mcp_bench_helper book <db> <count>    fills a new receipt book with <count> receipts
//   mcp_bench_helper batch <json> <count>  writes <count> raw receipts without warnings, as the
//                                          assistant would send them, into a JSON array file
//   mcp_bench_helper ids <db>              prints the receipt ids of <db>, one a line
//   mcp_bench_helper bare <db> <json>      writes the receipts of <json> into the (schema-only)
//                                          database <db> with plain SQLite: one connection, one
//                                          transaction per receipt, the same rows that
//                                          registration writes; prints the milliseconds taken
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <variant>

#include "norimo/model/models.h"
#include "norimo/model/validation.h"
#include "norimo/storage/storage.h"
#include "norimo/storage/storage_internal.h"
#include "receipt_book.h"

namespace {

using norimo::Json;
using norimo::Receipt;

// Owns one SQLite connection and closes it on destruction, so copying is forbidden: two copies
// would close the same handle. Declare it before the Statements that use it. Locals are destroyed
// in reverse order, and sqlite3_close refuses to close a connection that still has unfinalized
// statements.
class Database {
 public:
  explicit Database(const std::string& path) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) fail("open");
    exec("PRAGMA foreign_keys = ON");
    // A lock held by another connection is waited for up to 5000 ms before a call fails as busy.
    sqlite3_busy_timeout(db_, 5000);
  }
  ~Database() { sqlite3_close(db_); }
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // The SQL text itself becomes the prefix of the error, so a failed COMMIT reads "COMMIT: "
  // followed by SQLite's message.
  void exec(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(sql);
  }
  sqlite3* handle() { return db_; }
  // sqlite3_errmsg describes the most recent call on the connection, so call this straight after
  // the failing one, before anything else touches the handle.
  [[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + sqlite3_errmsg(db_));
  }

 private:
  sqlite3* db_ = nullptr;
};

// A prepared statement that is compiled once and run many times. It keeps a reference to its
// Database for error reports, so the Database must outlive it. The bind overloads return the
// statement itself, which lets a whole row be bound and run in one chained expression.
class Statement {
 public:
  Statement(Database& db, const char* sql) : db_(db) {
    // The length -1 makes SQLite read the SQL up to its terminating zero. Preparing also resolves
    // table names, so the schema must already exist.
    if (sqlite3_prepare_v2(db.handle(), sql, -1, &statement_, nullptr) != SQLITE_OK) db.fail(sql);
  }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Indexes start at 1, matching ?1 in the SQL. SQLITE_TRANSIENT makes SQLite copy the text during
  // the call, so the string may be a temporary.
  Statement& bind(int index, const std::string& text) {
    sqlite3_bind_text(statement_, index, text.c_str(), static_cast<int>(text.size()),
                      SQLITE_TRANSIENT);
    return *this;
  }
  // An empty optional becomes SQL NULL, which is distinct from an empty string.
  Statement& bind(int index, const std::optional<std::string>& text) {
    if (!text) {
      sqlite3_bind_null(statement_, index);
      return *this;
    }
    return bind(index, *text);
  }
  Statement& bind(int index, std::int64_t value) {
    sqlite3_bind_int64(statement_, index, value);
    return *this;
  }
  Statement& bind(int index, const std::optional<std::int64_t>& value) {
    if (!value) {
      sqlite3_bind_null(statement_, index);
      return *this;
    }
    return bind(index, *value);
  }
  // Passes the first column of each row to visit. The pointer is valid only until the next step,
  // so visit must use or copy the text before it returns. A NULL column arrives as a null pointer.
  template <typename Visit>
  void each_text(Visit visit) {
    for (;;) {
      const int rc = sqlite3_step(statement_);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) db_.fail("step");
      visit(reinterpret_cast<const char*>(sqlite3_column_text(statement_, 0)));
    }
    sqlite3_reset(statement_);
  }
  // Runs to the end; returns the first column of the first row, if any.
  std::optional<std::int64_t> run() {
    // Stays empty for a plain INSERT, which goes straight to SQLITE_DONE. For a SELECT it keeps
    // the first row's value, while later rows are stepped over and ignored.
    std::optional<std::int64_t> first;
    for (;;) {
      const int rc = sqlite3_step(statement_);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) db_.fail("step");
      if (!first) first = sqlite3_column_int64(statement_, 0);
    }
    // A statement must be reset before it can be bound again. Reset alone keeps the old values, so
    // they are cleared separately and cannot leak into the next row.
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
    return first;
  }

 private:
  Database& db_;
  sqlite3_stmt* statement_ = nullptr;
};

// A missing day is stored as empty text, not as NULL.
std::string text_of(const std::optional<norimo::DayOfWeek>& day) {
  return day ? std::string(norimo::to_text(*day)) : std::string();
}

// Parses and checks the whole file before the clock starts, so one invalid receipt ends the run
// before the database is opened and JSON parsing is not part of the figure.
void write_bare(const std::string& db_path, const std::string& json_path) {
  std::ifstream input(json_path);
  const Json raw = Json::parse(input);
  std::vector<Receipt> receipts;
  for (const auto& element : raw) {
    auto parsed = norimo::parse_receipt(element);
    if (!std::holds_alternative<Receipt>(parsed)) throw std::runtime_error("invalid receipt");
    receipts.push_back(std::get<Receipt>(std::move(parsed)));
  }

  // The time covers opening the connection, preparing the statements, computing hashes and ids,
  // and each commit.
  const auto started = std::chrono::steady_clock::now();
  Database db(db_path);
  // A store that is already there is left alone and yields no new row id, which is why the id is
  // looked up separately by find_store.
  Statement add_store(db,
                      "INSERT INTO stores (name, address, phone, registration_number) "
                      "VALUES (?1, ?2, ?3, ?4) ON CONFLICT DO NOTHING");
  // In SQL, NULL = NULL is not true, so without COALESCE a store with no address or registration
  // number would not be found. The phone number takes no part in the match.
  Statement find_store(db,
                       "SELECT id FROM stores WHERE name = ?1 AND COALESCE(address, '') = "
                       "COALESCE(?2, '') AND COALESCE(registration_number, '') = COALESCE(?3, '')");
  Statement add_receipt(db,
                        "INSERT INTO receipts (id, store_id, date, day_of_week, time, total, "
                        "payment_method, payment_amount, note, tax_style, dedup_hash, created_at) "
                        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)");
  Statement add_item(db,
                     "INSERT INTO items (receipt_id, name, price, quantity, reduced_tax, "
                     "category, position) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  Statement add_tax(db,
                    "INSERT INTO receipt_taxes (receipt_id, rate, amount, taxable_amount) "
                    "VALUES (?1, ?2, ?3, ?4)");
  for (const auto& receipt : receipts) {
    const std::string key = norimo::StorageInternal::dedup_hash(receipt);
    const std::string id = norimo::StorageInternal::new_id(receipt, key);
    // IMMEDIATE takes the write lock at once instead of at the first INSERT. With one transaction
    // per receipt, 1000 receipts pay for 1000 commits.
    db.exec("BEGIN IMMEDIATE");
    add_store.bind(1, receipt.store.name)
        .bind(2, receipt.store.address)
        .bind(3, receipt.store.phone)
        .bind(4, receipt.store.registration_number)
        .run();
    // Must follow add_store, so that a store seen for the first time is already in the table.
    const auto store_id = find_store.bind(1, receipt.store.name)
                              .bind(2, receipt.store.address)
                              .bind(3, receipt.store.registration_number)
                              .run();
    add_receipt.bind(1, id)
        .bind(2, store_id.value_or(0))
        .bind(3, receipt.transaction.date.iso())
        .bind(4, text_of(receipt.transaction.day_of_week))
        .bind(5, receipt.transaction.time)
        .bind(6, receipt.total)
        .bind(7, std::string(norimo::to_text(receipt.payment.method)))
        .bind(8, receipt.payment.amount)
        .bind(9, receipt.note)
        .bind(10, std::string(norimo::to_text(receipt.tax_style)))
        .bind(11, key)
        .bind(12, std::string("2024-12-31T00:00:00Z"))
        .run();
    // Restarts for each receipt: three items get positions 0, 1 and 2, which records their order.
    std::int64_t position = 0;
    for (const auto& item : receipt.items) {
      add_item.bind(1, id)
          .bind(2, item.name)
          .bind(3, item.price)
          .bind(4, item.quantity)
          .bind(5, std::int64_t{item.reduced_tax ? 1 : 0})
          .bind(6, item.category)
          .bind(7, position++)
          .run();
    }
    // A receipt without a tax breakdown gives an empty list here and so writes no tax rows.
    for (const auto& band : receipt.tax.value_or(std::vector<norimo::TaxBreakdown>{})) {
      add_tax.bind(1, id)
          .bind(2, std::int64_t{norimo::to_int(band.rate)})
          .bind(3, band.amount)
          .bind(4, band.taxable_amount)
          .run();
    }
    db.exec("COMMIT");
  }
  const auto elapsed = std::chrono::steady_clock::now() - started;
  std::cout << std::chrono::duration<double, std::milli>(elapsed).count() << "\n";
}

// Sorting by id makes the output independent of the order in which SQLite happens to visit the
// rows.
void print_ids(const std::string& db_path) {
  Database db(db_path);
  Statement ids(db, "SELECT id FROM receipts ORDER BY id");
  ids.each_text([](const char* id) { std::cout << id << "\n"; });
}

// Draws receipts until count of them have passed validation. Rejected ones are not counted but
// still advance the generator, so a change to the validation rules can change the whole batch. A
// count of zero or less writes an empty array.
void write_batch(const std::string& json_path, int count) {
  // Another seed and a year of its own, so the batch never collides with a seeded book.
  norimo::bench::ReceiptBook book(7, 40);
  Json batch = Json::array();
  while (static_cast<int>(batch.size()) < count) {
    const Receipt receipt = book.next_receipt(2025);
    // Only receipts that registration stores without being told to override warnings.
    if (!norimo::validate_receipt(receipt).empty()) continue;
    Json document = norimo::canonical_json(receipt);
    document.erase("createdAt");
    batch.push_back(std::move(document));
  }
  // The temporary stream is flushed and closed at the end of this statement, so the file is
  // complete when the function returns.
  std::ofstream(json_path) << batch.dump();
}

}  // namespace

// Each mode needs its exact number of operands: argc is 4 for two operands and 3 for one. Anything
// else prints the usage and returns 2, and an exception returns 1.
int main(int argc, char** argv) {
  try {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "book" && argc == 4) {
      norimo::bench::ReceiptBook book;
      std::cout << norimo::bench::write_receipt_book(argv[2], std::atoll(argv[3]), book) << "\n";
    } else if (mode == "ids" && argc == 3) {
      print_ids(argv[2]);
    } else if (mode == "batch" && argc == 4) {
      write_batch(argv[2], std::atoi(argv[3]));
    } else if (mode == "bare" && argc == 4) {
      // The temporary Storage is gone by the end of this statement, before write_bare opens its
      // own connection and prepares statements that need the tables.
      norimo::Storage{std::filesystem::path(argv[2])};  // schema only, outside the timing
      write_bare(argv[2], argv[3]);
    } else {
      std::cerr << "usage: mcp_bench_helper book <db> <count> | batch <json> <count> | "
                   "ids <db> | bare <db> <json>\n";
      return 2;
    }
  } catch (const std::exception& failure) {
    std::cerr << "mcp_bench_helper: " << failure.what() << "\n";
    return 1;
  }
  return 0;
}
