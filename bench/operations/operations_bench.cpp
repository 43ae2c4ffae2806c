// Operations benchmark: the JSON export of a receipt book of N receipts (default 100 000) and
// the JSON import of the largest file that an import accepts (1000 receipts), into an empty
// book and again into the same book (every receipt then a duplicate).
//
//   operations_bench [--receipts N] [--runs K] [--dir DIR] [--keep]
//
// DIR defaults to a new directory under the system's temporary directory, removed at the end
// unless --keep is given; a book already present in DIR with the same size is reused.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "measure.h"
#include "norimo/flows/export_import.h"
#include "norimo/storage/storage.h"
#include "receipt_book.h"

namespace norimo::bench {
namespace {

namespace fs = std::filesystem;
struct Options {
  std::int64_t receipts = 100000;
  int runs = 3;
  fs::path dir;
  bool keep = false;
};

Options parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--receipts" && has_value) {
      options.receipts = std::atoll(argv[++i]);
    } else if (arg == "--runs" && has_value) {
      options.runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--dir" && has_value) {
      options.dir = argv[++i];
    } else if (arg == "--keep") {
      options.keep = true;
    } else {
      std::fprintf(stderr, "usage: %s [--receipts N] [--runs K] [--dir DIR] [--keep]\n", argv[0]);
      std::exit(2);
    }
  }
  return options;
}

fs::path new_temp_dir() {
  std::string pattern = (fs::temp_directory_path() / "norimo-ops-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  return pattern;
}

// The book at `path` with `count` receipts, written when it is not there yet.
void ensure_book(const fs::path& path, std::int64_t count) {
  if (fs::exists(path) && Storage(path).count() > 0) return;
  ReceiptBook book;
  const auto start = Clock::now();
  const std::int64_t written = write_receipt_book(path, count, book);
  std::printf("built a book of %lld receipts in %.1f s\n", static_cast<long long>(written),
              elapsed_ms(start) / 1000);
}

// An export envelope of 1000 receipts from another seed than the big book.
Json import_file() {
  ReceiptBook book(7);
  Json receipts = Json::array();
  while (receipts.size() < static_cast<std::size_t>(MAX_IMPORT_RECEIPTS)) {
    Json receipt = canonical_json(book.next_receipt());
    receipt.erase("createdAt");
    receipts.push_back(std::move(receipt));
  }
  return Json{{"version", "1"}, {"exportedAt", "2024-12-31T00:00:00Z"}, {"receipts", receipts}};
}

void print_summary(const char* what, double ms, double cpu, const Json& summary) {
  std::printf(
      "%-40s %10.1f ms  (CPU %.1f ms; imported %lld, duplicates %lld, warnings %lld, errors "
      "%lld)\n",
      what, ms, cpu, static_cast<long long>(summary.value("imported", 0)),
      static_cast<long long>(summary.value("duplicates", 0)),
      static_cast<long long>(summary.value("warnings", 0)),
      static_cast<long long>(summary.value("errors", 0)));
}

int run(int argc, char** argv) {
  const Options options = parse_options(argc, argv);
  const bool own_dir = options.dir.empty();
  const fs::path dir = own_dir ? new_temp_dir() : options.dir;
  fs::create_directories(dir);

  // Export of the big book.
  const fs::path big = dir / ("book-" + std::to_string(options.receipts) + ".db");
  ensure_book(big, options.receipts);
  const Storage big_storage(big);
  std::vector<double> list_times;
  std::vector<double> export_times;
  std::vector<double> export_cpu;
  std::size_t exported = 0;
  std::size_t text_bytes = 0;
  for (int i = 0; i < options.runs; ++i) {
    auto start = Clock::now();
    exported = big_storage.list(ReceiptFilter{}, 1000000000).size();
    list_times.push_back(elapsed_ms(start));

    const double cpu_start = cpu_ms();
    start = Clock::now();
    const Json envelope = export_all_json(big_storage);
    const std::string text = envelope.dump(2, ' ', false);
    export_times.push_back(elapsed_ms(start));
    export_cpu.push_back(cpu_ms() - cpu_start);
    text_bytes = text.size();
  }
  std::printf("%-40s %10.1f ms  (median of %d; %zu receipts)\n", "Storage::list of every receipt",
              median(list_times), options.runs, exported);
  std::printf("%-40s %10.1f ms  (median of %d; CPU %.1f ms; %.1f MB of JSON)\n",
              "export_all_json + dump", median(export_times), options.runs, median(export_cpu),
              static_cast<double>(text_bytes) / 1048576.0);
  std::printf("%-40s %10.1f MB\n", "peak resident memory after the export",
              static_cast<double>(peak_rss_kib()) / 1024.0);

  // Import of the largest accepted file, into a new book and then again into the same one.
  const Json file = import_file();
  const fs::path target = dir / "import-target.db";
  fs::remove(target);
  const Storage target_storage(target);
  auto start = Clock::now();
  double cpu_start = cpu_ms();
  const Json first = import_json(file, target_storage, true);
  print_summary("import_json of 1000, empty book", elapsed_ms(start), cpu_ms() - cpu_start, first);
  start = Clock::now();
  cpu_start = cpu_ms();
  const Json again = import_json(file, target_storage, true);
  print_summary("import_json of 1000, all stored", elapsed_ms(start), cpu_ms() - cpu_start, again);

  if (own_dir && !options.keep) fs::remove_all(dir);
  return 0;
}

}  // namespace
}  // namespace norimo::bench

int main(int argc, char** argv) {
  return norimo::bench::run(argc, argv);
}
