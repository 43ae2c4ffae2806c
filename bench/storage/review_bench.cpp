// Review-list benchmark: a receipt book of N receipts (default 10 000), each paid exactly, of
// which one in twenty is made inconsistent (its payment amount one yen off the total), then the
// median time of the review list's first page (list_needing_review, limit 50), which checks every
// receipt.
//
//   review_bench [--receipts N] [--runs K]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "measure.h"
#include "norimo/platform/sqlite.h"
#include "norimo/storage/storage.h"
#include "norimo/storage/storage_review.h"
#include "receipt_book.h"

namespace norimo::bench {
namespace {

int run(int argc, char** argv) {
  std::int64_t receipts = 10000;
  int runs = 7;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--receipts") {
      receipts = std::stoll(argv[i + 1]);
    } else if (arg == "--runs") {
      runs = std::stoi(argv[i + 1]);
    } else {
      std::fprintf(stderr, "usage: %s [--receipts N] [--runs K]\n", argv[0]);
      return 2;
    }
  }
  std::string pattern = (std::filesystem::temp_directory_path() / "norimo-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  const std::filesystem::path dir = pattern;
  const std::filesystem::path db = dir / "norimo.db";

  ReceiptBook book;
  const std::int64_t written = write_receipt_book(db, receipts, book);
  {
    auto connection = sqlite::Connection::open(db.string());
    // The generator pays cash with round notes (payment above the total, as on real receipts),
    // which the checks warn about; paying exactly leaves the warnings to the chosen receipts.
    connection.exec("UPDATE receipts SET payment_amount = total");
    connection.exec("UPDATE receipts SET payment_amount = total + 1 WHERE rowid % 20 = 0");
  }
  const Storage storage(db);
  const std::int64_t warned = list_needing_review(storage, {}, 0)["totalCount"].get<std::int64_t>();

  std::vector<double> wall;
  std::vector<double> cpu;
  list_needing_review(storage, {}, 50);  // warm the file system cache
  for (int i = 0; i < runs; ++i) {
    const double cpu_start = cpu_ms();
    const auto start = Clock::now();
    list_needing_review(storage, {}, 50);
    wall.push_back(elapsed_ms(start));
    cpu.push_back(cpu_ms() - cpu_start);
  }
  constexpr double kTargetMs = 300;
  std::printf("book: %lld receipts, %lld of them with warnings\n", static_cast<long long>(written),
              static_cast<long long>(warned));
  std::printf("%-44s %10.2f ms   (cpu %8.2f ms; target < %g ms) %s\n",
              "review list, first 50 of the warned", median(wall), median(cpu), kTargetMs,
              median(wall) < kTargetMs ? "ok" : "OVER");
  std::filesystem::remove_all(dir);
  return 0;
}

}  // namespace
}  // namespace norimo::bench

int main(int argc, char** argv) {
  return norimo::bench::run(argc, argv);
}
