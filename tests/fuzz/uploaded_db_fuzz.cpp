// A database file uploaded for a restore: fuzzed bytes (seeded with real norimo files of every
// schema version) -> the restore's validation of the upload, exactly as the restore runs it on
// the file it wrote beside the live database.
//
// Properties: validation never crashes and never writes: the upload keeps its bytes and no
// other file appears beside it (a journal or WAL index left there would outlive the upload);
// it answers null or an error envelope; a file it accepts opens and passes SQLite's integrity
// check.
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "fuzz_support.h"
#include "norimo/flows/restore.h"

using norimo::Json;
using norimo::fuzz::require;
using norimo::fuzz::shown;
using norimo::fuzz::violated;

namespace {

const std::filesystem::path& upload_dir() {
  static const std::filesystem::path dir = [] {
    std::filesystem::path path = norimo::fuzz::scratch_dir() / "uploads";
    std::filesystem::create_directories(path);
    return path;
  }();
  return dir;
}

void empty_upload_dir() {
  for (const auto& entry : std::filesystem::directory_iterator(upload_dir())) {
    std::error_code ignored;
    std::filesystem::remove_all(entry.path(), ignored);
  }
}

// SQLite's own verdict on a file, opened read-only: "ok" or what it found.
std::string integrity_of(const std::filesystem::path& path) {
  sqlite3* db = nullptr;
  std::string verdict;
  const std::string uri = norimo::read_only_uri(path);
  if (sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) !=
      SQLITE_OK) {
    verdict = std::string("cannot open: ") + sqlite3_errmsg(db);
  } else {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) != SQLITE_OK) {
      verdict = std::string("cannot check: ") + sqlite3_errmsg(db);
    } else {
      int rc = 0;
      while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        const auto* text = sqlite3_column_text(statement, 0);
        verdict += text == nullptr ? "(null)" : reinterpret_cast<const char*>(text);
        verdict += "\n";
      }
      if (rc != SQLITE_DONE) verdict += std::string("check failed: ") + sqlite3_errmsg(db);
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return verdict;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  norimo::fuzz::silence_logging();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = norimo::fuzz::as_text(data, size);
  empty_upload_dir();
  const std::filesystem::path upload = upload_dir() / "norimo.db.upload-0123456789abcdef";
  norimo::fuzz::write_file_bytes(upload, bytes);

  Json verdict;
  try {
    verdict = norimo::validate_uploaded_db(upload);
  } catch (const std::exception& error) {
    violated(std::string("exception escaped the validation: ") + error.what());
  }
  require(norimo::fuzz::read_file_bytes(upload) == bytes, "validation changed the upload");
  for (const auto& entry : std::filesystem::directory_iterator(upload_dir())) {
    require(entry.path() == upload, "validation left a file beside the upload",
            entry.path().string());
  }
  if (!verdict.is_null()) {
    require(verdict.contains("error") && verdict["error"].value("code", Json()).is_string() &&
                verdict["error"].value("message", Json()).is_string(),
            "a refusal is not an error envelope", shown(verdict));
    return 0;
  }
  const std::string integrity = integrity_of(upload);
  require(integrity == "ok\n", "an accepted upload fails SQLite's integrity check", integrity);
  return 0;
}
