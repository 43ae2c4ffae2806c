#include "norimo/flows/restore.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "norimo/model/errors.h"
#include "norimo/platform/file_descriptor.h"
#include "norimo/platform/private_files.h"
#include "norimo/platform/sqlite.h"
#include "norimo/platform/time_text.h"
#include "norimo/storage/schema_parts.h"
#include "norimo/storage/storage.h"
#include "norimo/storage/whole_book.h"

namespace norimo {
namespace {

namespace fs = std::filesystem;

// The 16 bytes that begin every SQLite 3 database file.
constexpr std::string_view SQLITE_HEADER{"SQLite format 3\0", 16};
constexpr std::array<std::string_view, 4> REQUIRED_TABLES = {"receipts", "items", "stores",
                                                             "receipt_taxes"};
constexpr std::int64_t BYTES_PER_MB = 1048576;

std::string errno_text(int error_number) {
  return "[Errno " + std::to_string(error_number) + "] " +
         std::generic_category().message(error_number);
}

std::string os_error_text(int error_number, const fs::path& path) {
  return errno_text(error_number) + ": '" + path.string() + "'";
}

std::string os_error_text(int error_number, const fs::path& from, const fs::path& to) {
  return errno_text(error_number) + ": '" + from.string() + "' -> '" + to.string() + "'";
}

// ---- SQLite probes --------------------------------------------------------------------------

// SQLite's own wording of the last failure on the connection; the thrown text when there is
// no connection to ask.
std::string sqlite_message(const sqlite::Connection* connection, const StorageError& error) {
  if (connection != nullptr && connection->handle() != nullptr &&
      sqlite3_errcode(connection->handle()) != SQLITE_OK) {
    return sqlite3_errmsg(connection->handle());
  }
  return error.what();
}

std::vector<std::string> table_names(sqlite::Connection& connection) {
  auto statement = connection.prepare("SELECT name FROM sqlite_master WHERE type = 'table'");
  std::vector<std::string> names;
  while (statement.step()) names.push_back(statement.text(0));
  return names;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string joined;
  for (const std::string& part : parts) {
    if (!joined.empty()) joined += separator;
    joined += part;
  }
  return joined;
}

// ---- The real environment ------------------------------------------------------------------

int write_whole_file(const fs::path& path, std::string_view bytes) {
  // The upload is a whole receipt book: private from its first byte, like the database.
  FileDescriptor file(open_private_file(path, O_TRUNC));
  if (!file.valid()) return errno;
  const int fd = file.get();
  int error_number = 0;
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      error_number = errno;
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  const int close_error = file.close_reporting_errno();
  return error_number != 0 ? error_number : close_error;
}

int read_file_head(const fs::path& path, std::size_t max_bytes, std::string& head) {
  head.clear();
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return errno;
  const int fd = file.get();
  int error_number = 0;
  head.resize(max_bytes);
  std::size_t got = 0;
  while (got < max_bytes) {
    const ssize_t n = ::read(fd, head.data() + got, max_bytes - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      error_number = errno;
      break;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  head.resize(got);
  return error_number;
}

int rename_entry(const fs::path& from, const fs::path& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// ---- Restore steps ---------------------------------------------------------------------------

// Removes the upload file when the restore ends before the file has become the database.
class UploadFileGuard {
 public:
  explicit UploadFileGuard(fs::path path) : path_(std::move(path)) {}
  ~UploadFileGuard() {
    // unlink never removes a directory that someone else put at that name.
    if (armed_) ::unlink(path_.c_str());
  }
  UploadFileGuard(const UploadFileGuard&) = delete;
  UploadFileGuard& operator=(const UploadFileGuard&) = delete;
  void release() { armed_ = false; }

 private:
  fs::path path_;
  bool armed_ = true;
};

std::string size_in_mb(std::size_t bytes) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f",
                static_cast<double>(bytes) / static_cast<double>(BYTES_PER_MB));
  return text;
}

fs::path sibling(const fs::path& db_path, const std::string& name) {
  return db_path.has_parent_path() ? db_path.parent_path() / name : fs::path(name);
}

struct RestoredFacts {
  std::int64_t receipt_count = 0;
  std::int64_t schema_version = 0;
};

// Opens the restored file the way every front end will (migrating it) and reads its facts in
// one connection scope. Throws StorageError.
RestoredFacts open_restored(const fs::path& db_path) {
  const Storage storage(db_path);
  auto scope = WholeBookAccess::connect(storage);
  RestoredFacts facts;
  facts.receipt_count = scope.connection().scalar_int("SELECT COUNT(*) FROM receipts");
  facts.schema_version = scope.connection().scalar_int("PRAGMA user_version", 0);
  return facts;
}

std::mutex& reset_registry_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<std::function<void()>>& reset_registry() {
  static std::vector<std::function<void()>> functions;
  return functions;
}

Json too_large(std::size_t bytes) {
  return error_envelope("db_too_large",
                        "アップロードファイルが大きすぎます (" + size_in_mb(bytes) + " MB > " +
                            std::to_string(MAX_RESTORE_DB_BYTES / BYTES_PER_MB) + " MB 上限)");
}

fs::path upload_path_for(const fs::path& db_path, const RestoreEnv& env) {
  return sibling(db_path, db_path.filename().string() + ".upload-" + env.random_hex());
}

Json restore_written_upload(const fs::path& temp_path, UploadFileGuard& upload_guard,
                            const fs::path& db_path,
                            const std::optional<std::string>& uploaded_filename,
                            const RestoreEnv& env, const std::function<void(int)>& after_step);

}  // namespace

RestoreEnv RestoreEnv::system() {
  RestoreEnv env;
  env.timestamp = timestamp_suffix;
  env.random_hex = random_uuid_hex;
  env.write_file = write_whole_file;
  env.read_head = read_file_head;
  env.rename_file = rename_entry;
  env.link_file = [](const fs::path& existing, const fs::path& name) {
    return ::link(existing.c_str(), name.c_str()) == 0 ? 0 : errno;
  };
  return env;
}

std::string timestamp_suffix() {
  return local_file_stamp();
}

std::string random_uuid_hex() {
  std::array<unsigned char, 16> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    throw std::runtime_error("random bytes unavailable");
  }
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(32);
  for (unsigned char byte : bytes) {
    hex += digits[byte >> 4];
    hex += digits[byte & 0x0F];
  }
  return hex;
}

std::string read_only_uri(const fs::path& path) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string encoded;
  for (unsigned char c : path.string()) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                            c == '~' || c == '/';
    if (unreserved) {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += digits[c >> 4];
      encoded += digits[c & 0x0F];
    }
  }
  // An absolute path gets an empty authority, so that a path beginning with "//" is never
  // taken for a host name.
  const std::string prefix = path.is_absolute() ? "file://" : "file:";
  return prefix + encoded + "?mode=ro";
}

Json validate_uploaded_db(const fs::path& temp_path) {
  return validate_uploaded_db(temp_path, RestoreEnv::system());
}

Json validate_uploaded_db(const fs::path& temp_path, const RestoreEnv& env) {
  std::string head;
  if (int error_number = env.read_head(temp_path, SQLITE_HEADER.size(), head)) {
    return error_envelope("invalid_sqlite_file", "アップロードファイルを読めません: " +
                                                     os_error_text(error_number, temp_path));
  }
  if (head != SQLITE_HEADER) {
    return error_envelope("invalid_sqlite_file",
                          "SQLite v3 ファイルではありません (マジックバイト不一致)");
  }

  // Read-only both by the flag and by the URI; the connection closes on every return below.
  // Immutable as well: nothing else touches the upload while it is checked, and without it a
  // file whose header asks for WAL mode makes SQLite create "<upload>-shm" beside it, a file
  // that outlives the upload.
  std::optional<sqlite::Connection> connection;
  std::vector<std::string> names;
  try {
    connection = sqlite::Connection::open(read_only_uri(temp_path) + "&immutable=1",
                                          SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
    names = table_names(*connection);
  } catch (const StorageError& error) {
    return error_envelope(
        "corrupted_database",
        "SQLite として開けません: " + sqlite_message(connection ? &*connection : nullptr, error));
  }

  std::vector<std::string> missing;
  for (std::string_view table : REQUIRED_TABLES) {
    if (std::find(names.begin(), names.end(), table) == names.end()) missing.emplace_back(table);
  }
  if (!missing.empty()) {
    return error_envelope("invalid_norimo_schema",
                          "必須テーブルが不足しています: " + join(missing, ", "));
  }

  std::int64_t version = 0;
  try {
    version = connection->scalar_int("PRAGMA user_version", 0);
  } catch (const StorageError& error) {
    return error_envelope("corrupted_database",
                          "PRAGMA user_version 取得失敗: " + sqlite_message(&*connection, error));
  }
  if (version > CURRENT_SCHEMA_VERSION) {
    return error_envelope(
        "incompatible_schema_version",
        "このアプリのスキーマ version は " + std::to_string(CURRENT_SCHEMA_VERSION) +
            " ですが、アップロードされた DB は version " + std::to_string(version) +
            " です。新しいバージョンのアプリで作成された DB は復元できません。");
  }

  // Opening the book runs only the steps above the claimed version: what the steps up to it
  // bring must be there, or the first write that needs it fails long after the restore.
  std::vector<std::string> lacking;
  try {
    lacking = missing_schema_parts(*connection, version);
  } catch (const StorageError& error) {
    return error_envelope("corrupted_database",
                          "SQLite として開けません: " + sqlite_message(&*connection, error));
  }
  if (!lacking.empty()) {
    return error_envelope("invalid_norimo_schema",
                          "このファイルは家計簿の形式 version " + std::to_string(version) +
                              " と記録されていますが、その形式にあるはずの部分がありません（" +
                              join(lacking, ", ") +
                              "）。別のソフトで書き換えられたか壊れているため、復元できません。");
  }

  // One probe per table finds a table whose pages cannot be read.
  for (std::string_view table : REQUIRED_TABLES) {
    try {
      connection->scalar_int("SELECT COUNT(*) FROM \"" + std::string(table) + "\"");
    } catch (const StorageError& error) {
      return error_envelope("corrupted_database",
                            "テーブル " + std::string(table) +
                                " が読めません: " + sqlite_message(&*connection, error));
    }
  }

  // A count reads one b-tree per table; the integrity check reads them all, indexes included.
  // An index that disagrees with its table answers searches wrongly and breaks later writes, so
  // such a file must not replace the live one. The first problem found is reported.
  std::string verdict;
  try {
    auto check = connection->prepare("PRAGMA integrity_check(1)");
    if (check.step()) verdict = check.text(0);
  } catch (const StorageError& error) {
    verdict = sqlite_message(&*connection, error);
  }
  if (verdict != "ok") {
    return error_envelope("corrupted_database", "整合性チェックに失敗しました: " + verdict);
  }
  return nullptr;
}

Json restore_db(std::string_view file_bytes, const fs::path& db_path,
                const std::optional<std::string>& uploaded_filename) {
  return restore_db(file_bytes, db_path, uploaded_filename, RestoreEnv::system());
}

Json restore_db(std::string_view file_bytes, const fs::path& db_path,
                const std::optional<std::string>& uploaded_filename, const RestoreEnv& env) {
  // 1-2. Refusals that touch nothing on disk.
  if (file_bytes.empty()) {
    return error_envelope("no_file_uploaded", "アップロードされたファイルが空です");
  }
  if (file_bytes.size() > static_cast<std::size_t>(MAX_RESTORE_DB_BYTES)) {
    return too_large(file_bytes.size());
  }

  // 3. A failure here is not a property of the upload; it propagates.
  if (db_path.has_parent_path()) create_private_directories(db_path.parent_path());

  // 4. The upload beside the database, so that the final rename stays in one directory.
  const fs::path temp_path = upload_path_for(db_path, env);
  UploadFileGuard upload_guard(temp_path);
  if (int error_number = env.write_file(temp_path, file_bytes)) {
    return error_envelope("corrupted_database", "アップロードファイルの保存に失敗: " +
                                                    os_error_text(error_number, temp_path));
  }
  return restore_written_upload(temp_path, upload_guard, db_path, uploaded_filename, env, {});
}

Json restore_db_file(const fs::path& upload_path, const fs::path& db_path,
                     const std::optional<std::string>& uploaded_filename,
                     const std::function<void(int)>& after_step) {
  const RestoreEnv env = RestoreEnv::system();
  UploadFileGuard upload_guard(upload_path);
  struct stat info {};
  if (::stat(upload_path.c_str(), &info) != 0) {
    return error_envelope("invalid_sqlite_file",
                          "アップロードファイルを読めません: " + os_error_text(errno, upload_path));
  }
  if (info.st_size == 0) {
    return error_envelope("no_file_uploaded", "アップロードされたファイルが空です");
  }
  if (info.st_size > MAX_RESTORE_DB_BYTES) return too_large(static_cast<std::size_t>(info.st_size));
  return restore_written_upload(upload_path, upload_guard, db_path, uploaded_filename, env,
                                after_step);
}

fs::path upload_path_for(const fs::path& db_path) {
  return upload_path_for(db_path, RestoreEnv::system());
}

namespace {

Json restore_written_upload(const fs::path& temp_path, UploadFileGuard& upload_guard,
                            const fs::path& db_path,
                            const std::optional<std::string>& uploaded_filename,
                            const RestoreEnv& env, const std::function<void(int)>& after_step) {
  // 5-11.
  if (Json refusal = validate_uploaded_db(temp_path, env); !refusal.is_null()) return refusal;

  // A bare database is a book without photos: the swap leaves the live photo folder in place,
  // and the photos the restored receipts name are those the user keeps there.
  StagedBook staged(db_path, env.random_hex(), StagedBook::Photos::KeepLive);
  if (int error_number = env.rename_file(temp_path, staged.database())) {
    return error_envelope(
        "corrupted_database",
        "DB の置き換えに失敗: " + os_error_text(error_number, temp_path, staged.database()));
  }
  upload_guard.release();  // the staged book owns the file now
  return restore_staged_book(staged, db_path, uploaded_filename, env, after_step);
}

// The envelope of a swap that failed at one of its steps.
Json swap_failure_envelope(const SwapFailure& failure) {
  std::string what;
  switch (failure.step()) {
    case 1:
      what = "既存 DB のバックアップに失敗: ";
      break;
    case 2:
      what = "既存の写真フォルダの退避に失敗: ";
      break;
    case 3:
      what = "写真フォルダの置き換えに失敗: ";
      break;
    default:
      what = "DB の置き換えに失敗: ";
      break;
  }
  what += os_error_text(failure.code().value(), failure.from(), failure.to());
  if (!failure.undone()) {
    what += "（元に戻せなかったため、次に家計簿を開くときに復元を最後まで行います）";
  }
  return error_envelope("corrupted_database", what);
}

}  // namespace

Json restore_staged_book(StagedBook& staged, const fs::path& db_path,
                         const std::optional<std::string>& uploaded_filename, const RestoreEnv& env,
                         const std::function<void(int)>& after_step,
                         std::optional<std::size_t> photo_count) {
  // 12-13. The live book moves aside; backups are the user's way back and are never removed.
  StagedBook::Backups backups;
  try {
    SwapFiles files;
    files.rename = env.rename_file;
    files.link = env.link_file;
    backups = staged.swap_in(env.timestamp(), after_step, files);
  } catch (const SwapFailure& failure) {
    return swap_failure_envelope(failure);
  }

  // 14-15. From here on the restored file stays in place whatever happens.
  reset_storage();
  RestoredFacts facts;
  try {
    facts = open_restored(db_path);
  } catch (const StorageError& error) {
    return error_envelope("corrupted_database",
                          std::string("復元後の DB を開けませんでした: ") + error.what());
  }

  Json result = object_with_room(photo_count ? 7 : 5);
  result["success"] = true;
  result["backupPath"] = backups.database ? Json(backups.database->string()) : Json(nullptr);
  result["restoredFrom"] = uploaded_filename ? Json(*uploaded_filename) : Json(nullptr);
  result["schemaVersion"] = facts.schema_version;
  result["receiptCount"] = facts.receipt_count;
  if (photo_count) {
    result["photoCount"] = *photo_count;
    result["imagesBackupPath"] = backups.images ? Json(backups.images->string()) : Json(nullptr);
  }
  return result;
}

void register_storage_reset(std::function<void()> reset) {
  const std::lock_guard lock(reset_registry_mutex());
  reset_registry().push_back(std::move(reset));
}

void reset_storage() {
  // Called outside the lock: each function takes its front end's own lock.
  std::vector<std::function<void()>> functions;
  {
    const std::lock_guard lock(reset_registry_mutex());
    functions = reset_registry();
  }
  for (const auto& reset : functions) reset();
}

}  // namespace norimo
