// Database restore: replaces the live receipt database with an uploaded file.
//
// restore_db writes the upload beside the database as "<db name>.upload-<32 hex>", validates
// it (SQLite header, opens read-only, the four required tables, a schema version not newer
// than CURRENT_SCHEMA_VERSION, every table, index and column that the version it claims brings,
// one row count per table, SQLite's integrity check), stages it as a book without photos and
// swaps it in through the journalled swap of restore_swap.h (the live file kept as
// "<db name>.bak-<YYYYMMDD-HHMMSS>", "-<8 hex>" appended when that name is taken; the photo
// folder left as it is), empties the front ends' cached Storage (reset_storage) and opens the
// new file with a fresh Storage, which migrates it.
//
// It answers {"success": true, "backupPath", "restoredFrom", "schemaVersion", "receiptCount"}
// or an error envelope {"error": {"code", "message"}} with one of no_file_uploaded,
// db_too_large, invalid_sqlite_file, invalid_norimo_schema, incompatible_schema_version,
// corrupted_database. An empty or oversized upload touches nothing, not even the directory.
// After a failure before the swap no ".upload-" file is left and the live database is unchanged
// byte for byte; a failed swap is undone (restore_swap.h). Only when the swapped-in file cannot
// be opened does it stay in place, next to the backup. All renames stay inside one directory.
// Failures of an unexpected kind (the directory cannot be created, out of memory) throw, with
// the upload file removed all the same. restore_db_file does the same for an upload already
// streamed to disk; a backup archive with photos is restored by backup_restore.h.
//
// Thread-safety: restore_db takes no lock; run one restore at a time (the HTTP API holds the
// RestoreLock of restore_swap.h around its restores). register_storage_reset and reset_storage
// may be called from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "norimo/flows/restore_swap.h"
#include "norimo/model/models.h"

namespace norimo {

// 200 MiB; an upload of exactly this size is accepted.
inline constexpr std::int64_t MAX_RESTORE_DB_BYTES = 209715200;

// The clock, the random source and the file operations of a restore, so that tests can pin the
// time and inject failures. File operations return 0 on success or the errno of the failure.
struct RestoreEnv {
  std::function<std::string()> timestamp;   // local time "YYYYMMDD-HHMMSS"
  std::function<std::string()> random_hex;  // a new version-4 UUID as 32 lowercase hex digits
  // Creates or truncates `path` and writes all of `bytes` to it.
  std::function<int(const std::filesystem::path& path, std::string_view bytes)> write_file;
  // Reads up to `max_bytes` from the start of `path` into `head`.
  std::function<int(const std::filesystem::path& path, std::size_t max_bytes, std::string& head)>
      read_head;
  // Renames within one directory, replacing `to` atomically.
  std::function<int(const std::filesystem::path& from, const std::filesystem::path& to)>
      rename_file;
  // Gives the file `existing` a second name (a hard link); EPERM, ENOTSUP or EMLINK where the
  // file system has none, and the live file is then renamed aside instead.
  std::function<int(const std::filesystem::path& existing, const std::filesystem::path& name)>
      link_file;

  // The real clock, OpenSSL's random bytes and POSIX file calls.
  static RestoreEnv system();
};

// Returns the success object or an error envelope (see above). db_path is the live database's
// path as the caller's Storage holds it; uploaded_filename is copied into `restoredFrom`.
Json restore_db(std::string_view file_bytes, const std::filesystem::path& db_path,
                const std::optional<std::string>& uploaded_filename = std::nullopt);
Json restore_db(std::string_view file_bytes, const std::filesystem::path& db_path,
                const std::optional<std::string>& uploaded_filename, const RestoreEnv& env);

// The same restore of an upload already written to `upload_path` (a private file beside the
// database, named by upload_path_for): steps from the size check on, without holding the upload
// in memory. The upload is consumed: removed on every path except success, where it becomes
// the database. `after_step` (tests) is passed on to the swap.
Json restore_db_file(const std::filesystem::path& upload_path, const std::filesystem::path& db_path,
                     const std::optional<std::string>& uploaded_filename,
                     const std::function<void(int step)>& after_step = {});

// The end of every restore: swaps the checked, staged book in, empties the front ends' cached
// Storage and opens the new file. Answers the success object (with "photoCount" and
// "imagesBackupPath" added when `photo_count` is given: a book that brought its photos) or the
// envelope of a failed swap (corrupted_database) or of a file that cannot be opened afterwards.
Json restore_staged_book(StagedBook& staged, const std::filesystem::path& db_path,
                         const std::optional<std::string>& uploaded_filename, const RestoreEnv& env,
                         const std::function<void(int step)>& after_step,
                         std::optional<std::size_t> photo_count = std::nullopt);

// "<db name>.upload-<32 hex>" beside the database: where an upload is written before it is
// checked, so that the final rename stays in one directory.
std::filesystem::path upload_path_for(const std::filesystem::path& db_path);

// Validates a file already on disk, opened read-only. Null Json when it passes, else the error
// envelope that restore_db answers. The file is never written.
Json validate_uploaded_db(const std::filesystem::path& temp_path);
Json validate_uploaded_db(const std::filesystem::path& temp_path, const RestoreEnv& env);

// The current local time as "YYYYMMDD-HHMMSS".
std::string timestamp_suffix();

// A new random version-4 UUID (OpenSSL RAND_bytes) as 32 lowercase hex digits, no dashes.
std::string random_uuid_hex();

// The SQLite URI that opens `path` read-only: "file:" + the path percent-encoded (every byte
// outside the unreserved characters and "/") + "?mode=ro".
std::string read_only_uri(const std::filesystem::path& path);

// A front end hands in a function that empties its own cached Storage; reset_storage calls
// every registered function once, in registration order. Both are thread-safe.
void register_storage_reset(std::function<void()> reset);
void reset_storage();

}  // namespace norimo
