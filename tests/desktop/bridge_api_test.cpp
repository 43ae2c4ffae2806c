/*
 * Checks what the bridge answers when the page asks to save an export, a backup, a CSV file or the
 * database. The fixture fills a BridgeEnvironment with functions that read its own fields, so a
 * test sets the dialog's answer or a failure first, calls the bridge, and then looks at the
 * answer, at what the dialog was asked, and at the files on disk. Files are real, in a temporary
 * directory, and counting its entries shows whether a temporary file was left. Two tests build an
 * environment of their own around a real Storage.
 */
#include "desktop/bridge_api.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <fstream>
#include <sstream>

#include "norimo/flows/book_snapshot.h"
#include "norimo/flows/csv_export.h"
#include "support/storage_fixtures.h"
#include "support/temp_dir.h"
#include "support/test_files.h"
#include "support/unprivileged.h"

namespace norimo::desktop {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

using norimo::testing::read_file_text;

struct stat stat_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info;
}

// Builds a moment from local clock fields, so the file names expected below hold in whatever time
// zone the tests run. std::tm counts years from 1900 and months from 0: May 2026 becomes tm_year
// 126 and tm_mon 4.
std::chrono::system_clock::time_point local_time(int year, int month, int day, int hour, int minute,
                                                 int second) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  // A negative value lets mktime() work out whether summer time applies; 0 would shift the hour on
  // summer days.
  local.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

const Json kEnvelope = Json::parse(R"({"version": "1", "exportedAt": "2026-05-03T01:02:03Z",
  "receipts": [{"store": {"name": "セブン-イレブン 渋谷店", "address": null}, "items": [],
  "tax": [], "note": null}]})");

// A window whose save dialog answers as told and records what it was asked, a database file
// and an export that the tests choose.
class SaveExport : public ::testing::Test {
 protected:
  void SetUp() override {
    // The length is given because a string made from the bare literal would stop at the zero byte:
    // 15 characters, the zero, "binary" and one last byte make 23. A copy that stopped at the zero
    // would show up too.
    std::ofstream(db_, std::ios::binary) << std::string("SQLite format 3\0binary\xff", 23);
    ::chmod(db_.c_str(), 0640);
  }

  // Each call gives a new bridge, but its functions read the fixture's fields when they run, so a
  // test can change answer_ or export_fails_ between calls. The functions hold the fixture's
  // address, so a bridge must not outlive it.
  BridgeApi bridge() {
    BridgeEnvironment env;
    env.has_window = [this] { return window_open_; };
    env.save_dialog = [this](const std::string& name, const FileFilters& filters) {
      asked_.push_back(name);
      filters_ = filters;
      return answer_;
    };
    // The envelope's text in two pieces, or a first piece and then a database failure.
    env.write_export = [this](const ExportSink& sink) {
      const std::string text = kEnvelope.dump(2, ' ', false);
      // The first 40 bytes end inside the value of exportedAt, so a failure after them leaves text
      // that is no whole JSON. A false from the sink means stop, and is passed on.
      if (!sink(std::string_view(text).substr(0, 40))) return false;
      if (export_fails_) throw std::runtime_error("database is locked");
      return sink(std::string_view(text).substr(40));
    };
    // The archive in two pieces, or a first piece and then a failure.
    env.write_backup = [this](const ExportSink& sink, std::chrono::system_clock::time_point now) {
      backup_time_ = now;
      if (!sink("PK\3\4first half ")) return false;
      if (export_fails_) throw std::runtime_error("database is locked");
      return sink("second half");
    };
    env.database_path = [this] { return db_; };
    // A fixed clock makes the suggested names exact: this moment is written 20260503-090807.
    env.now = [] { return local_time(2026, 5, 3, 9, 8, 7); };
    return BridgeApi(std::move(env));
  }

  testing::TempDir dir_;
  fs::path db_ = dir_ / "norimo.db";
  bool window_open_ = true;
  bool export_fails_ = false;
  std::vector<fs::path> answer_;
  std::vector<std::string> asked_;
  FileFilters filters_;
  std::chrono::system_clock::time_point backup_time_;
};

TEST_F(SaveExport, AnswersWithoutDialog) {
  struct Case {
    const char* name;
    bool window;
    Json arguments;
    const char* expected;
  };
  // The refused date is one no calendar has: February 2024 ends on the 29th. A kind that is no
  // string is still named in the error, and null appears there as None.
  const Case cases[] = {
      {"no window", false, Json::array({"json"}), R"({"ok":false,"error":"no window"})"},
      {"no window, bad kind", false, Json::array({"csv"}), R"({"ok":false,"error":"no window"})"},
      {"unknown kind", true, Json::array({"xml"}), R"({"ok":false,"error":"unknown kind: xml"})"},
      {"refused CSV query", true, Json::array({"csv", "kind=rows"}),
       R"({"ok":false,"error":"kind は receipts か items で指定してください: 'rows'"})"},
      {"refused CSV filter", true, Json::array({"csv", "kind=items&date_from=2024-02-30"}),
       nullptr},
      {"case counts", true, Json::array({"JSON"}), R"({"ok":false,"error":"unknown kind: JSON"})"},
      {"not text", true, Json::array({5}), R"({"ok":false,"error":"unknown kind: 5"})"},
      {"null", true, Json::array({nullptr}), R"({"ok":false,"error":"unknown kind: None"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window_open_ = c.window;
    const Json answer = bridge().call("save_export", c.arguments);
    if (c.expected != nullptr) {
      EXPECT_EQ(answer.dump(), c.expected);
    } else {
      EXPECT_EQ(answer["ok"], false);
      EXPECT_THAT(answer["error"].get<std::string>(), HasSubstr("date_from"));
    }
    // asked_ gathers names over all the cases, so a dialog opened by one of them would fail this
    // check from then on.
    EXPECT_TRUE(asked_.empty());
  }
}

TEST_F(SaveExport, CancelWritesNothing) {
  for (const char* kind : {"json", "db"}) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(bridge().save_export(kind).dump(), R"({"ok":false,"cancelled":true})");
  }
  EXPECT_EQ(asked_, (std::vector<std::string>{"norimo-export-20260503-090807.json",
                                              "norimo-20260503-090807.db"}));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1);
}

TEST_F(SaveExport, JsonExportIsIndentedUtf8WithoutFinalLineFeed) {
  const fs::path target = dir_ / "out.json";
  std::ofstream(target) << std::string(5000, 'x');  // an older, longer file is replaced
  answer_ = {target, dir_ / "second-ignored.json"};
  EXPECT_EQ(bridge().save_export("json").dump(),
            Json({{"ok", true}, {"path", target.string()}}).dump());
  EXPECT_EQ(filters_, (FileFilters{"JSON files (*.json)", "All files (*.*)"}));
  // The export is the whole receipt book: the owner's alone, like the database.
  EXPECT_EQ(stat_of(target).st_mode & 07777, 0600u);
  EXPECT_EQ(read_file_text(target),
            "{\n"
            "  \"version\": \"1\",\n"
            "  \"exportedAt\": \"2026-05-03T01:02:03Z\",\n"
            "  \"receipts\": [\n"
            "    {\n"
            "      \"store\": {\n"
            "        \"name\": \"セブン-イレブン 渋谷店\",\n"
            "        \"address\": null\n"
            "      },\n"
            "      \"items\": [],\n"
            "      \"tax\": [],\n"
            "      \"note\": null\n"
            "    }\n"
            "  ]\n"
            "}");
  EXPECT_FALSE(fs::exists(dir_ / "second-ignored.json"));
}

// The backup goes where the user chose only once it is whole: a failure half-way leaves an
// older file of that name as it was, and no temporary file.
TEST_F(SaveExport, BackupIsSavedWholeOrNotAtAll) {
  const fs::path target = dir_ / "backup.zip";
  std::ofstream(target) << "older";
  answer_ = {target};
  EXPECT_EQ(bridge().save_export("backup").dump(),
            Json({{"ok", true}, {"path", target.string()}}).dump());
  EXPECT_EQ(asked_.back(), "norimo-backup-20260503-090807.zip");
  EXPECT_EQ(filters_, (FileFilters{"ZIP archive (*.zip)", "All files (*.*)"}));
  EXPECT_EQ(backup_time_, local_time(2026, 5, 3, 9, 8, 7));
  EXPECT_EQ(read_file_text(target), "PK\3\4first half second half");
  EXPECT_EQ(stat_of(target).st_mode & 07777, 0600u);

  std::ofstream(target) << "older";
  export_fails_ = true;
  EXPECT_THROW(bridge().save_export("backup"), std::runtime_error);
  EXPECT_EQ(read_file_text(target), "older");
  // The two are the database and the target; a temporary file would be a third.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 2);
}

// With a snapshot at hand, the database copy is made from it (never from the live file while it
// is written), with the live file's times.
TEST_F(SaveExport, DatabaseCopyComesFromTheSnapshot) {
  const Storage storage(dir_ / "book" / "norimo.db");
  storage.insert(testing::make_receipt("まるやま", "2024-05-01", "10:00", 300));
  const struct timespec times[2] = {{1300000000, 0}, {1200000000, 5}};
  // Set after the insert, which would otherwise move the modification time. The first of the pair
  // is the access time, the second the modification time.
  ASSERT_EQ(::utimensat(AT_FDCWD, storage.db_path().c_str(), times, 0), 0);
  BridgeApi with_snapshot = [&] {
    BridgeEnvironment env;
    env.has_window = [] { return true; };
    env.save_dialog = [this](const std::string&, const FileFilters&) { return answer_; };
    env.database_path = [&storage] { return storage.db_path(); };
    env.snapshot_database = [&storage] { return snapshot_book(storage); };
    env.now = [] { return local_time(2026, 5, 3, 9, 8, 7); };
    return BridgeApi(std::move(env));
  }();
  const fs::path target = dir_ / "copy.db";
  answer_ = {target};
  EXPECT_EQ(with_snapshot.save_export("db")["ok"], true);
  // Opening the copy as a Storage shows that it is a working database holding the one receipt. Its
  // times are read afterwards, so opening and counting must leave the modification time alone.
  EXPECT_EQ(Storage(target).count(), 1);
  EXPECT_EQ(stat_of(target).st_mode & 07777, 0600u);
  EXPECT_EQ(stat_of(target).st_mtim.tv_sec, 1200000000);
  for (const auto& entry : fs::directory_iterator(storage.db_path().parent_path())) {
    EXPECT_EQ(entry.path().filename().string().find("snapshot"), std::string::npos);
  }
}

// The copy is the whole receipt book: private whatever the database's own mode.
TEST_F(SaveExport, DatabaseCopyKeepsBytesAndTimesAndIsPrivate) {
  // The access time lies an hour ahead because Linux file systems mounted with relatime update it
  // on reading when it is no later than the last change; a time in the future stays put while the
  // copy and the checks read the file. The 5 nanoseconds show whether times are cut to whole
  // seconds.
  const struct timespec times[2] = {{std::time(nullptr) + 3600, 0}, {1200000000, 5}};
  ASSERT_EQ(::utimensat(AT_FDCWD, db_.c_str(), times, 0), 0);
  const fs::path target = dir_ / "copy.db";
  answer_ = {target};
  EXPECT_EQ(bridge().save_export("db")["ok"], true);
  EXPECT_EQ(filters_, (FileFilters{"SQLite database (*.db)", "All files (*.*)"}));
  EXPECT_EQ(read_file_text(target), read_file_text(db_));
  EXPECT_EQ(stat_of(target).st_mode & 07777, 0600u);
  EXPECT_EQ(stat_of(target).st_mtim.tv_sec, 1200000000);
  EXPECT_EQ(stat_of(target).st_mtim.tv_nsec, 5);
  EXPECT_EQ(stat_of(target).st_atim.tv_sec, times[0].tv_sec);
}

TEST_F(SaveExport, WritingFailuresAnswerTheSystemsDescription) {
  answer_ = {dir_ / "missing-dir/out.json"};
  Json result = bridge().save_export("json");
  EXPECT_EQ(result["ok"], false);
  EXPECT_THAT(result["error"].get<std::string>(), HasSubstr("No such file or directory"));

  // Choosing the database itself must not truncate it.
  const std::string before = read_file_text(db_);
  // Source and target are now the same file; opening it for writing before reading it would empty
  // it, so the bytes were read beforehand to compare.
  answer_ = {db_};
  result = bridge().save_export("db");
  EXPECT_EQ(result["ok"], false);
  EXPECT_EQ(read_file_text(db_), before);
}

TEST_F(SaveExport, DatabaseIntoReadOnlyDirectoryFails) {
  // Root ignores mode bits, so the attempt runs as an unprivileged user.
  const fs::path locked = dir_ / "locked";
  // The three modes leave one obstacle: the other user can walk into the directories and read the
  // database, but cannot create a file in locked.
  fs::create_directory(locked);
  ::chmod(dir_.path().c_str(), 0755);
  ::chmod(locked.c_str(), 0555);
  ::chmod(db_.c_str(), 0644);
  answer_ = {locked / "copy.db"};
  auto answer = testing::run_unprivileged([&] { return bridge().save_export("db").dump(); });
  if (!answer) GTEST_SKIP() << "cannot drop privileges here";
  const Json result = Json::parse(*answer);
  EXPECT_EQ(result["ok"], false);
  EXPECT_EQ(result["error"], (locked / "copy.db").string() + ": Permission denied");
  EXPECT_TRUE(fs::is_empty(locked));
}

// Half an export must not pass for a whole one: the file chosen is not made, or an older file
// of that name stays as it was, and no temporary file is left behind.
TEST_F(SaveExport, FailureWhileReadingTheExportPropagatesAndLeavesNoFile) {
  // The failure strikes after the first 40 bytes have been accepted, so there is partial output to
  // clean up. Unlike a write error, it reaches the caller as an exception.
  export_fails_ = true;
  for (const bool older_file : {false, true}) {
    SCOPED_TRACE(older_file ? "over an older file" : "new file");
    const fs::path target = dir_ / (older_file ? "older.json" : "out.json");
    if (older_file) std::ofstream(target) << "older";
    answer_ = {target};
    EXPECT_THROW(bridge().save_export("json"), std::runtime_error);
    if (older_file) {
      EXPECT_EQ(read_file_text(target), "older");
    } else {
      EXPECT_FALSE(fs::exists(target));
    }
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 2);
}

TEST_F(SaveExport, CallRefusesUnknownMethodsAndArgumentLists) {
  // A malformed call throws, while a wrong kind is answered with ok false. So 5 as the kind gives
  // an error answer, but 5 as the query throws.
  EXPECT_THROW(bridge().call("open_file", Json::array({"json"})), std::invalid_argument);
  EXPECT_THROW(bridge().call("save_export", Json::array()), std::invalid_argument);
  EXPECT_THROW(bridge().call("save_export", Json::array({"json", "db"})), std::invalid_argument);
  EXPECT_THROW(bridge().call("save_export", Json::array({"csv", 5})), std::invalid_argument);
  EXPECT_THROW(bridge().call("save_export", Json::array({"csv", "", ""})), std::invalid_argument);
}

// The CSV saved through the dialog is the one the page's query asks for (kind, encoding,
// filter, read as the HTTP API reads them), from a snapshot of the book, put in place whole.
TEST_F(SaveExport, CsvFollowsThePagesQuery) {
  const Storage storage(dir_ / "book" / "norimo.db");
  Receipt earlier = testing::make_receipt("まるやま", "2024-05-01", "10:00", 300);
  earlier.items[0].name = "前の牛乳";
  storage.insert(earlier);
  Receipt later = testing::make_receipt("まるやま 桜台店", "2024-05-02", "10:00", 500);
  // The apple emoji has no cp932 code: it is written as a question mark and counted, which gives
  // the 1 in replaced below.
  later.items[0].name = "りんご🍎";
  storage.insert(later);
  BridgeApi with_book = [&] {
    BridgeEnvironment env;
    env.has_window = [] { return true; };
    env.save_dialog = [this](const std::string& name, const FileFilters& filters) {
      asked_.push_back(name);
      filters_ = filters;
      return answer_;
    };
    env.write_csv = [&storage](const CsvRequest& request, const ExportSink& sink) {
      // One export object serves both the count and the writing, so both see the same snapshot.
      // The count is taken first.
      CsvExportOfSnapshot exported(storage, request);
      const std::int64_t replaced = exported.csv().count_replacements();
      return CsvWritten{exported.csv().write(sink), replaced};
    };
    env.now = [] { return local_time(2026, 5, 3, 9, 8, 7); };
    return BridgeApi(std::move(env));
  }();
  const fs::path target = dir_ / "items.csv";
  std::ofstream(target) << "older";
  answer_ = {target};
  // date_from includes its own day, so the receipt of May 2 stays and the one of May 1 drops out.
  EXPECT_EQ(with_book
                .call("save_export",
                      Json::array({"csv", "kind=items&encoding=cp932&date_from=2024-05-02"}))
                .dump(),
            Json({{"ok", true}, {"path", target.string()}, {"replaced", 1}}).dump());
  EXPECT_EQ(asked_.back(), "norimo-items-20260503-090807.csv");
  EXPECT_EQ(filters_, (FileFilters{"CSV files (*.csv)", "All files (*.*)"}));
  std::int64_t ignored = 0;
  const std::string text = read_file_text(target);
  // The file holds cp932 bytes, so the names looked for are converted first; searching for the
  // UTF-8 form would find nothing, and this check would then prove nothing.
  EXPECT_EQ(text.find(to_cp932("前の牛乳", ignored)), std::string::npos);
  EXPECT_NE(text.find(to_cp932("りんご?", ignored)), std::string::npos);
  EXPECT_EQ(stat_of(target).st_mode & 07777, 0600u);

  // Without a query: one row per receipt, UTF-8 with its byte order mark, every receipt.
  answer_ = {dir_ / "receipts.csv"};
  EXPECT_EQ(with_book.save_export("csv")["replaced"], 0);
  const std::string receipts = read_file_text(dir_ / "receipts.csv");
  // rfind() with position 0 can match only at the very start, so this tests the prefix.
  EXPECT_EQ(receipts.rfind("\xEF\xBB\xBF日付,", 0), 0u);
  EXPECT_NE(receipts.find("まるやま 桜台店"), std::string::npos);
  EXPECT_NE(receipts.find("2024-05-01"), std::string::npos);
}

}  // namespace
}  // namespace norimo::desktop
