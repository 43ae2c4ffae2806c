// Writes a receipt book of N receipts into a new database file for the HTTP benchmark.
//
//   http_bench_seed <database path> [N=10000]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "norimo/storage/storage.h"
#include "receipt_book.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <database path> [receipts]\n", argv[0]);
    return 2;
  }
  const std::int64_t count = argc > 2 ? std::atoll(argv[2]) : 10000;
  norimo::bench::ReceiptBook book;
  const std::int64_t written = norimo::bench::write_receipt_book(argv[1], count, book);
  std::printf("%lld receipts in %s\n", static_cast<long long>(written), argv[1]);
  return written > 0 ? 0 : 1;
}
