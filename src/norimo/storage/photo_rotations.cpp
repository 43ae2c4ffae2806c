/*
 * Keeps at most one row per receipt in photo_rotations, pairing a turn with the photo name it was
 * chosen for. Reading and writing both start from the photo the receipts row names now, in the
 * same scope as the table access, so the name cannot change in between. The table is created by
 * the first write that finds a photo; reading and forgetting therefore cope with its absence.
 */
#include "norimo/storage/photo_rotations.h"

#include "norimo/storage/storage_internal.h"

namespace norimo {
namespace storage_detail {

// A row holds a turn other than 0; turning back to upright removes it.
const char* const PHOTO_ROTATIONS_DDL = R"sql(CREATE TABLE IF NOT EXISTS photo_rotations (
    receipt_id TEXT PRIMARY KEY,
    photo TEXT NOT NULL,
    quarter_turns INTEGER NOT NULL CHECK (quarter_turns BETWEEN 1 AND 3)
);)sql";

void forget_photo_rotation(sqlite::Connection& connection, const std::string& receipt_id) {
  // Preparing the DELETE would fail on a file without the table, and with it the purge that calls
  // this.
  if (!StorageInternal::table_exists(connection, "photo_rotations")) return;
  sqlite::Statement deletion =
      connection.prepare("DELETE FROM photo_rotations WHERE receipt_id = ?1");
  deletion.bind(1, receipt_id).run();
}

}  // namespace storage_detail

namespace {

using storage_detail::run_in_scope;

// The stored photo name of receipt `id`: nothing when no such receipt, "" when it names none.
std::optional<std::string> current_photo(sqlite::Connection& connection, const std::string& id) {
  sqlite::Statement lookup = connection.prepare("SELECT source_image FROM receipts WHERE id = ?1");
  lookup.bind(1, id);
  if (!lookup.step()) return std::nullopt;
  return lookup.optional_text(0).value_or("");
}

}  // namespace

std::optional<int> read_photo_rotation(const Storage& storage, const std::string& receipt_id) {
  return run_in_scope(
      storage, Access::Read, [&](sqlite::Connection& connection) -> std::optional<int> {
        const auto photo = current_photo(connection, receipt_id);
        if (!photo || photo->empty()) return std::nullopt;
        // A file that claims this version without having made the table has no turns.
        if (!StorageInternal::table_exists(connection, "photo_rotations")) return 0;
        // A row kept for another photo does not match and reads as 0, but stays stored.
        sqlite::Statement lookup = connection.prepare(
            "SELECT quarter_turns FROM photo_rotations WHERE receipt_id = ?1 AND photo = ?2");
        lookup.bind(1, receipt_id);
        lookup.bind(2, *photo);
        return lookup.step() ? static_cast<int>(lookup.integer(0)) : 0;
      });
}

std::optional<int> write_photo_rotation(const Storage& storage, const std::string& receipt_id,
                                        std::int64_t quarter_turns) {
  // The first remainder lies in -3 to 3, so adding 4 cannot overflow: -1 gives 3, -4 gives 0, 5
  // gives 1.
  const int turns = static_cast<int>(((quarter_turns % 4) + 4) % 4);
  return run_in_scope(
      storage, Access::Write, [&](sqlite::Connection& connection) -> std::optional<int> {
        const auto photo = current_photo(connection, receipt_id);
        if (!photo || photo->empty()) return std::nullopt;
        connection.exec(storage_detail::PHOTO_ROTATIONS_DDL);
        // The CHECK refuses 0, so upright is stored as no row. The deletion goes by receipt alone
        // and also drops a turn chosen for an earlier photo.
        if (turns == 0) {
          storage_detail::forget_photo_rotation(connection, receipt_id);
          return 0;
        }
        // The key is the receipt, so a turn for a new photo replaces the one remembered for the
        // old.
        sqlite::Statement upsert = connection.prepare(
            "INSERT INTO photo_rotations (receipt_id, photo, quarter_turns) VALUES (?1, ?2, ?3) "
            "ON CONFLICT (receipt_id) DO UPDATE SET photo = excluded.photo, "
            "quarter_turns = excluded.quarter_turns");
        upsert.bind(1, receipt_id);
        upsert.bind(2, *photo);
        upsert.bind(3, turns);
        upsert.run();
        return turns;
      });
}

}  // namespace norimo
