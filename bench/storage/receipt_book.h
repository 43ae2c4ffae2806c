// A generator of realistic receipt books for the benchmarks: a few hundred shops (some with an
// invoice registration number), 1 to 15 items per receipt (mostly few), 8 % and 10 % items,
// about one receipt in five 外税 with its tax breakdown, the usual payment methods. The same seed
// gives the same book.
//
// Single-threaded; each ReceiptBook is used by one thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "norimo/model/models.h"

namespace norimo::bench {

class ReceiptBook {
 public:
  explicit ReceiptBook(std::uint64_t seed = 20240501, int store_count = 300);

  // A new receipt dated between 2019-01-01 and 2024-12-31 (or in `year` when given).
  Receipt next_receipt(int year = 0);
  const std::vector<Store>& stores() const { return stores_; }

 private:
  std::mt19937_64 random_;
  std::vector<Store> stores_;
};

// Fills the (new or empty) database at `path` with `count` receipts from `book`, written in
// one transaction with the storage's own rules for ids, duplicate keys and store rows. Much
// faster than `count` inserts, each of which waits for the disk. Returns the number written
// (receipts whose duplicate key was already taken are skipped).
std::int64_t write_receipt_book(const std::filesystem::path& path, std::int64_t count,
                                ReceiptBook& book);

}  // namespace norimo::bench
