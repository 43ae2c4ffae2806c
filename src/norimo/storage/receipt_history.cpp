// The receipt history: writing versions inside the writers' transactions, reading them, and the
// trash built on them.
#include "norimo/storage/receipt_history.h"

#include <sqlite3.h>

#include <optional>
#include <set>
#include <utility>

#include "norimo/model/validation.h"
#include "norimo/platform/time_text.h"
#include "norimo/storage/storage_internal.h"

namespace norimo {

const char* to_text(ChangeOrigin origin) {
  switch (origin) {
    case ChangeOrigin::Mcp:
      return "mcp";
    case ChangeOrigin::App:
      return "app";
    case ChangeOrigin::Import:
      return "import";
    case ChangeOrigin::Web:
      break;
  }
  return "web";
}

const char* to_text(ChangeAction action) {
  switch (action) {
    case ChangeAction::Register:
      return "register";
    case ChangeAction::Revert:
      return "revert";
    case ChangeAction::Delete:
      return "delete";
    case ChangeAction::Restore:
      return "restore";
    case ChangeAction::Update:
      break;
  }
  return "update";
}

namespace storage_detail {

// `document` is the receipt document's JSON text; `dedup_hash` the receipt row's duplicate key
// at that version, so that a restored receipt gets back the very key it had; `source_image` the
// photo the document names, indexed for the photo reference check.
const char* const RECEIPT_HISTORY_DDL = R"sql(CREATE TABLE IF NOT EXISTS receipt_history (
    receipt_id TEXT NOT NULL,
    version INTEGER NOT NULL,
    action TEXT NOT NULL,
    origin TEXT,
    at TEXT NOT NULL,
    document TEXT NOT NULL,
    dedup_hash TEXT,
    source_image TEXT,
    PRIMARY KEY (receipt_id, version)
);
CREATE INDEX IF NOT EXISTS idx_receipt_history_image ON receipt_history(source_image)
    WHERE source_image IS NOT NULL;
CREATE INDEX IF NOT EXISTS idx_receipt_history_deleted ON receipt_history(at)
    WHERE action = 'delete';)sql";

}  // namespace storage_detail

namespace {

using storage_detail::run_in_scope;

// The JSON text kept for a document; a text that is not UTF-8 (a file written by another program)
// is kept with replacement characters rather than failing the change.
std::string document_text(const Json& document) {
  return document.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<std::string> photo_of(const Json& document) {
  const auto source = document.find("source");
  if (source == document.end() || !source->is_object()) return std::nullopt;
  const auto image = source->find("image");
  if (image == source->end() || !image->is_string() || image->empty()) return std::nullopt;
  return image->get<std::string>();
}

std::int64_t last_version(sqlite::Connection& connection, const std::string& id) {
  sqlite::Statement last = connection.prepare(
      "SELECT COALESCE(MAX(version), 0) FROM receipt_history WHERE receipt_id = ?1");
  last.bind(1, id);
  last.step();
  return last.integer(0);
}

std::optional<std::string> dedup_hash_of(sqlite::Connection& connection, const std::string& id) {
  sqlite::Statement key = connection.prepare("SELECT dedup_hash FROM receipts WHERE id = ?1");
  key.bind(1, id);
  if (!key.step()) return std::nullopt;
  return key.optional_text(0);
}

void write_version(sqlite::Connection& connection, const std::string& id, std::int64_t version,
                   const char* action, const char* origin, const std::string& at,
                   const Json& document, const std::optional<std::string>& dedup_hash) {
  sqlite::Statement row = connection.prepare(
      "INSERT INTO receipt_history (receipt_id, version, action, origin, at, document, "
      "dedup_hash, source_image) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  row.bind(1, id).bind(2, version).bind(3, std::string(action));
  if (origin != nullptr) {
    row.bind(4, std::string(origin));
  } else {
    row.bind_null(4);
  }
  row.bind(5, at).bind(6, document_text(document)).bind(7, dedup_hash).bind(8, photo_of(document));
  row.run();
}

Json parse_document(const std::string& text) {
  Json document = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) {
    throw StorageError(0, "a kept version of a receipt is not readable JSON");
  }
  return document;
}

// The trashed receipts: their last version is the deletion and no receipt of their id is stored.
constexpr const char* kTrashed = R"sql(FROM receipt_history h
WHERE h.action = 'delete'
  AND h.version = (SELECT MAX(x.version) FROM receipt_history x WHERE x.receipt_id = h.receipt_id)
  AND NOT EXISTS (SELECT 1 FROM receipts r WHERE r.id = h.receipt_id))sql";

bool trashed(sqlite::Connection& connection, const std::string& id) {
  sqlite::Statement lookup =
      connection.prepare(std::string("SELECT 1 ") + kTrashed + " AND h.receipt_id = ?1");
  lookup.bind(1, id);
  return lookup.step();
}

// Deletes the versions of `id` and collects the photos they named into `photos`.
void purge_versions(sqlite::Connection& connection, const std::string& id,
                    std::set<std::string>& photos) {
  sqlite::Statement named = connection.prepare(
      "SELECT DISTINCT source_image FROM receipt_history "
      "WHERE receipt_id = ?1 AND source_image IS NOT NULL");
  named.bind(1, id);
  while (named.step()) photos.insert(named.text(0));
  sqlite::Statement deletion =
      connection.prepare("DELETE FROM receipt_history WHERE receipt_id = ?1");
  deletion.bind(1, id).run();
  storage_detail::forget_photo_rotation(connection, id);
}

}  // namespace

// ---- Writing, inside the writers' transactions ---------------------------------------------

void storage_detail::ensure_first_version(sqlite::Connection& connection, const std::string& id) {
  const Json document = read_receipt_document(connection, id);
  if (document.is_null()) return;
  const std::int64_t last = last_version(connection, id);
  if (last == 0) {
    write_version(connection, id, 1, to_text(ChangeAction::Register), nullptr,
                  document.value("createdAt", std::string()), document,
                  dedup_hash_of(connection, id));
    return;
  }
  // Changed since its last version without one being written: by a program that keeps no
  // history (an older norimo on the same file), or through its store row shared with another
  // receipt. That state is kept as well, its origin unknown.
  sqlite::Statement kept = connection.prepare(
      "SELECT document FROM receipt_history WHERE receipt_id = ?1 AND version = ?2");
  kept.bind(1, id).bind(2, last);
  if (kept.step() && kept.text(0) == document_text(document)) return;
  write_version(connection, id, last + 1, to_text(ChangeAction::Update), nullptr,
                utc_iso_timestamp(), document, dedup_hash_of(connection, id));
}

void storage_detail::record_version(sqlite::Connection& connection, const std::string& id,
                                    ChangeAction action, ChangeOrigin origin) {
  const Json document = read_receipt_document(connection, id);
  if (document.is_null()) throw ReceiptNotFound(id);
  write_version(connection, id, last_version(connection, id) + 1, to_text(action), to_text(origin),
                utc_iso_timestamp(), document, dedup_hash_of(connection, id));
}

void storage_detail::record_version_if_changed(sqlite::Connection& connection,
                                               const std::string& id, ChangeAction action,
                                               ChangeOrigin origin) {
  const Json document = read_receipt_document(connection, id);
  if (document.is_null()) return;
  const std::int64_t last = last_version(connection, id);
  sqlite::Statement kept = connection.prepare(
      "SELECT document FROM receipt_history WHERE receipt_id = ?1 AND version = ?2");
  kept.bind(1, id).bind(2, last);
  if (kept.step() && kept.text(0) == document_text(document)) return;
  write_version(connection, id, last + 1, to_text(action), to_text(origin), utc_iso_timestamp(),
                document, dedup_hash_of(connection, id));
}

// ---- Reading --------------------------------------------------------------------------------

std::vector<ReceiptVersion> receipt_versions(const Storage& storage, const std::string& id) {
  return run_in_scope(storage, Access::Read, [&](sqlite::Connection& connection) {
    std::vector<ReceiptVersion> versions;
    sqlite::Statement rows = connection.prepare(
        "SELECT version, action, origin, at, document FROM receipt_history "
        "WHERE receipt_id = ?1 ORDER BY version DESC");
    rows.bind(1, id);
    while (rows.step()) {
      versions.push_back(ReceiptVersion{rows.integer(0), rows.text(1), rows.optional_text(2),
                                        rows.text(3), parse_document(rows.text(4))});
    }
    if (!versions.empty()) return versions;
    // Stored before the book kept history and unchanged since: its current document is version 1.
    Json document = storage_detail::read_receipt_document(connection, id);
    if (document.is_null()) return versions;
    std::string at = document.value("createdAt", std::string());
    versions.push_back(ReceiptVersion{1, to_text(ChangeAction::Register), std::nullopt,
                                      std::move(at), std::move(document)});
    return versions;
  });
}

Json list_trash(const Storage& storage, std::int64_t limit, std::int64_t offset) {
  return run_in_scope(storage, Access::Read, [&](sqlite::Connection& connection) {
    sqlite::Statement rows =
        connection.prepare(std::string("SELECT h.at, h.document ") + kTrashed +
                           " ORDER BY h.at DESC, h.rowid DESC LIMIT ?1 OFFSET ?2");
    rows.bind(1, limit).bind(2, offset < 0 ? 0 : offset);
    Json receipts = Json::array();
    while (rows.step()) {
      Json document = parse_document(rows.text(1));
      document["deletedAt"] = rows.text(0);
      receipts.push_back(std::move(document));
    }
    sqlite::Statement counting = connection.prepare(std::string("SELECT COUNT(*) ") + kTrashed);
    counting.step();
    Json answer = Json::object();
    answer["receipts"] = std::move(receipts);
    answer["totalCount"] = counting.integer(0);
    return answer;
  });
}

std::int64_t count_trash(const Storage& storage) {
  return run_in_scope(storage, Access::Read, [&](sqlite::Connection& connection) {
    sqlite::Statement counting = connection.prepare(std::string("SELECT COUNT(*) ") + kTrashed);
    counting.step();
    return counting.integer(0);
  });
}

bool is_in_trash(const Storage& storage, const std::string& id) {
  return run_in_scope(storage, Access::Read,
                      [&](sqlite::Connection& connection) { return trashed(connection, id); });
}

// ---- The trash ------------------------------------------------------------------------------

namespace {

// The purchase number (2 and up) whose duplicate key of `receipt` is `key`, or nothing for
// purchase 1 and for a key of another content. Numbers beyond the search bound do not occur in
// a household's book (they would be that many identical tickets of one machine on one day).
std::optional<std::int64_t> purchase_of_key(const Receipt& receipt, const std::string& key) {
  constexpr std::int64_t kHighestPurchaseSought = 1000;
  if (StorageInternal::dedup_hash(receipt) == key) return std::nullopt;
  for (std::int64_t purchase = 2; purchase <= kHighestPurchaseSought; ++purchase) {
    if (StorageInternal::dedup_hash(receipt, purchase) == key) return purchase;
  }
  return std::nullopt;
}

}  // namespace

namespace {

// A trashed receipt put back on an open connection.
struct Restored {
  Json document;
  Receipt receipt;
};

// Puts trashed receipt `id` back on `connection` (the caller's write transaction): the same id,
// content, createdAt and duplicate key. Refusals are answered before anything is written.
std::variant<Restored, RestoreRefused> restore_on(sqlite::Connection& connection,
                                                  const Storage& storage, const std::string& id) {
  if (!trashed(connection, id)) return RestoreRefused{RestoreRefused::Reason::NotInTrash, {}, {}};
  sqlite::Statement kept = connection.prepare(
      "SELECT document, dedup_hash FROM receipt_history WHERE receipt_id = ?1 "
      "ORDER BY version DESC LIMIT 1");
  kept.bind(1, id);
  kept.step();
  const Json document = parse_document(kept.text(0));
  Json content = document;
  content.erase("id");
  content.erase("createdAt");
  auto parsed = parse_receipt(content);
  if (const auto* failure = std::get_if<ValidationFailure>(&parsed)) {
    return RestoreRefused{RestoreRefused::Reason::Invalid, {}, format_validation_error(*failure)};
  }
  Receipt& receipt = std::get<Receipt>(parsed);
  const std::string dedup_hash =
      kept.optional_text(1).value_or(StorageInternal::dedup_hash(receipt));

  sqlite::Statement holder =
      connection.prepare("SELECT id FROM receipts WHERE dedup_hash = ?1 LIMIT 1");
  holder.bind(1, dedup_hash);
  if (holder.step()) return RestoreRefused{RestoreRefused::Reason::KeyHeld, holder.text(0), {}};

  const std::int64_t store_id = StorageInternal::upsert_store(connection, receipt);
  storage_detail::insert_receipt_row(connection, id, receipt, store_id, dedup_hash,
                                     document.value("createdAt", utc_iso_timestamp()));
  StorageInternal::write_items(connection, id, receipt);
  StorageInternal::write_taxes(connection, id, receipt);
  // A further purchase keeps its number: its row went with the deleted receipt, and without
  // it the receipt would be taken for purchase 1 (an export would then bring it back as a
  // duplicate of the first purchase). The kept key tells the number.
  if (const auto purchase = purchase_of_key(receipt, dedup_hash)) {
    sqlite::Statement number =
        connection.prepare("INSERT INTO receipt_purchases (receipt_id, purchase) VALUES (?1, ?2)");
    number.bind(1, id).bind(2, *purchase).run();
  }
  storage_detail::record_version(connection, id, ChangeAction::Restore, storage.origin());
  return Restored{storage_detail::read_receipt_document(connection, id), std::move(receipt)};
}

// The purchase number stored for receipt `id`: 1 unless it is a further purchase.
std::int64_t purchase_number(sqlite::Connection& connection, const std::string& id) {
  sqlite::Statement purchase =
      connection.prepare("SELECT purchase FROM receipt_purchases WHERE receipt_id = ?1");
  purchase.bind(1, id);
  return purchase.step() ? purchase.integer(0) : 1;
}

}  // namespace

std::variant<Json, RestoreRefused> restore_from_trash(const Storage& storage,
                                                      const std::string& id) {
  return run_in_scope(storage, Access::Write,
                      [&](sqlite::Connection& connection) -> std::variant<Json, RestoreRefused> {
                        auto restored = restore_on(connection, storage, id);
                        if (auto* refused = std::get_if<RestoreRefused>(&restored)) {
                          return *refused;
                        }
                        return std::move(std::get<Restored>(restored).document);
                      });
}

std::optional<BroughtBack> bring_back_from_trash(const Storage& storage, const Receipt& receipt,
                                                 std::int64_t purchase) {
  const std::string dedup_hash = StorageInternal::dedup_hash(receipt, purchase);
  const std::string new_id = StorageInternal::new_id(receipt, dedup_hash);
  const auto find_trashed = [&](sqlite::Connection& connection) -> std::optional<std::string> {
    sqlite::Statement lookup =
        connection.prepare(std::string("SELECT h.receipt_id ") + kTrashed +
                           " AND (h.dedup_hash = ?1 OR h.receipt_id = ?2)"
                           " ORDER BY h.dedup_hash IS NOT ?1, h.receipt_id LIMIT 1");
    lookup.bind(1, dedup_hash).bind(2, new_id);
    if (!lookup.step()) return std::nullopt;
    return lookup.text(0);
  };
  // Almost every registration finds nothing: asked without taking the write lock.
  if (!run_in_scope(storage, Access::Read, find_trashed)) return std::nullopt;
  try {
    return run_in_scope(
        storage, Access::Write, [&](sqlite::Connection& connection) -> std::optional<BroughtBack> {
          const std::optional<std::string> trashed_id = find_trashed(connection);
          if (!trashed_id) return std::nullopt;
          const std::string& id = *trashed_id;
          auto restored = restore_on(connection, storage, id);
          if (std::holds_alternative<RestoreRefused>(restored)) return std::nullopt;
          const Receipt& kept = std::get<Restored>(restored).receipt;

          // A reading without a photo does not take the trashed receipt's photo away.
          Receipt reading = receipt;
          if (!reading.source || !reading.source->image || reading.source->image->empty()) {
            reading.source = kept.source;
          }
          reading.created_at = kept.created_at;
          if (canonical_json(reading) == canonical_json(kept)) return BroughtBack{id, false};

          const std::string key =
              StorageInternal::dedup_hash(reading, purchase_number(connection, id));
          const std::int64_t store_id = StorageInternal::upsert_store(connection, reading);
          storage_detail::update_receipt_row(connection, id, reading, store_id, key);
          sqlite::Statement clear_items =
              connection.prepare("DELETE FROM items WHERE receipt_id = ?1");
          clear_items.bind(1, id).run();
          StorageInternal::write_items(connection, id, reading);
          sqlite::Statement clear_taxes =
              connection.prepare("DELETE FROM receipt_taxes WHERE receipt_id = ?1");
          clear_taxes.bind(1, id).run();
          StorageInternal::write_taxes(connection, id, reading);
          storage_detail::record_version(connection, id, ChangeAction::Update, storage.origin());
          return BroughtBack{id, true};
        });
  } catch (const StorageError& error) {
    // Another receipt holds the key the new reading would give it (its store was renamed since):
    // nothing was written, and the caller's insert names that receipt.
    if (error.primary_code() == SQLITE_CONSTRAINT) return std::nullopt;
    throw;
  }
}

std::optional<std::vector<std::string>> purge_from_trash(const Storage& storage,
                                                         const std::string& id) {
  return run_in_scope(
      storage, Access::Write,
      [&](sqlite::Connection& connection) -> std::optional<std::vector<std::string>> {
        if (!trashed(connection, id)) return std::nullopt;
        std::set<std::string> photos;
        purge_versions(connection, id, photos);
        return std::vector<std::string>(photos.begin(), photos.end());
      });
}

PurgedTrash empty_trash(const Storage& storage) {
  return run_in_scope(storage, Access::Write, [&](sqlite::Connection& connection) {
    std::vector<std::string> ids;
    sqlite::Statement rows = connection.prepare(std::string("SELECT h.receipt_id ") + kTrashed);
    while (rows.step()) ids.push_back(rows.text(0));
    std::set<std::string> photos;
    for (const std::string& id : ids) purge_versions(connection, id, photos);
    PurgedTrash purged;
    purged.receipts = static_cast<std::int64_t>(ids.size());
    purged.photos.assign(photos.begin(), photos.end());
    return purged;
  });
}

}  // namespace norimo
