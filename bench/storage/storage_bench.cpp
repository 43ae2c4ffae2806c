// Storage benchmark: builds a receipt book of N receipts (default 100 000) and reports median
// times of the storage's reads, the full listing's time and peak memory (measured in a child
// process of its own), and insert() next to a bare SQLite transaction writing the same rows.
//
//   storage_bench [--receipts N] [--runs K] [--inserts M] [--dir DIR] [--keep]
//
// DIR defaults to a new directory under the system's temporary directory, removed at the end
// unless --keep is given; a book already present in DIR with the same size is reused.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "measure.h"
#include "norimo/platform/sqlite.h"
#include "norimo/storage/item_search.h"
#include "norimo/storage/monthly_totals.h"
#include "norimo/storage/storage.h"
#include "norimo/storage/storage_internal.h"
#include "receipt_book.h"

// POSIX leaves it to the program to declare this variable. run_full_listing_child hands it to
// posix_spawn, so the child runs with the parent's environment.
extern char** environ;

namespace norimo::bench {
namespace {

// The two medians are taken separately, so wall_ms and cpu_ms may come from different runs.
struct Timing {
  double wall_ms;
  double cpu_ms;  // user + system time of this process: what the machine's load does not inflate
};

// Calls the operation runs + 1 times: with 7 runs there are 8 calls, and the first counts in
// neither median. Whatever the operation returns is dropped; only its time matters.
Timing median_ms(int runs, const std::function<void()>& operation) {
  operation();  // warm the file system cache
  std::vector<double> wall;
  std::vector<double> cpu;
  for (int i = 0; i < runs; ++i) {
    const double cpu_start = cpu_ms();
    const auto start = Clock::now();
    operation();
    wall.push_back(elapsed_ms(start));
    cpu.push_back(cpu_ms() - cpu_start);
  }
  return {median(wall), median(cpu)};
}

// The value must be strictly below the target: 50.00 against a target of 50 prints OVER. The
// verdict is only text, so a missed target does not change the exit status.
void report(const char* what, double value, const char* unit, double target) {
  std::printf("%-44s %10.2f %-4s (target < %g %s) %s\n", what, value, unit, target, unit,
              value < target ? "ok" : "OVER");
}

// Wall time alone decides the verdict. CPU time is printed beside it to tell a busy machine from
// slower code.
void report(const char* what, Timing timing, double target) {
  std::printf("%-44s %10.2f ms   (cpu %8.2f ms; target < %g ms) %s\n", what, timing.wall_ms,
              timing.cpu_ms, target, timing.wall_ms < target ? "ok" : "OVER");
}

// Child mode: one full listing; prints "<ms> <peak KiB> <receipts>".
int full_listing_child(const std::string& db) {
  const Storage storage{std::filesystem::path(db)};
  const double cpu_start = cpu_ms();
  const auto start = Clock::now();
  // The limit of -1 asks for every receipt, and the whole result is held in memory at once, which
  // is what the peak figure is about.
  const Json all = storage.list({}, -1);
  const double ms = elapsed_ms(start);
  const double cpu = cpu_ms() - cpu_start;
  // The four fields and their order must match the fscanf in run_full_listing_child, which takes
  // any other number of fields as a failure.
  std::printf("%.1f %ld %zu %.1f\n", ms, peak_rss_kib(), all.size(), cpu);
  return 0;
}

struct ChildResult {
  double ms = 0;
  long peak_kib = 0;
  std::size_t receipts = 0;
  double cpu_ms = 0;
};

// The listing gets a fresh process because peak memory is a high-water mark: taken in this one, it
// would include whatever generating the book and the earlier queries used. The child writes its
// line into a temporary file that stands in for its stdout, and the parent reads it once the child
// has ended.
ChildResult run_full_listing_child(const std::filesystem::path& db) {
  char pattern[] = "/tmp/norimo-bench-out-XXXXXX";
  const int out = mkstemp(pattern);
  if (out < 0) throw std::runtime_error("mkstemp failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
  // This link names the running binary whatever argv[0] or the current directory says, so the
  // child is the same build. It exists only where /proc is laid out as on Linux.
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string mode = "--full-listing-child";
  std::string path = db.string();
  // posix_spawn wants writable char pointers and a null at the end, hence the named strings above,
  // which must live until the call returns.
  char* argv[] = {self.data(), mode.data(), path.data(), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("posix_spawn failed");
  int status = 0;
  // The child's line is complete only after it has exited, so the wait must come before the read.
  waitpid(pid, &status, 0);
  ChildResult result;
  // The file is opened again by name because the child wrote through a duplicate of `out`, which
  // shares its offset: reading from `out` would begin at the end. A child that threw has printed
  // its message to stderr and left no fields here, so it ends in the throw below.
  FILE* file = std::fopen(pattern, "r");
  if (file == nullptr || std::fscanf(file, "%lf %ld %zu %lf", &result.ms, &result.peak_kib,
                                     &result.receipts, &result.cpu_ms) != 4) {
    throw std::runtime_error("full listing child failed");
  }
  std::fclose(file);
  close(out);
  std::filesystem::remove(pattern);
  return result;
}

// The rows insert() writes for a receipt, with one connection and one commit, the same pragmas
// and the store row already known: the floor that insert() is compared with.
void bare_insert(const std::filesystem::path& db, const Receipt& receipt, std::int64_t store_id) {
  // Opening the connection is part of the time that run() measures. The receipt must have a
  // day_of_week and, if it has a source, a bbox, since both are dereferenced below.
  sqlite::Connection connection = sqlite::Connection::open(db.string());
  connection.busy_timeout(5000);
  // SQLite keeps this setting per connection and ignores a change made inside a transaction, so it
  // has to come before BEGIN.
  connection.exec("PRAGMA foreign_keys = ON");
  // IMMEDIATE takes the write lock here, so a wait for another writer (up to the 5000 ms above)
  // happens before any row is prepared.
  connection.exec("BEGIN IMMEDIATE");
  const std::string key = StorageInternal::dedup_hash(receipt);
  const std::string id = StorageInternal::new_id(receipt, key);
  // The three source columns use the last numbers, ?13 to ?15, so that a receipt without a source
  // can simply leave them unbound; SQLite stores an unbound parameter as NULL. When adding a
  // column, check the numbers against the bind calls, as they do not follow the column order.
  sqlite::Statement row = connection.prepare(
      "INSERT INTO receipts (id, store_id, date, day_of_week, time, total, payment_method, "
      "payment_amount, source_image, source_bbox, detection_id, note, tax_style, dedup_hash, "
      "created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?13, ?14, ?15, ?9, ?10, ?11, ?12)");
  row.bind(1, id).bind(2, store_id).bind(3, receipt.transaction.date.iso());
  row.bind(4, to_text(*receipt.transaction.day_of_week)).bind(5, receipt.transaction.time);
  row.bind(6, receipt.total).bind(7, to_text(receipt.payment.method));
  row.bind(8, receipt.payment.amount).bind(9, receipt.note).bind(10, to_text(receipt.tax_style));
  row.bind(11, key).bind(12, "2024-12-31T00:00:00Z");
  if (receipt.source) {
    // Written as a JSON array: the values 10, 20, 30, 40 become "[10, 20, 30, 40]".
    std::string box = "[";
    for (std::size_t b = 0; b < receipt.source->bbox->size(); ++b) {
      box += (b == 0 ? "" : ", ") + std::to_string((*receipt.source->bbox)[b]);
    }
    row.bind(13, receipt.source->image).bind(14, box + "]").bind(15, receipt.source->detection_id);
  }
  row.run();
  sqlite::Statement item = connection.prepare(
      "INSERT INTO items (receipt_id, name, price, quantity, reduced_tax, category, position) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  // Counts from 0 in the order of receipt.items, which keeps that order in the table.
  std::int64_t position = 0;
  for (const Item& it : receipt.items) {
    item.bind(1, id).bind(2, it.name).bind(3, it.price).bind(4, it.quantity);
    item.bind(5, it.reduced_tax ? 1 : 0).bind(6, it.category).bind(7, position++);
    item.run();
    // SQLite refuses new bindings on a statement that has been run and not reset, so the next item
    // needs this first. One prepared statement thus serves all items.
    item.reset();
  }
  if (receipt.tax) {
    sqlite::Statement tax = connection.prepare(
        "INSERT INTO receipt_taxes (receipt_id, rate, amount, taxable_amount) "
        "VALUES (?1, ?2, ?3, ?4)");
    for (const TaxBreakdown& band : *receipt.tax) {
      tax.bind(1, id).bind(2, to_int(band.rate)).bind(3, band.amount).bind(4, band.taxable_amount);
      tax.run();
      tax.reset();
    }
  }
  connection.exec("COMMIT");
}

// Makes sure the store row exists and returns its id. run() calls it before starting the clock, so
// this work stays out of the bare figure.
std::int64_t store_id_of(const std::filesystem::path& db, const Receipt& receipt) {
  sqlite::Connection connection = sqlite::Connection::open(db.string());
  return StorageInternal::upsert_store(connection, receipt);
}

int run(int argc, char** argv) {
  std::int64_t receipts = 100000;
  int runs = 7;
  int inserts = 100;
  bool keep = false;
  std::filesystem::path dir;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Advances `i` past the value it returns, so the loop's own ++i lands on the next option. With
    // "--runs" as the last argument it throws "--runs needs a value".
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::runtime_error(arg + " needs a value");
      return argv[++i];
    };
    // Returns at once, before any directory is made or book generated: the child only reads the
    // database it is given.
    if (arg == "--full-listing-child") return full_listing_child(value());
    if (arg == "--receipts") {
      receipts = std::stoll(value());
    } else if (arg == "--runs") {
      runs = std::stoi(value());
    } else if (arg == "--inserts") {
      inserts = std::stoi(value());
    } else if (arg == "--dir") {
      dir = value();
    } else if (arg == "--keep") {
      keep = true;
    } else {
      std::fprintf(stderr,
                   "usage: %s [--receipts N] [--runs K] [--inserts M] [--dir DIR] [--keep]\n",
                   argv[0]);
      return 2;
    }
  }
  // Only a directory made here is removed at the end; one named with --dir stays, with or without
  // --keep.
  const bool own_dir = dir.empty();
  if (own_dir) {
    std::string pattern = (std::filesystem::temp_directory_path() / "norimo-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir = pattern;
  }
  std::filesystem::create_directories(dir);
  // The size is part of the name, as in book-100000.db, so books of several sizes can share one
  // directory.
  const std::filesystem::path db = dir / ("book-" + std::to_string(receipts) + ".db");

  ReceiptBook book;
  const Storage storage(db);
  std::int64_t stored = storage.count();
  if (stored == 0) {
    const auto start = Clock::now();
    stored = write_receipt_book(db, receipts, book);
    std::printf("generated %lld receipts in %.1f s (%s)\n", static_cast<long long>(stored),
                elapsed_ms(start) / 1000, db.c_str());
  } else {
    std::printf("reusing %lld receipts in %s\n", static_cast<long long>(stored), db.c_str());
  }
  {
    // The block closes this connection before the first timing starts.
    sqlite::Connection connection = sqlite::Connection::open(db.string());
    std::printf("book: %lld receipts, %lld items, %lld tax rows, %lld stores, %.1f MiB\n",
                static_cast<long long>(connection.scalar_int("SELECT COUNT(*) FROM receipts")),
                static_cast<long long>(connection.scalar_int("SELECT COUNT(*) FROM items")),
                static_cast<long long>(connection.scalar_int("SELECT COUNT(*) FROM receipt_taxes")),
                static_cast<long long>(connection.scalar_int("SELECT COUNT(*) FROM stores")),
                static_cast<double>(std::filesystem::file_size(db)) / (1 << 20));
  }
  std::printf("medians of %d runs:\n", runs);

  ReceiptFilter by_store;
  by_store.store = "みなと";
  report("list limit 50, no filter", median_ms(runs, [&] { storage.list({}, 50); }), 50);
  report("list limit 50, store substring", median_ms(runs, [&] { storage.list(by_store, 50); }),
         50);
  report("count, no filter", median_ms(runs, [&] { storage.count(); }), 50);
  for (const char* group : {"store", "payment", "category"}) {
    // The joined string is a temporary, but it lives until the end of the whole statement, so
    // c_str() stays valid while report() prints.
    report((std::string("summarize by ") + group).c_str(),
           median_ms(runs, [&] { storage.summarize({}, {}, group); }), 150);
  }
  report("distinct_categories", median_ms(runs, [&] { storage.distinct_categories(); }), 150);
  // Item search: names are compared after folding (ｺｰﾋｰ finds コーヒー), so every search reads the
  // item rows; the statistics cover every hit, the page only the first 50.
  ItemFilter by_name;
  by_name.name = "ｺｰﾋｰ";
  report("search_items by name (folded)", median_ms(runs, [&] { search_items(storage, by_name); }),
         300);
  ItemFilter filtered;
  filtered.name = "牛乳";
  filtered.store = "みなと";
  filtered.date_from = "2023-01-01";
  filtered.date_to = "2023-12-31";
  report("search_items name, store and a year",
         median_ms(runs, [&] { search_items(storage, filtered); }), 300);
  ItemFilter by_category;
  by_category.category = "飲料";
  report("search_items by category (many hits)",
         median_ms(runs, [&] { search_items(storage, by_category); }), 300);
  report("monthly_totals, whole book", median_ms(runs, [&] { monthly_totals(storage, {}, {}); }),
         150);

  std::vector<double> full_ms;
  std::vector<double> full_cpu_ms;
  long peak_kib = 0;
  std::size_t listed = 0;
  // Half the runs, but at least 3: 7 runs give 3 children, 20 give 10.
  for (int i = 0; i < std::max(3, runs / 2); ++i) {
    const ChildResult child = run_full_listing_child(db);
    full_ms.push_back(child.ms);
    full_cpu_ms.push_back(child.cpu_ms);
    // Times are reported as medians, memory as the worst child.
    peak_kib = std::max(peak_kib, child.peak_kib);
    listed = child.receipts;
  }
  report(("list of everything (" + std::to_string(listed) + " receipts)").c_str(),
         Timing{median(full_ms), median(full_cpu_ms)}, 3000);
  report("peak memory of the process doing it", static_cast<double>(peak_kib) / 1024, "MiB", 600);

  // insert() next to the bare transaction, interleaved so that both see the same disk.
  // A new seed each run, so that a reused book never holds these receipts already.
  ReceiptBook fresh(std::random_device{}(), 300);
  std::vector<double> insert_ms;
  std::vector<double> bare_ms;
  for (int i = 0; i < inserts; ++i) {
    // The years lie outside the book's 2019 to 2024 and differ from each other, so the two inserts
    // of a round work on receipts with different dates.
    const Receipt mine = fresh.next_receipt(2031);
    const Receipt theirs = fresh.next_receipt(2032);
    // Must stay before the clock starts, since bare_insert is meant to find the store row already
    // there.
    const std::int64_t store_id = store_id_of(db, theirs);
    auto start = Clock::now();
    storage.insert(mine);
    insert_ms.push_back(elapsed_ms(start));
    start = Clock::now();
    bare_insert(db, theirs, store_id);
    bare_ms.push_back(elapsed_ms(start));
  }
  const double insert_median = median(insert_ms);
  const double bare_median = median(bare_ms);
  std::printf("%-44s %10.2f ms\n", "insert per receipt (median)", insert_median);
  std::printf("%-44s %10.2f ms\n", "bare SQLite transaction, same rows (median)", bare_median);
  // A ratio carries over between machines better than milliseconds do: 12 ms against 10 ms gives
  // 1.2 and passes, 14 ms gives 1.4 and prints OVER.
  report("insert / bare", insert_median / bare_median, "x", 1.3);

  if (own_dir && !keep) std::filesystem::remove_all(dir);
  return 0;
}

}  // namespace
}  // namespace norimo::bench

// Exceptions from either mode end here with status 1, while a wrong option gives 2. In child mode
// the message goes to stderr, apart from the result line the parent parses.
int main(int argc, char** argv) {
  try {
    return norimo::bench::run(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "storage_bench: %s\n", error.what());
    return 1;
  }
}
