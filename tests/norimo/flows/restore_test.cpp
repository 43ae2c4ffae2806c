/*
 * Exercises the replacing of a live receipt book by an uploaded database, from the checks on the
 * upload through the swap of the files to the opening of the result. The builders at the top make
 * the uploads in scratch directories, as real books at a chosen schema version or as damaged
 * files, and hand them over as bytes. The fixture seeds a live book, remembers its bytes and pins
 * the clock, so that a test can compare the names and contents in the data directory exactly.
 * Failing file operations are staged by replacing functions in a copy of the RestoreEnv. A counter
 * for the whole process shows whether a restore ran the storage resets.
 */
#include "norimo/flows/restore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "norimo/flows/register.h"
#include "norimo/flows/restore_swap.h"
#include "norimo/platform/sqlite.h"
#include "norimo/storage/photo_rotations.h"
#include "norimo/storage/receipt_history.h"
#include "norimo/storage/storage.h"
#include "support/receipt_fixtures.h"
#include "support/temp_dir.h"

namespace norimo {
namespace {

namespace fs = std::filesystem;

// Makes the backup's name predictable, and makes two restores in one test fall into the same
// second.
constexpr const char* FIXED_STAMP = "20240501-120000";

// Reads in binary mode, as the tests compare files byte for byte. A file that cannot be opened
// reads as an empty string.
std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Lists one level only. Comparing the whole set also catches files left behind, such as a
// half-written upload or a staging folder.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

// What step 7 of the schema added.
constexpr const char* kStepSevenTables = "DROP TABLE store_aliases; DROP TABLE receipt_purchases;";

// The bytes of a receipt book holding `receipts` receipts, at `user_version`, after `sql` (which
// may take parts of the schema away).
std::string norimo_db_bytes(int receipts, int user_version = CURRENT_SCHEMA_VERSION,
                            const char* sql = nullptr) {
  // The book is built away from the data directory, so that making an upload adds no name to the
  // directory under test.
  testing::TempDir scratch;
  const Storage storage(scratch / "source.db");
  for (int n = 0; n < receipts; ++n) register_one(testing::numbered_receipt(n), storage, false);
  // The receipts are registered under the current schema first, and only then are parts dropped
  // and the version lowered. A book "at version 3" therefore still holds the tables of later steps
  // unless `sql` drops them.
  if (user_version != CURRENT_SCHEMA_VERSION || sql != nullptr) {
    // A bare connection is used because opening the file as a Storage would run the migration
    // steps and undo what is set up here.
    auto connection = sqlite::Connection::open(storage.db_path().string());
    if (sql != nullptr) connection.exec(sql);
    connection.exec("PRAGMA user_version = " + std::to_string(user_version));
  }
  return read_bytes(storage.db_path());
}

// The bytes of a SQLite file made by `sql`.
std::string sqlite_bytes(const std::string& sql) {
  testing::TempDir scratch;
  {
    // The inner scope closes the connection before the file is read.
    auto connection = sqlite::Connection::open((scratch / "other.db").string());
    connection.exec(sql);
  }
  return read_bytes(scratch / "other.db");
}

// A receipt book whose `items` table (and its index, which a count may read instead) has an
// unreadable root page.
std::string corrupted_items_bytes() {
  testing::TempDir scratch;
  const Storage storage(scratch / "source.db");
  register_one(testing::naizei_supermarket(), storage, false);
  std::vector<std::int64_t> root_pages;
  std::int64_t page_size = 0;
  {
    auto connection = sqlite::Connection::open(storage.db_path().string());
    // In sqlite_master, tbl_name is the owning table for an index as well, so this finds the root
    // pages of the table and of its indexes together.
    auto roots = connection.prepare("SELECT rootpage FROM sqlite_master WHERE tbl_name = 'items'");
    while (roots.step()) root_pages.push_back(roots.integer(0));
    page_size = connection.scalar_int("PRAGMA page_size");
  }
  std::string bytes = read_bytes(storage.db_path());
  for (std::int64_t page : root_pages) {
    // Pages count from 1, so page 5 with a page size of 4096 starts at byte 4 x 4096 = 16384. The
    // first byte of a b-tree page gives its type. The file header and the schema stay intact, so
    // the file still opens and the damage shows only when the table is read.
    bytes[static_cast<std::size_t>((page - 1) * page_size)] = '\x7F';  // no such page type
  }
  return bytes;
}

// A receipt book whose date index was declared over another column after it was filled: every
// table still counts its rows, but the index no longer agrees with its table.
std::string index_disagreeing_bytes() {
  testing::TempDir scratch;
  const Storage storage(scratch / "source.db");
  register_one(testing::naizei_supermarket(), storage, false);
  {
    auto connection = sqlite::Connection::open(storage.db_path().string());
    // Changes just the text of the declaration. SQLite does not rebuild an index for that, so its
    // entries still hold dates where the declaration now promises times.
    connection.exec(
        "PRAGMA writable_schema = ON;"
        "UPDATE sqlite_master SET sql = 'CREATE INDEX idx_receipts_date ON receipts(time)' "
        "WHERE name = 'idx_receipts_date';");
  }
  return read_bytes(storage.db_path());
}

// The field is big-endian, so the two bytes read as 0x0003. The 16 magic bytes before it are kept:
// the upload passes the check of its header string and fails only when SQLite opens it.
std::string with_invalid_page_size(std::string bytes) {
  bytes[16] = '\x00';  // the page size field, bytes 16-17: 3 is no power of two
  bytes[17] = '\x03';
  return bytes;
}

// Counts over all tests of the process and is not set back, so tests compare it with resets_before
// and not with a fixed number.
std::atomic<int> resets{0};

// Gives each test a data directory with a live book of one receipt, and an env that does real file
// operations under a fixed clock. What a test expects to survive is measured against live_bytes.
class RestoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // SetUp runs for every test, but a static initialiser runs once per process. Registering each
    // time would make a single reset count several times. The comma operator supplies a value,
    // since the registering call serves only for its effect.
    static const bool registered = (register_storage_reset([] { ++resets; }), true);
    (void)registered;
    const Storage live(db_path);
    register_one(testing::gaizei_drugstore(), live, false);
    live_bytes = read_bytes(db_path);
    env.timestamp = [] { return std::string(FIXED_STAMP); };
    resets_before = resets.load();
  }

  fs::path backup_named(const std::string& stamp) const {
    return data_dir / ("norimo.db.bak-" + stamp);
  }

  // The order of these members matters: data_dir is built from dir, and db_path from data_dir.
  testing::TempDir dir;
  fs::path data_dir = dir / "data";
  fs::path db_path = data_dir / "norimo.db";
  std::string live_bytes;
  // Starts from the real operations; a test copies it and replaces single functions, so the others
  // go on working on real files.
  RestoreEnv env = RestoreEnv::system();
  int resets_before = 0;
};

// One upload that must be refused, with the error expected for it. The upload is a function, so
// its bytes are built when the case has its turn. If `exact` is false, the part between prefix and
// suffix is left open, for paths and system texts that vary.
struct FailureCase {
  const char* name;
  std::function<std::string()> upload;
  std::function<void(RestoreEnv&)> inject;  // may be empty
  std::string code;
  std::string message_prefix;
  std::string message_suffix;  // the whole message is prefix + suffix when `exact`
  bool exact;
};

// An env whose rename fails with `error_number` for the staged database (the swap's last step).
std::function<void(RestoreEnv&)> failing_staged_rename(int error_number) {
  return [error_number](RestoreEnv& env) {
    // The init capture takes the function held before the assignment, so the wrapper calls the
    // earlier operation and not itself. An operation reports its failure by returning the error
    // number.
    env.rename_file = [real = env.rename_file, error_number](const fs::path& from,
                                                             const fs::path& to) {
      // The staged database is recognised by the folder it is moved out of. Other renames go
      // through, including the one that puts the live file back.
      if (from.parent_path().filename().string().find(".restoring-") != std::string::npos) {
        return error_number;
      }
      return real(from, to);
    };
  };
}

// An env whose file operation fails with `error_number` for paths of the upload file.
std::function<void(RestoreEnv&)> failing_upload_rename(int error_number) {
  return [error_number](RestoreEnv& env) {
    env.rename_file = [real = env.rename_file, error_number](const fs::path& from,
                                                             const fs::path& to) {
      // Here the name of the file itself is matched, so the move of the upload into the staging
      // folder fails, a step before the replacing rename.
      if (from.filename().string().find(".upload-") != std::string::npos) return error_number;
      return real(from, to);
    };
  };
}

// The cases run one after another on the same directory, so each one also relies on those before
// it having left nothing behind.
TEST_F(RestoreTest, EveryFailureLeavesTheDirectoryAndTheLiveFileAsTheyWere) {
  const std::vector<FailureCase> cases = {
      {"an empty upload", [] { return std::string(); }, nullptr, "no_file_uploaded",
       "アップロードされたファイルが空です", "", true},
      {"ten bytes", [] { return std::string("0123456789"); }, nullptr, "invalid_sqlite_file",
       "SQLite v3 ファイルではありません (マジックバイト不一致)", "", true},
      {"another header", [] { return std::string("SQLite format 2") + '\0' + "padding"; }, nullptr,
       "invalid_sqlite_file", "SQLite v3 ファイルではありません (マジックバイト不一致)", "", true},
      {"the upload cannot be written", [] { return norimo_db_bytes(0); },
       [](RestoreEnv& e) {
         // Really writes the first half before it fails, so that there is a partial file to clear
         // away. The comparison of directory names below would show it.
         e.write_file = [real = e.write_file](const fs::path& path, std::string_view bytes) {
           real(path, bytes.substr(0, bytes.size() / 2));  // a half-written file is left
           return ENOSPC;
         };
       },
       "corrupted_database", "アップロードファイルの保存に失敗: [Errno 28] ", "", false},
      {"the upload cannot be read back", [] { return norimo_db_bytes(0); },
       [](RestoreEnv& e) {
         // The write has succeeded by now, so the complete upload file lies in the data directory
         // and must be removed again.
         e.read_head = [](const fs::path&, std::size_t, std::string&) { return EIO; };
       },
       "invalid_sqlite_file", "アップロードファイルを読めません: [Errno 5] Input/output error: '",
       "", false},
      {"two of four tables",
       [] { return sqlite_bytes("CREATE TABLE receipts (id); CREATE TABLE stores (id);"); },
       nullptr, "invalid_norimo_schema", "必須テーブルが不足しています: items, receipt_taxes", "",
       true},
      {"receipts only as a view",
       [] {
         // All four names exist, but `receipts` is a view. Counting names without looking at their
         // kind would let the file pass.
         return sqlite_bytes(
             "CREATE TABLE items (id); CREATE TABLE stores (id); CREATE TABLE receipt_taxes (id);"
             "CREATE VIEW receipts AS SELECT 1 AS id;");
       },
       nullptr, "invalid_norimo_schema", "必須テーブルが不足しています: receipts", "", true},
      {"a newer schema", [] { return norimo_db_bytes(1, CURRENT_SCHEMA_VERSION + 1); }, nullptr,
       "incompatible_schema_version",
       "このアプリのスキーマ version は " + std::to_string(CURRENT_SCHEMA_VERSION) +
           " ですが、アップロードされた DB は version " +
           std::to_string(CURRENT_SCHEMA_VERSION + 1) +
           " です。新しいバージョンのアプリで作成された DB は復元できません。",
       "", true},
      {"an invalid page size", [] { return with_invalid_page_size(norimo_db_bytes(1)); }, nullptr,
       "corrupted_database", "SQLite として開けません: ", "file is not a database", false},
      {"an unreadable table", corrupted_items_bytes, nullptr, "corrupted_database",
       "テーブル items が読めません: ", "malformed", false},
      {"an index that disagrees with its table", index_disagreeing_bytes, nullptr,
       "corrupted_database",
       "整合性チェックに失敗しました: ", "row 1 missing from index idx_receipts_date", false},
      {"the backup cannot be made", [] { return norimo_db_bytes(2); },
       [](RestoreEnv& e) { e.link_file = [](const fs::path&, const fs::path&) { return EACCES; }; },
       "corrupted_database", "既存 DB のバックアップに失敗: [Errno 13] Permission denied: '",
       "norimo.db.bak-20240501-120000'", false},
      {"the upload cannot be staged", [] { return norimo_db_bytes(2); },
       failing_upload_rename(EXDEV), "corrupted_database",
       "DB の置き換えに失敗: [Errno 18] Invalid cross-device link: '", "norimo.db'", false},
      // The backup was made as a second name of the live file: undoing the swap removes it.
      {"the replacing rename fails", [] { return norimo_db_bytes(2); }, failing_staged_rename(EIO),
       "corrupted_database", "DB の置き換えに失敗: [Errno 5] Input/output error: '", "norimo.db'",
       false},
      // Without hard links the live file is renamed aside first, and renamed back.
      {"the replacing rename fails without hard links", [] { return norimo_db_bytes(2); },
       [](RestoreEnv& e) {
         // ENOTSUP means that the file system has no hard links and leads to the rename instead,
         // while the EACCES of the earlier backup case ends the restore.
         e.link_file = [](const fs::path&, const fs::path&) { return ENOTSUP; };
         failing_staged_rename(EIO)(e);
       },
       "corrupted_database", "DB の置き換えに失敗: [Errno 5] Input/output error: '", "norimo.db'",
       false},
      {"a version claimed without its tables",
       [] { return norimo_db_bytes(1, 8, kStepSevenTables); }, nullptr, "invalid_norimo_schema",
       "このファイルは家計簿の形式 version 8 と記録されていますが、その形式にあるはずの部分があり"
       "ません（store_aliases, receipt_purchases）。別のソフトで書き換えられたか壊れているため、"
       "復元できません。",
       "", true},
  };
  const std::set<std::string> names_before = names_in(data_dir);
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case, so that an injected failure does not carry over to the next one.
    RestoreEnv case_env = env;
    if (c.inject) c.inject(case_env);

    const Json result = restore_db(c.upload(), db_path, "upload.db", case_env);

    ASSERT_TRUE(result.contains("error")) << result.dump();
    // A failure returns the error alone, without members of a successful result beside it.
    EXPECT_EQ(result.size(), 1u);
    EXPECT_EQ(result["error"]["code"], c.code);
    const std::string message = result["error"].value("message", "");
    if (c.exact) {
      EXPECT_EQ(message, c.message_prefix);
    } else {
      // Searching backwards from position 0 can match only at the start, so this asks whether the
      // message begins with the prefix.
      EXPECT_EQ(message.rfind(c.message_prefix, 0), 0u) << message;
      // The length is checked first: for a message shorter than the suffix, the unsigned
      // subtraction would wrap around.
      EXPECT_TRUE(message.size() >= c.message_suffix.size() &&
                  message.compare(message.size() - c.message_suffix.size(), c.message_suffix.size(),
                                  c.message_suffix) == 0)
          << message;
    }
    EXPECT_EQ(names_in(data_dir), names_before);
    EXPECT_TRUE(read_bytes(db_path) == live_bytes);
  }
  // The storage resets belong to a swap that has taken place, so none of the refused uploads may
  // have run them.
  EXPECT_EQ(resets.load(), resets_before);
}

TEST_F(RestoreTest, TheSizeLimitIsInclusive) {
  // One byte over the limit. The expected message still says 200.0 MB, because a single byte
  // vanishes in the rounding.
  const std::string upload(static_cast<std::size_t>(MAX_RESTORE_DB_BYTES) + 1, '\0');
  testing::TempDir other;
  // The folder does not exist, which shows that both the size check and the check for an empty
  // upload come before anything is created on disk.
  const fs::path missing_dir_db = other / "not-yet" / "norimo.db";

  const Json too_large = restore_db(upload, missing_dir_db, std::nullopt, env);
  EXPECT_EQ(too_large, (Json{{"error",
                              {{"code", "db_too_large"},
                               {"message",
                                "アップロードファイルが大きすぎます (200.0 MB > 200 MB "
                                "上限)"}}}}));
  EXPECT_EQ(restore_db("", missing_dir_db, std::nullopt, env)["error"]["code"], "no_file_uploaded");
  EXPECT_FALSE(fs::exists(other / "not-yet"));

  // Exactly the limit passes the size check and goes on to be written.
  RestoreEnv refusing_write = env;
  // Refusing the write proves that the size check was passed without putting 200 MB on disk. The
  // upload is all zeros and has no SQLite header, so the write error also shows that the file is
  // written before its header is looked at.
  refusing_write.write_file = [](const fs::path&, std::string_view) { return ENOSPC; };
  const Json at_limit = restore_db(std::string_view(upload).substr(0, upload.size() - 1), db_path,
                                   std::nullopt, refusing_write);
  EXPECT_EQ(at_limit["error"]["message"].get<std::string>().rfind(
                "アップロードファイルの保存に失敗: ", 0),
            0u)
      << at_limit.dump();
}

// A swap that can be neither finished nor undone stays journalled: the next use of the book
// finishes it, and the live bytes are in the backup.
TEST_F(RestoreTest, WhenTheSwapCannotBeUndoneTheNextOpenFinishesIt) {
  RestoreEnv env_failing = env;
  // Without hard links the live file is itself renamed to the backup name, so for a while no file
  // stands at the live path.
  env_failing.link_file = [](const fs::path&, const fs::path&) { return ENOTSUP; };
  // Two steps fail: the rename from the staging folder to the live path, and the rename of the
  // backup back to it. The moves before them, of the upload into staging and of the live file to
  // its backup name, succeed.
  env_failing.rename_file = [real = env.rename_file](const fs::path& from, const fs::path& to) {
    if (from.filename().string().find(".bak-") != std::string::npos) return EIO;
    if (from.parent_path().filename().string().find(".restoring-") != std::string::npos) {
      return EXDEV;
    }
    return real(from, to);
  };
  const std::string upload = norimo_db_bytes(1);

  const Json result = restore_db(upload, db_path, std::nullopt, env_failing);

  EXPECT_EQ(result["error"]["code"], "corrupted_database");
  // The message tells the user that the next opening of the book will finish the restore.
  EXPECT_NE(result["error"]["message"].get<std::string>().find("次に家計簿を開くときに"),
            std::string::npos)
      << result.dump();
  EXPECT_TRUE(restore_under_way(db_path));
  EXPECT_TRUE(read_bytes(backup_named(FIXED_STAMP)) == live_bytes);

  // Takes no env, so the failing functions of this test have no part in it.
  EXPECT_TRUE(finish_interrupted_restore(db_path));
  // The interrupted swap is carried forward to the upload and not turned back to the old book,
  // whose bytes stay in the backup.
  EXPECT_TRUE(read_bytes(db_path) == upload);
  EXPECT_TRUE(read_bytes(backup_named(FIXED_STAMP)) == live_bytes);
  EXPECT_FALSE(restore_under_way(db_path));
}

// A bare database brings no photos: the photos beside the book stay where they are, for the
// restored receipts that name them.
TEST_F(RestoreTest, ABareDatabaseLeavesThePhotoFolderAsItIs) {
  fs::create_directories(data_dir / "images");
  // The stream is a temporary and closes at the end of the statement, so the photo is fully on
  // disk before the restore begins.
  std::ofstream(data_dir / "images" / "kept.jpg", std::ios::binary) << "photo bytes";

  const Json result = restore_db(norimo_db_bytes(2), db_path, "upload.db", env);

  ASSERT_EQ(result["success"], true) << result.dump();
  // The five are success, backupPath, restoredFrom, schemaVersion and receiptCount.
  EXPECT_EQ(result.size(), 5u);  // no photo members for a bare database
  EXPECT_EQ(names_in(data_dir),
            (std::set<std::string>{"images", "norimo.db", "norimo.db.bak-20240501-120000"}));
  EXPECT_EQ(read_bytes(data_dir / "images" / "kept.jpg"), "photo bytes");
}

TEST_F(RestoreTest, AFileThatCannotBeOpenedAfterTheSwapStaysInPlace) {
  // Passes validation, but the store index cannot be built on a `stores` table without `name`.
  const std::string upload = sqlite_bytes(
      "CREATE TABLE receipts (id TEXT); CREATE TABLE items (id INTEGER);"
      "CREATE TABLE stores (id INTEGER); CREATE TABLE receipt_taxes (receipt_id TEXT);");

  // The four required tables are there and the file claims no version, so the checks let it
  // through. The failure comes on the first opening at the live path, after the swap.
  const Json result = restore_db(upload, db_path, "old.db", env);

  EXPECT_EQ(result["error"]["code"], "corrupted_database");
  EXPECT_EQ(
      result["error"]["message"].get<std::string>().rfind("復元後の DB を開けませんでした: ", 0),
      0u)
      << result.dump();
  // The swap is not undone at this point: the upload stands as norimo.db, and the former book is
  // to be had from the backup.
  EXPECT_EQ(names_in(data_dir),
            (std::set<std::string>{"norimo.db", "norimo.db.bak-20240501-120000"}));
  EXPECT_TRUE(read_bytes(backup_named(FIXED_STAMP)) == live_bytes);
  // The files have been exchanged, so the reset runs although the result is an error.
  EXPECT_EQ(resets.load(), resets_before + 1);
}

TEST_F(RestoreTest, ARestoreReplacesTheLiveFileAndKeepsItAsBackup) {
  const std::string upload = norimo_db_bytes(3);

  // The upload's own name, with its own stamp, is only echoed as restoredFrom. The backup's name
  // comes from the env's clock.
  const Json result = restore_db(upload, db_path, "norimo-20240430-090000.db", env);

  // Compares the whole object, so a member that is added or lost fails the test.
  EXPECT_EQ(result, (Json{{"success", true},
                          {"backupPath", backup_named(FIXED_STAMP).string()},
                          {"restoredFrom", "norimo-20240430-090000.db"},
                          {"schemaVersion", CURRENT_SCHEMA_VERSION},
                          {"receiptCount", 3}}));
  EXPECT_EQ(names_in(data_dir),
            (std::set<std::string>{"norimo.db", "norimo.db.bak-20240501-120000"}));
  EXPECT_TRUE(read_bytes(backup_named(FIXED_STAMP)) == live_bytes);
  EXPECT_EQ(Storage(db_path).count(), 3);
  EXPECT_EQ(resets.load(), resets_before + 1);
}

TEST_F(RestoreTest, AnUploadInWalModeLeavesNoFileOfItsOwnBehind) {
  // A file that another tool left in WAL mode says so in its header; reading it must not create
  // the WAL index "<upload>-shm", which would stay behind in the data directory.
  testing::TempDir scratch;
  {
    const Storage source(scratch / "source.db");
    register_one(testing::cafe_without_time(), source, false);
    // The journal mode is kept in the database file, so the copy of its bytes still asks for WAL.
    auto connection = sqlite::Connection::open(source.db_path().string());
    connection.exec("PRAGMA journal_mode = WAL");
  }
  // Read after the scope has closed both connections. On the last close SQLite moves the WAL's
  // content into the main file, so these bytes hold the receipt.
  const std::string upload = read_bytes(scratch / "source.db");
  // Checks the setup itself: if the switch to WAL had failed, the rest would pass without testing
  // anything.
  ASSERT_EQ(upload[18], '\x02');  // the header's "WAL" read and write versions

  const fs::path candidate = data_dir / "norimo.db.upload-candidate";
  std::ofstream(candidate, std::ios::binary) << upload;
  // A null result means that the file was accepted.
  EXPECT_TRUE(validate_uploaded_db(candidate).is_null());
  EXPECT_EQ(names_in(data_dir), (std::set<std::string>{"norimo.db", candidate.filename()}));
  // The candidate was put there by the test and would otherwise turn up in the listing after the
  // restore.
  fs::remove(candidate);

  const Json result = restore_db(upload, db_path, "wal.db", env);

  EXPECT_EQ(result["success"], true) << result.dump();
  EXPECT_EQ(names_in(data_dir),
            (std::set<std::string>{"norimo.db", "norimo.db.bak-20240501-120000"}));
  EXPECT_EQ(Storage(db_path).count(), 1);
}

TEST_F(RestoreTest, WithoutALiveFileThereIsNoBackup) {
  // Two levels of folders are missing, and the restore has to create them.
  const fs::path fresh = dir / "fresh" / "deeper" / "norimo.db";

  const Json result = restore_db(norimo_db_bytes(1), fresh, std::nullopt, env);

  // Without a live file backupPath is null, not left out; so is restoredFrom when the upload has
  // no name.
  EXPECT_EQ(result, (Json{{"success", true},
                          {"backupPath", nullptr},
                          {"restoredFrom", nullptr},
                          {"schemaVersion", CURRENT_SCHEMA_VERSION},
                          {"receiptCount", 1}}));
  EXPECT_EQ(names_in(fresh.parent_path()), (std::set<std::string>{"norimo.db"}));
}

TEST_F(RestoreTest, TwoRestoresInOneSecondGetTwoBackups) {
  const Json first = restore_db(norimo_db_bytes(1), db_path, std::nullopt, env);
  const Json second = restore_db(norimo_db_bytes(2), db_path, std::nullopt, env);

  EXPECT_EQ(first["backupPath"], backup_named(FIXED_STAMP).string());
  const std::string second_backup = second["backupPath"].get<std::string>();
  // The first backup already has the plain name, so the second adds a hyphen and eight hex digits
  // to the same stamp.
  EXPECT_TRUE(std::regex_match(fs::path(second_backup).filename().string(),
                               std::regex(R"(norimo\.db\.bak-20240501-120000-[0-9a-f]{8})")))
      << second_backup;
  EXPECT_EQ(fs::path(second_backup).parent_path(), data_dir);
  // The first backup still holds the original book: the second restore did not write over it.
  EXPECT_TRUE(read_bytes(backup_named(FIXED_STAMP)) == live_bytes);
  // The live file and the two backups.
  EXPECT_EQ(names_in(data_dir).size(), 3u);
}

TEST_F(RestoreTest, AnOlderSchemaIsMigrated) {
  // The file claims version 3 but still holds the tables that later steps bring, so the migration
  // must cope with parts that are already there.
  const Json result = restore_db(norimo_db_bytes(2, 3), db_path, std::nullopt, env);

  EXPECT_EQ(result["schemaVersion"], CURRENT_SCHEMA_VERSION);
  EXPECT_EQ(result["receiptCount"], 2);
}

TEST_F(RestoreTest, EveryVersionUpToOursIsAcceptedAndTheHistoryComesAlong) {
  // Each restore replaces the book left by the one before, all under the same fixed stamp, so the
  // backups get random endings from the second on.
  for (const int version : {5, 6, 7, 8, 9, 10, 11, 12}) {
    SCOPED_TRACE(version);
    const Json result = restore_db(norimo_db_bytes(2, version), db_path, std::nullopt, env);
    EXPECT_EQ(result["success"], true) << result.dump();
    // For a version not above ours the maximum is CURRENT_SCHEMA_VERSION, which says that the
    // restored book has been migrated.
    EXPECT_EQ(result["schemaVersion"], std::max(version, CURRENT_SCHEMA_VERSION));
  }
  // The versions written before the upload was made are in the restored book.
  const Storage restored(db_path);
  // The book read here is that of the last round, with the two receipts of its upload.
  const Json listed = restored.list();
  ASSERT_EQ(listed.size(), 2u);
  const auto versions = receipt_versions(restored, listed[0]["id"]);
  ASSERT_EQ(versions.size(), 1u);
  EXPECT_EQ(versions[0].origin, std::optional<std::string>("web"));
}

TEST_F(RestoreTest, ThePhotoTurnsTravelWithTheFile) {
  testing::TempDir scratch;
  std::string id;
  {
    const Storage source(scratch / "source.db");
    Json receipt = testing::numbered_receipt(1);
    // Only the name of a photo goes into the receipt; no such file is written anywhere. The turn
    // is stored under the receipt's id, so it can be tested with the database alone.
    receipt["source"] = {{"image", std::string(64, 'a') + ".jpg"}};
    id = register_one(receipt, source, false).value("id", "");
    ASSERT_EQ(write_photo_rotation(source, id, 3), 3);
  }
  const Json result = restore_db(read_bytes(scratch / "source.db"), db_path, std::nullopt, env);
  ASSERT_EQ(result["success"], true) << result.dump();
  // Reads the turn from a newly opened book, under the id it had in the upload.
  EXPECT_EQ(read_photo_rotation(Storage(db_path), id), 3);
}

// Opening a book runs only the steps above the version its file claims: a file must hold what
// the steps up to that version brought, and may lack what later steps bring.
TEST_F(RestoreTest, AFileMustHoldWhatItsVersionBrings) {
  struct Case {
    const char* name;
    int version;
    const char* sql;
    // The exact text expected between the full-width brackets of the message, including the order
    // of the names and the commas.
    const char* missing;  // nullptr: restored
  };
  // The same loss is tried on both sides of a border: a book without budgets is refused at version
  // 10 and restored at version 9, where a later step still creates them. For the tables of step 7
  // the versions are 8 and 6.
  const Case cases[] = {
      {"step 7's tables at version 8", 8, kStepSevenTables, "store_aliases, receipt_purchases"},
      {"step 7's tables at version 6", 6, kStepSevenTables, nullptr},
      {"a column of step 5", 5, "ALTER TABLE items DROP COLUMN reduced_tax", "items.reduced_tax"},
      {"the budgets at version 10", 10, "DROP TABLE budgets", "budgets, idx_budgets_month"},
      {"the budgets at version 9", 9, "DROP TABLE budgets", nullptr},
      {"the amount indexes at version 11", 11,
       "DROP INDEX idx_receipts_date_total; DROP INDEX idx_receipts_store_date_total",
       "idx_receipts_date_total, idx_receipts_store_date_total"},
      {"the photo turns at version 12", 12, "DROP TABLE photo_rotations", "photo_rotations"},
      {"the history's index at version 8", 8, "DROP INDEX idx_receipt_history_deleted",
       "idx_receipt_history_deleted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Read anew for each case, because the restored cases replace the live book and live_bytes no
    // longer describes it.
    const std::string before = read_bytes(db_path);

    const Json result =
        restore_db(norimo_db_bytes(1, c.version, c.sql), db_path, std::nullopt, env);

    if (c.missing == nullptr) {
      EXPECT_EQ(result["success"], true) << result.dump();
      EXPECT_EQ(result["schemaVersion"], CURRENT_SCHEMA_VERSION);
      // The migrated book takes a registration, which needs every table.
      EXPECT_EQ(register_one(testing::naizei_supermarket(), Storage(db_path), false)["status"],
                "ok");
      continue;
    }
    EXPECT_EQ(result["error"]["code"], "invalid_norimo_schema") << result.dump();
    // Both brackets are part of the search, so a message that named a further missing part would
    // not match.
    EXPECT_NE(
        result["error"]["message"].get<std::string>().find(std::string("（") + c.missing + "）"),
        std::string::npos)
        << result.dump();
    EXPECT_TRUE(read_bytes(db_path) == before);
  }
}

// '?' and '#' end the path part of a URI and '%' starts an escape: a path holding them must
// still name the same file, opened read-only.
TEST_F(RestoreTest, APathWithUriCharactersIsRestoredAndReadOnlyValidated) {
  // Left unescaped, this would name the file "a" and ask for mode=rwc, which creates and writes,
  // while "%41" would be read as "A".
  const fs::path odd_dir = dir / "a?mode=rwc#x%41 y";
  const fs::path odd_db = odd_dir / "norimo.db";
  { const Storage live(odd_db); }
  const std::string upload = norimo_db_bytes(2);

  const Json result = restore_db(upload, odd_db, std::nullopt, env);

  EXPECT_EQ(result["success"], true) << result.dump();
  EXPECT_EQ(result["receiptCount"], 2);
  // The restored book and the backup of the empty one.
  EXPECT_EQ(names_in(odd_dir).size(), 2u);

  // Validation never writes: not even a file with a newer schema gets a different byte.
  const fs::path candidate = odd_dir / "candidate?.db";
  // A newer schema is refused, and the comparison below shows that the file was left alone on that
  // path too.
  const std::string newer = norimo_db_bytes(1, CURRENT_SCHEMA_VERSION + 1);
  std::ofstream(candidate, std::ios::binary) << newer;
  EXPECT_EQ(validate_uploaded_db(candidate)["error"]["code"], "incompatible_schema_version");
  EXPECT_TRUE(read_bytes(candidate) == newer);
  EXPECT_TRUE(validate_uploaded_db(odd_db).is_null());
}

TEST(ReadOnlyUri, EncodesEveryByteThatMeansSomethingInAUri) {
  struct Case {
    fs::path path;
    std::string uri;
  };
  const std::vector<Case> cases = {
      {"/tmp/a b/c?d#e%f.db", "file:///tmp/a%20b/c%3Fd%23e%25f.db?mode=ro"},
      {"//server/share.db", "file:////server/share.db?mode=ro"},
      {"relative/norimo.db", "file:relative/norimo.db?mode=ro"},
      {"/データ/n&m=1.db", "file:///%E3%83%87%E3%83%BC%E3%82%BF/n%26m%3D1.db?mode=ro"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(read_only_uri(c.path), c.uri);
  }
}

TEST(RestoreNames, StampsAndRandomHexHaveTheirLayout) {
  // The same layout as FIXED_STAMP: eight digits of date, a hyphen and six of time.
  EXPECT_TRUE(std::regex_match(timestamp_suffix(), std::regex(R"(\d{8}-\d{6})")))
      << timestamp_suffix();
  const std::string uuid = random_uuid_hex();
  // 32 hex digits in all, 12 + 1 + 3 + 1 + 15 + the fixed 4 counted as one of the single digits
  // aside: the 4 marks a version 4 UUID, and 8, 9, a or b is its variant digit.
  EXPECT_TRUE(std::regex_match(uuid, std::regex("[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}")))
      << uuid;
  EXPECT_NE(random_uuid_hex(), random_uuid_hex());
}

// Registers from several threads at once, where an unguarded list could lose an entry or hold it
// twice. Either would show as a count other than 1.
TEST(StorageReset, EveryRegisteredFunctionRunsOncePerReset) {
  constexpr int threads = 8;
  // Sized once at construction, since atomics can be neither copied nor moved. Each function has
  // its own counter, so a failure names the entry concerned.
  std::vector<std::atomic<int>> calls(threads);
  std::vector<std::thread> registering;
  for (int i = 0; i < threads; ++i) {
    // The index is captured by value, as the loop variable changes while the threads run.
    registering.emplace_back([&calls, i] { register_storage_reset([&calls, i] { ++calls[i]; }); });
  }
  // All threads must have finished before the reset, or it could run before some function is
  // registered.
  for (auto& thread : registering) thread.join();

  reset_storage();

  for (int i = 0; i < threads; ++i) EXPECT_EQ(calls[i].load(), 1) << i;
}

}  // namespace
}  // namespace norimo
