// The history table on books made before it: a version-5 book with receipts is migrated by
// adding the table and nothing else, its receipts get no versions until they change, and the
// file stays usable by a program that knows only version 5.
#include "norimo/storage/receipt_history.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "norimo/storage/storage_internal.h"
#include "support/storage_fixtures.h"

namespace norimo {
namespace {

using testing::make_receipt;
using testing::TempDir;

// Every schema entry but the history's, and every row of the four tables, as text.
std::vector<std::string> everything_but_the_history(sqlite::Connection& db) {
  std::vector<std::string> lines;
  sqlite::Statement schema = db.prepare(
      "SELECT type || ' ' || name || ' ' || COALESCE(sql, '') FROM sqlite_master "
      "WHERE tbl_name <> 'receipt_history' ORDER BY type, name");
  while (schema.step()) lines.push_back(schema.text(0));
  for (const char* table : {"stores", "receipts", "items", "receipt_taxes", "sqlite_sequence"}) {
    sqlite::Statement columns = db.prepare("SELECT name FROM pragma_table_info(?)");
    columns.bind(1, std::string(table));
    std::string row_text = "'" + std::string(table) + "'";
    while (columns.step()) row_text += " || '|' || quote(" + columns.text(0) + ")";
    sqlite::Statement rows =
        db.prepare("SELECT " + row_text + " FROM " + table + " ORDER BY rowid");
    while (rows.step()) lines.push_back(rows.text(0));
  }
  return lines;
}

TEST(ReceiptHistoryMigration, AVersionFiveBookGetsTheTableAndNothingElse) {
  TempDir dir;
  const auto path = dir / "v5.db";
  std::vector<std::string> ids;
  {
    Storage make(path);
    ids.push_back(make.insert(make_receipt("みどり商店", "2024-05-01", "12:30", 1280)));
    ids.push_back(make.insert(make_receipt("ひかり薬局", "2024-05-02", std::nullopt, 598)));
    // As the previous build left it: no history table, version 5.
    auto db = sqlite::Connection::open(path.string());
    db.exec("DROP TABLE receipt_history; PRAGMA user_version = 5;");
  }
  std::vector<std::string> before;
  {
    auto db = sqlite::Connection::open(path.string());
    before = everything_but_the_history(db);
  }

  const Storage storage(path);
  auto db = sqlite::Connection::open(path.string());
  EXPECT_EQ(db.scalar_int("PRAGMA user_version"), CURRENT_SCHEMA_VERSION);
  EXPECT_TRUE(StorageInternal::table_exists(db, "receipt_history"));
  EXPECT_EQ(everything_but_the_history(db), before);
  // First versions are written lazily: the migration writes none, reading writes none.
  EXPECT_EQ(db.scalar_int("SELECT COUNT(*) FROM receipt_history"), 0);
  EXPECT_EQ(receipt_versions(storage, ids[0]).size(), 1u);
  EXPECT_EQ(db.scalar_int("SELECT COUNT(*) FROM receipt_history"), 0);

  // A program that knows version 5 only (it reads the four tables by name, skips migrations for
  // any version at or above its own and deletes with foreign keys on) keeps working on the file.
  db.enable_foreign_keys();
  EXPECT_EQ(db.scalar_int("SELECT COUNT(*) FROM receipts r JOIN stores s ON s.id = r.store_id"), 2);
  db.exec("DELETE FROM receipts WHERE id = '" + ids[1] + "'");
  db.exec("UPDATE receipts SET note = '古い版' WHERE id = '" + ids[0] + "'");
  EXPECT_EQ(storage.count(), 1);
  EXPECT_EQ(storage.get(ids[0])["note"], "古い版");
}

TEST(ReceiptHistoryMigration, AFileThatClaimsTheVersionWithoutTheTableGetsIt) {
  TempDir dir;
  const auto path = dir / "odd.db";
  { Storage make(path); }
  sqlite::Connection::open(path.string()).exec("DROP TABLE receipt_history");
  const Storage storage(path);
  const std::string id = storage.insert(make_receipt("店", "2024-05-01", std::nullopt, 100));
  EXPECT_EQ(receipt_versions(storage, id).front().origin, std::optional<std::string>("web"));
}

}  // namespace
}  // namespace norimo
