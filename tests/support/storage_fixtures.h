// Helpers for the storage tests: receipts built directly as structs, a Storage on a fresh file in
// a temporary directory, and a raw connection for looking at the file behind the storage's back.
#pragma once

#include <sqlite3.h>

#include <optional>
#include <sstream>
#include <string>

#include "norimo/platform/logging.h"
#include "norimo/model/models.h"
#include "norimo/platform/sqlite.h"
#include "norimo/storage/storage.h"
#include "support/temp_dir.h"

namespace norimo::testing {

inline Receipt make_receipt(const std::string& store_name, const std::string& date,
                            std::optional<std::string> time, std::int64_t total) {
  Receipt receipt;
  receipt.store.name = store_name;
  receipt.transaction.date = *Date::parse(date);
  receipt.transaction.time = std::move(time);
  receipt.items.push_back(Item{"牛乳", total, 1, true, "食品"});
  receipt.total = total;
  receipt.payment = Payment{PaymentMethod::Cash, total};
  return receipt;
}

// A Storage on `<temp dir>/db/norimo.db`.
class StorageFixture {
 public:
  StorageFixture() : path_(dir_ / "db/norimo.db"), storage_(path_) {}

  const Storage& storage() const { return storage_; }
  const std::filesystem::path& path() const { return path_; }
  const TempDir& dir() const { return dir_; }

  // A plain connection to the file, without the storage's connection scope.
  sqlite::Connection raw() const { return sqlite::Connection::open(path_.string()); }
  std::int64_t scalar(const std::string& sql) const { return raw().scalar_int(sql); }

 private:
  TempDir dir_;
  std::filesystem::path path_;
  Storage storage_;
};

// Captures the log records written while it lives, at the threshold given.
class LogCapture {
 public:
  explicit LogCapture(const char* level = "DEBUG") {
    setenv("NORIMO_LOG_LEVEL", level, 1);
    reset_logging_for_testing();
    configure_logging();
    set_log_sink_for_testing(&stream_);
  }
  ~LogCapture() {
    set_log_sink_for_testing(nullptr);
    setenv("NORIMO_LOG_LEVEL", "WARNING", 1);
    reset_logging_for_testing();
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::string text() const { return stream_.str(); }
  int count(const std::string& needle) const {
    const std::string all = text();
    int found = 0;
    for (std::size_t at = all.find(needle); at != std::string::npos;
         at = all.find(needle, at + needle.size())) {
      ++found;
    }
    return found;
  }

 private:
  std::ostringstream stream_;
};

}  // namespace norimo::testing
