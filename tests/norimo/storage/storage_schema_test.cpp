// The database file: location, schema, migrations, construction, the connection scope and its
// self-repair.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <vector>

#include "norimo/storage/storage_internal.h"
#include "support/storage_fixtures.h"

namespace norimo {
namespace {

using ::testing::HasSubstr;
using testing::LogCapture;
using ::testing::Not;
using testing::StorageFixture;
using testing::TempDir;

struct ColumnInfo {
  std::string name, type;
  bool not_null;
  std::optional<std::string> default_value;
  int pk;
  bool operator==(const ColumnInfo&) const = default;
  friend std::ostream& operator<<(std::ostream& out, const ColumnInfo& c) {
    return out << c.name << " " << c.type << (c.not_null ? " NOT NULL" : "")
               << " DEFAULT=" << c.default_value.value_or("<none>") << " pk=" << c.pk;
  }
};

std::vector<ColumnInfo> table_info(sqlite::Connection& db, const std::string& table) {
  sqlite::Statement info =
      db.prepare("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?)");
  info.bind(1, table);
  std::vector<ColumnInfo> columns;
  while (info.step()) {
    columns.push_back({info.text(0), info.text(1), info.integer(2) != 0, info.optional_text(3),
                       static_cast<int>(info.integer(4))});
  }
  return columns;
}

std::vector<std::string> strings(sqlite::Connection& db, const std::string& sql) {
  sqlite::Statement query = db.prepare(sql);
  std::vector<std::string> values;
  while (query.step()) values.push_back(query.text(0));
  return values;
}

const std::map<std::string, std::vector<ColumnInfo>> kExpectedTables = {
    {"stores",
     {{"id", "INTEGER", false, {}, 1},
      {"name", "TEXT", true, {}, 0},
      {"address", "TEXT", false, {}, 0},
      {"phone", "TEXT", false, {}, 0},
      {"registration_number", "TEXT", false, {}, 0}}},
    {"receipts",
     {{"id", "TEXT", false, {}, 1},
      {"store_id", "INTEGER", true, {}, 0},
      {"date", "TEXT", true, {}, 0},
      {"day_of_week", "TEXT", false, {}, 0},
      {"time", "TEXT", false, {}, 0},
      {"total", "INTEGER", true, {}, 0},
      {"payment_method", "TEXT", true, {}, 0},
      {"payment_amount", "INTEGER", true, {}, 0},
      {"source_image", "TEXT", false, {}, 0},
      {"source_bbox", "TEXT", false, {}, 0},
      {"detection_id", "TEXT", false, {}, 0},
      {"note", "TEXT", false, {}, 0},
      {"tax_style", "TEXT", true, "'内税'", 0},
      {"dedup_hash", "TEXT", true, {}, 0},
      {"created_at", "TEXT", true, {}, 0}}},
    {"items",
     {{"id", "INTEGER", false, {}, 1},
      {"receipt_id", "TEXT", true, {}, 0},
      {"name", "TEXT", true, {}, 0},
      {"price", "INTEGER", true, {}, 0},
      {"quantity", "INTEGER", true, "1", 0},
      {"reduced_tax", "INTEGER", true, "0", 0},
      {"category", "TEXT", false, {}, 0},
      {"position", "INTEGER", true, {}, 0}}},
    {"receipt_taxes",
     {{"receipt_id", "TEXT", true, {}, 1},
      {"rate", "INTEGER", true, {}, 2},
      {"amount", "INTEGER", true, {}, 0},
      {"taxable_amount", "INTEGER", false, {}, 0}}},
    {"budgets",
     {{"id", "INTEGER", false, {}, 1},
      {"category", "TEXT", false, {}, 0},
      {"amount", "INTEGER", true, {}, 0},
      {"from_month", "TEXT", true, {}, 0}}},
    {"photo_rotations",
     {{"receipt_id", "TEXT", false, {}, 1},
      {"photo", "TEXT", true, {}, 0},
      {"quarter_turns", "INTEGER", true, {}, 0}}},
};

TEST(StorageSchema, NewFileHasExactSchemaAndLogsEveryStep) {
  LogCapture log("DEBUG");
  TempDir dir;
  const auto path = dir / "a/b/c/norimo.db";
  Storage storage(path);
  EXPECT_EQ(storage.db_path(), path);
  ASSERT_TRUE(std::filesystem::exists(path));

  auto db = sqlite::Connection::open(path.string());
  EXPECT_EQ(db.scalar_int("PRAGMA user_version"), CURRENT_SCHEMA_VERSION);
  for (const auto& [table, columns] : kExpectedTables) {
    SCOPED_TRACE(table);
    EXPECT_EQ(table_info(db, table), columns);
  }
  EXPECT_THAT(
      strings(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY rowid"),
      ::testing::ElementsAre("stores", "sqlite_sequence", "receipts", "items", "receipt_taxes",
                             "store_aliases", "receipt_purchases", "receipt_history",
                             "review_marks", "budgets", "photo_rotations"));
  EXPECT_THAT(strings(db,
                      "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL "
                      "ORDER BY rowid"),
              ::testing::ElementsAre(
                  "idx_receipt_history_image", "idx_receipt_history_deleted", "idx_budgets_month",
                  "idx_receipts_date_total", "idx_receipts_store_date_total", "idx_stores_unique",
                  "idx_receipts_date", "idx_receipts_store", "idx_items_receipt"));
  // The unique store index is on expressions that make null and '' equal.
  const auto unique_sql =
      strings(db, "SELECT sql FROM sqlite_master WHERE name = 'idx_stores_unique'");
  ASSERT_EQ(unique_sql.size(), 1u);
  EXPECT_THAT(unique_sql[0], HasSubstr("UNIQUE INDEX"));
  EXPECT_THAT(unique_sql[0],
              HasSubstr("(name, COALESCE(address, ''), COALESCE(registration_number, ''))"));
  // dedup_hash is unique through its own automatic index.
  EXPECT_EQ(strings(db,
                    "SELECT ii.name FROM pragma_index_list('receipts') il, "
                    "pragma_index_info(il.name) ii WHERE il.\"unique\" = 1 AND il.origin = 'u'"),
            std::vector<std::string>{"dedup_hash"});
  // Foreign keys: stores without a delete action, items and taxes cascading.
  EXPECT_EQ(strings(db,
                    "SELECT \"table\" || '.' || \"to\" || ' ' || \"from\" || ' ' || on_delete "
                    "FROM pragma_foreign_key_list('receipts')"),
            std::vector<std::string>{"stores.id store_id NO ACTION"});
  for (const char* table : {"items", "receipt_taxes", "receipt_purchases"}) {
    SCOPED_TRACE(table);
    EXPECT_EQ(strings(db, std::string("SELECT \"table\" || '.' || \"to\" || ' ' || \"from\" || ' ' "
                                      "|| on_delete FROM pragma_foreign_key_list('") +
                              table + "')"),
              std::vector<std::string>{"receipts.id receipt_id CASCADE"});
  }
  EXPECT_EQ(strings(db,
                    "SELECT \"table\" || '.' || \"to\" || ' ' || \"from\" || ' ' || on_delete "
                    "FROM pragma_foreign_key_list('store_aliases')"),
            std::vector<std::string>{"stores.id store_id CASCADE"});
  EXPECT_EQ(strings(db, "PRAGMA journal_mode"), std::vector<std::string>{"delete"});

  EXPECT_EQ(log.count("INFO norimo.storage: running migration v"), 11);
  EXPECT_THAT(log.text(), HasSubstr("INFO norimo.storage: running migration v1: Add "
                                    "receipts.tax_style for the 内税 / 外税 split.\n"));
  EXPECT_THAT(log.text(), HasSubstr("running migration v5: Add items.reduced_tax flag (0/1) "
                                    "defaulting to 0.\n"));
  EXPECT_THAT(log.text(), HasSubstr("INFO norimo.storage: storage initialized at " + path.string() +
                                    " (created=True, schema_version=" +
                                    std::to_string(CURRENT_SCHEMA_VERSION) + ")\n"));
}

TEST(StorageSchema, SecondConstructionSkipsMigrations) {
  TempDir dir;
  Storage first(dir / "norimo.db");
  LogCapture log("DEBUG");
  Storage second(dir / "norimo.db");
  EXPECT_EQ(log.count("running migration"), 0);
  EXPECT_THAT(log.text(), HasSubstr("DEBUG norimo.storage: DB already at schema_version=" +
                                    std::to_string(CURRENT_SCHEMA_VERSION) + " (>= current " +
                                    std::to_string(CURRENT_SCHEMA_VERSION) + "); skipping\n"));
  EXPECT_THAT(
      log.text(),
      HasSubstr("(created=False, schema_version=" + std::to_string(CURRENT_SCHEMA_VERSION) + ")"));
}

TEST(StorageSchema, VersionZeroFileGetsMissingColumnsTableAndDefaults) {
  TempDir dir;
  const auto path = dir / "old.db";
  {
    auto db = sqlite::Connection::open(path.string());
    db.exec(R"sql(
      CREATE TABLE stores (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL,
                           address TEXT, phone TEXT);
      CREATE TABLE receipts (id TEXT PRIMARY KEY, store_id INTEGER NOT NULL REFERENCES stores(id),
        date TEXT NOT NULL, day_of_week TEXT, time TEXT, total INTEGER NOT NULL,
        payment_method TEXT NOT NULL, payment_amount INTEGER NOT NULL, source_image TEXT,
        source_bbox TEXT, detection_id TEXT, note TEXT, dedup_hash TEXT NOT NULL UNIQUE,
        created_at TEXT NOT NULL);
      CREATE TABLE items (id INTEGER PRIMARY KEY AUTOINCREMENT,
        receipt_id TEXT NOT NULL REFERENCES receipts(id) ON DELETE CASCADE, name TEXT NOT NULL,
        price INTEGER NOT NULL, category TEXT, position INTEGER NOT NULL);
      INSERT INTO stores (name, address, phone) VALUES ('みどり商店', NULL, '03-1111-2222');
      INSERT INTO receipts VALUES ('rcpt_20240501_0000abcd', 1, '2024-05-01', '水', '12:30', 1280,
        '現金', 1280, NULL, '[1, 2, 3, 4]', NULL, 'old', 'hash-old', '2024-05-01T03:04:05Z');
      INSERT INTO items (receipt_id, name, price, category, position)
        VALUES ('rcpt_20240501_0000abcd', 'パン', 180, NULL, 1),
               ('rcpt_20240501_0000abcd', '牛乳', 1100, '食品', 0);
    )sql");
  }
  LogCapture log("INFO");
  Storage storage(path);
  EXPECT_EQ(log.count("running migration v"), 11);
  EXPECT_THAT(
      log.text(),
      HasSubstr("(created=False, schema_version=" + std::to_string(CURRENT_SCHEMA_VERSION) + ")"));

  auto db = sqlite::Connection::open(path.string());
  EXPECT_EQ(db.scalar_int("PRAGMA user_version"), CURRENT_SCHEMA_VERSION);
  EXPECT_TRUE(StorageInternal::table_exists(db, "receipt_history"));
  EXPECT_TRUE(StorageInternal::table_exists(db, "budgets"));
  EXPECT_TRUE(StorageInternal::table_exists(db, "photo_rotations"));
  for (const auto& [table, column] :
       std::vector<std::pair<std::string, std::string>>{{"receipts", "tax_style"},
                                                        {"stores", "registration_number"},
                                                        {"items", "quantity"},
                                                        {"items", "reduced_tax"}}) {
    SCOPED_TRACE(table + "." + column);
    EXPECT_TRUE(StorageInternal::column_exists(db, table, column));
  }
  EXPECT_TRUE(StorageInternal::table_exists(db, "receipt_taxes"));
  EXPECT_TRUE(StorageInternal::table_exists(db, "receipts"));
  EXPECT_FALSE(StorageInternal::table_exists(db, "idx_stores_unique"));  // an index is not a table
  EXPECT_EQ(db.scalar_int("SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_stores_unique'"),
            1);

  // Added columns stand at the end; the document is read by column name all the same.
  const Json document = storage.get("rcpt_20240501_0000abcd");
  ASSERT_TRUE(document.is_object());
  EXPECT_EQ(document["taxStyle"], "内税");
  EXPECT_EQ(document["store"], (Json{{"name", "みどり商店"},
                                     {"address", nullptr},
                                     {"phone", "03-1111-2222"},
                                     {"registrationNumber", nullptr}}));
  EXPECT_EQ(document["items"], (Json::array({Json{{"name", "牛乳"},
                                                  {"price", 1100},
                                                  {"quantity", 1},
                                                  {"reducedTax", false},
                                                  {"category", "食品"}},
                                             Json{{"name", "パン"},
                                                  {"price", 180},
                                                  {"quantity", 1},
                                                  {"reducedTax", false},
                                                  {"category", nullptr}}})));
  EXPECT_EQ(document["source"],
            (Json{{"image", nullptr}, {"bbox", {1, 2, 3, 4}}, {"detectionId", nullptr}}));
  EXPECT_EQ(document["createdAt"], "2024-05-01T03:04:05Z");
}

TEST(StorageSchema, NewerFileIsUsedUnchanged) {
  TempDir dir;
  const auto path = dir / "newer.db";
  { Storage make(path); }
  const int newer = CURRENT_SCHEMA_VERSION + 2;
  sqlite::Connection::open(path.string()).exec("PRAGMA user_version = " + std::to_string(newer));
  LogCapture log("DEBUG");
  Storage storage(path);
  EXPECT_EQ(log.count("running migration"), 0);
  EXPECT_THAT(log.text(),
              HasSubstr("DB already at schema_version=" + std::to_string(newer) + " (>= current " +
                        std::to_string(CURRENT_SCHEMA_VERSION) + "); skipping"));
  EXPECT_THAT(
      log.text(),
      HasSubstr("(created=False, schema_version=" + std::to_string(CURRENT_SCHEMA_VERSION) + ")"));
  EXPECT_EQ(sqlite::Connection::open(path.string()).scalar_int("PRAGMA user_version"), newer);
}

TEST(StorageSchema, MigrationResumesAfterTheLastRecordedStep) {
  TempDir dir;
  const auto path = dir / "partial.db";
  { Storage make(path); }
  sqlite::Connection::open(path.string()).exec("PRAGMA user_version = 3");
  LogCapture log("INFO");
  Storage storage(path);
  EXPECT_EQ(log.count("running migration v"), 8);
  EXPECT_THAT(log.text(), HasSubstr("running migration v4: "));
  EXPECT_THAT(log.text(), HasSubstr("running migration v8: Add receipt_history"));
  EXPECT_THAT(log.text(), HasSubstr("running migration v9: Add review_marks"));
  EXPECT_THAT(log.text(), HasSubstr("running migration v10: Add budgets"));
  EXPECT_THAT(log.text(), HasSubstr("running migration v11: Add indexes"));
  EXPECT_THAT(log.text(), HasSubstr("running migration v12: Add photo_rotations"));
  EXPECT_THAT(log.text(), Not(HasSubstr("running migration v3: ")));
}

TEST(StorageSchema, ConstructionOnAFileThatIsNoDatabaseFails) {
  TempDir dir;
  const auto path = dir / "junk.db";
  std::ofstream(path) << std::string(4096, 'x');
  EXPECT_THROW(Storage{path}, StorageError);
}

TEST(StorageSchema, RemovedFileIsRepairedByTheNextOperation) {
  StorageFixture fixture;
  std::filesystem::remove(fixture.path());
  LogCapture log("WARNING");
  EXPECT_TRUE(fixture.storage().get("rcpt_20240501_c8c208cd").is_null());
  EXPECT_THAT(log.text(), HasSubstr("WARNING norimo.storage: DB at " + fixture.path().string() +
                                    " missing receipts table; rerunning schema\n"));
  EXPECT_EQ(fixture.scalar("PRAGMA user_version"), CURRENT_SCHEMA_VERSION);
  EXPECT_EQ(fixture.scalar("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name LIKE "
                           "'idx_%'"),
            9);
  // The repaired file works for writes.
  EXPECT_NO_THROW(fixture.storage().insert(testing::make_receipt("店", "2024-05-01", {}, 1)));
}

TEST(StorageSchema, ConnectionScopeCommitsOnCommitAndRollsBackOtherwise) {
  StorageFixture fixture;
  {
    auto scope = StorageInternal::connect(fixture.storage(), Access::Write);
    scope.connection().exec("INSERT INTO stores (name) VALUES ('kept')");
    scope.commit();
  }
  try {
    auto scope = StorageInternal::connect(fixture.storage(), Access::Write);
    scope.connection().exec("INSERT INTO stores (name) VALUES ('dropped')");
    throw std::runtime_error("operation failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(fixture.scalar("SELECT COUNT(*) FROM stores WHERE name = 'kept'"), 1);
  EXPECT_EQ(fixture.scalar("SELECT COUNT(*) FROM stores WHERE name = 'dropped'"), 0);
  // Foreign keys are on in every scope.
  auto scope = StorageInternal::connect(fixture.storage());
  EXPECT_EQ(scope.connection().scalar_int("PRAGMA foreign_keys"), 1);
}

class DefaultDbPath : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("NORIMO_DB_PATH")) saved_ = old;
  }
  void TearDown() override {
    if (saved_) {
      setenv("NORIMO_DB_PATH", saved_->c_str(), 1);
    } else {
      unsetenv("NORIMO_DB_PATH");
    }
  }
  std::optional<std::string> saved_;
};

TEST_F(DefaultDbPath, FollowsTheEnvironment) {
  const std::filesystem::path home = std::getenv("HOME");
  const auto fallback = home / ".norimo" / "norimo.db";
  unsetenv("NORIMO_DB_PATH");
  EXPECT_EQ(default_db_path(), fallback);
  setenv("NORIMO_DB_PATH", "", 1);
  EXPECT_EQ(default_db_path(), fallback);
  setenv("NORIMO_DB_PATH", "~/receipts/x.db", 1);
  EXPECT_EQ(default_db_path(), std::filesystem::weakly_canonical(home / "receipts/x.db"));
  setenv("NORIMO_DB_PATH", "relative/y.db", 1);
  EXPECT_EQ(default_db_path(),
            std::filesystem::weakly_canonical(std::filesystem::current_path() / "relative/y.db"));

  TempDir dir;
  std::filesystem::create_directory(dir / "real");
  std::filesystem::create_directory_symlink(dir / "real", dir / "link");
  setenv("NORIMO_DB_PATH", (dir / "link/../link/z.db").c_str(), 1);
  EXPECT_EQ(default_db_path(), std::filesystem::canonical(dir.path()) / "real/z.db");
}

}  // namespace
}  // namespace norimo
