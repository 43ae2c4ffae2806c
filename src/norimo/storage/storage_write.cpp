// Writing receipts: the duplicate key and the id derived from it, the store upsert, the content
// lookup of duplicates, insert, update and remove, and the tag check that a writer makes in its
// transaction.
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <tuple>
#include <vector>

#include "norimo/model/receipt_tag.h"
#include "norimo/platform/sha256.h"
#include "norimo/platform/time_text.h"
#include "norimo/storage/storage.h"
#include "norimo/storage/storage_internal.h"

namespace norimo {
namespace {

using storage_detail::run_in_scope;

// A JSON string literal: '"' and '\' escaped, the five short control escapes, every other
// control character as \u00xx, everything else (non-ASCII and DEL included) as itself.
void append_json_string(std::string& out, const std::string& text) {
  out += '"';
  for (const char ch : text) {
    switch (ch) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        // The cast matters where char is signed: bytes of non-ASCII UTF-8 text would be negative
        // there, pass as below 0x20 and be escaped.
        if (static_cast<unsigned char>(ch) < 0x20) {
          char escape[7];
          std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned char>(ch));
          out += escape;
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

// An empty number counts as no number, so both forms give the same store key and take the same
// lookup path.
bool has_registration_number(const Store& store) {
  return store.registration_number && !store.registration_number->empty();
}

// Becomes part of the hashed text, so a change of this format changes the duplicate key of each
// receipt. Number T1 and name Shop give "reg:T1|name:Shop"; without a number it is "name:Shop".
// Address and phone are left out, so they never tell two receipts apart.
std::string store_key(const Store& store) {
  if (has_registration_number(store)) {
    return "reg:" + *store.registration_number + "|name:" + store.name;
  }
  return "name:" + store.name;
}

// "[10, 20, 300, 400]" for a present, non-empty box of a present source; else nothing.
std::optional<std::string> bbox_text(const Receipt& receipt) {
  if (!receipt.source || !receipt.source->bbox || receipt.source->bbox->empty()) return {};
  std::string text = "[";
  for (std::size_t i = 0; i < receipt.source->bbox->size(); ++i) {
    if (i > 0) text += ", ";
    text += std::to_string((*receipt.source->bbox)[i]);
  }
  return text + "]";
}

// Columns of the receipt row as numbered parameters, shared by insert and update:
// ?1 id, ?2 store_id ... ?14 dedup_hash, ?15 created_at.
constexpr const char* kInsertReceipt = R"sql(INSERT INTO receipts (id, store_id, date,
    day_of_week, time, total, payment_method, payment_amount, source_image, source_bbox,
    detection_id, note, tax_style, dedup_hash, created_at)
VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15))sql";

// Uses the insert's parameter numbers so that one binder serves both statements. There is no ?15
// here: created_at keeps the value from the first insert, and the id only selects the row.
constexpr const char* kUpdateReceipt = R"sql(UPDATE receipts SET store_id = ?2, date = ?3,
    day_of_week = ?4, time = ?5, total = ?6, payment_method = ?7, payment_amount = ?8,
    source_image = ?9, source_bbox = ?10, detection_id = ?11, note = ?12, tax_style = ?13,
    dedup_hash = ?14
WHERE id = ?1)sql";

// Binds ?1 to ?14. The insert statement also needs ?15, which its callers bind themselves before
// running it.
void bind_receipt_row(sqlite::Statement& row, const std::string& id, const Receipt& receipt,
                      std::int64_t store_id, const std::string& dedup_hash) {
  row.bind(1, id);
  row.bind(2, store_id);
  row.bind(3, receipt.transaction.date.iso());
  if (receipt.transaction.day_of_week) {
    row.bind(4, to_text(*receipt.transaction.day_of_week));
  } else {
    row.bind_null(4);
  }
  row.bind(5, receipt.transaction.time);
  row.bind(6, receipt.total);
  row.bind(7, to_text(receipt.payment.method));
  row.bind(8, receipt.payment.amount);
  row.bind(9, receipt.source ? receipt.source->image : std::nullopt);
  row.bind(10, bbox_text(receipt));
  row.bind(11, receipt.source ? receipt.source->detection_id : std::nullopt);
  row.bind(12, receipt.note);
  row.bind(13, to_text(receipt.tax_style));
  row.bind(14, dedup_hash);
}

// Runs the statement that writes the receipt row; notes when a constraint refused it, so that
// the caller can name the receipt holding the duplicate key once the transaction is rolled back.
void write_receipt_row(sqlite::Statement& row, bool& refused_by_constraint) {
  try {
    row.run();
  } catch (const StorageError& error) {
    // The primary code covers all kinds of constraint, not just the unique key, so the flag only
    // says that a duplicate is possible. rethrow_refusal finds out whether there is one.
    refused_by_constraint = error.primary_code() == SQLITE_CONSTRAINT;
    throw;
  }
}

// Turns a refused receipt row into DuplicateKeyConflict when another receipt holds the key, or,
// for an insert, holds the id the receipt would get. An id is made from the content a receipt
// was first stored with and kept through its corrections, so a receipt holding the new id is
// that content stored before and edited since: the same receipt, not a failure of the batch.
// Any other refusal stands as it was.
[[noreturn]] void rethrow_refusal(const Storage& storage, const StorageError& error,
                                  const std::string& dedup_hash,
                                  const std::optional<std::string>& own_id,
                                  const std::optional<std::string>& new_id = std::nullopt) {
  // Opens a read scope of its own, so it must be called after the write scope has ended. The
  // duplicate key is tried first and the id second.
  const std::optional<std::string> holder =
      run_in_scope(storage, Access::Read, [&](sqlite::Connection& connection) {
        sqlite::Statement lookup = connection.prepare(
            "SELECT id FROM receipts WHERE dedup_hash = ?1 AND (?2 IS NULL OR id <> ?2) LIMIT 1");
        lookup.bind(1, dedup_hash);
        // An update passes its own id so that the receipt's own row is not taken for the holder.
        // An insert passes nothing, and then any row with the key counts.
        lookup.bind(2, own_id);
        if (lookup.step()) return std::optional<std::string>(lookup.text(0));
        // Only an insert brings a new id. An update keeps the id it has, so there is no second
        // thing to look for.
        if (!new_id) return std::optional<std::string>();
        sqlite::Statement by_id = connection.prepare("SELECT id FROM receipts WHERE id = ?1");
        by_id.bind(1, *new_id);
        return by_id.step() ? std::optional<std::string>(by_id.text(0)) : std::nullopt;
      });
  if (holder) throw DuplicateKeyConflict(error.sqlite_code(), *holder, dedup_hash);
  throw error;
}

}  // namespace

// Writes the row under an id, key and creation time chosen by the caller, unlike Storage::insert,
// which derives all three. A refused constraint leaves here as the plain StorageError, without the
// search for the receipt that holds the key. Items and tax rows are not written.
void storage_detail::insert_receipt_row(sqlite::Connection& connection, const std::string& id,
                                        const Receipt& receipt, std::int64_t store_id,
                                        const std::string& dedup_hash,
                                        const std::string& created_at) {
  sqlite::Statement row = connection.prepare(kInsertReceipt);
  bind_receipt_row(row, id, receipt, store_id, dedup_hash);
  row.bind(15, created_at);
  row.run();
}

// Overwrites every column of the row but id and created_at. An id that is not stored matches no
// row and raises no error, so a caller that needs the receipt to exist must check that first.
void storage_detail::update_receipt_row(sqlite::Connection& connection, const std::string& id,
                                        const Receipt& receipt, std::int64_t store_id,
                                        const std::string& dedup_hash) {
  sqlite::Statement row = connection.prepare(kUpdateReceipt);
  bind_receipt_row(row, id, receipt, store_id, dedup_hash);
  row.run();
}

// Hashes a small JSON text built by hand, such as {"date": "2024-05-01", "store": "name:Shop",
// "time": "12:30", "total": 1080}. Key order, spaces and escapes are all part of the hash:
// changing one of them would stop new receipts from matching the keys already stored. Items,
// payment and note are not included, so receipts that differ only there share a key.
std::string StorageInternal::dedup_hash(const Receipt& receipt, std::int64_t purchase) {
  std::string text = "{\"date\": ";
  append_json_string(text, receipt.transaction.date.iso());
  // A first purchase leaves the field out altogether. Purchase 2 of the same content adds
  // "purchase": 2, which gives it another key and so lets it be stored beside the first.
  if (purchase > 1) text += ", \"purchase\": " + std::to_string(purchase);
  text += ", \"store\": ";
  append_json_string(text, store_key(receipt.store));
  text += ", \"time\": ";
  // A missing time and an empty one hash alike, matching the COALESCE(r.time, '') in the content
  // lookups.
  append_json_string(text, receipt.transaction.time.value_or(""));
  text += ", \"total\": " + std::to_string(receipt.total) + "}";
  return sha256_hex(text);
}

// Date 2024-05-01 and a hash starting with 3fa9c1d2 give rcpt_20240501_3fa9c1d2, 22 characters;
// the category summary sizes its buffer by that length.
std::string StorageInternal::new_id(const Receipt& receipt, const std::string& dedup_hash) {
  std::string date = receipt.transaction.date.iso();
  std::erase(date, '-');
  return "rcpt_" + date + "_" + dedup_hash.substr(0, 8);
}

// Finds the store row for a receipt or makes one, and returns its id. The order is an exact match
// first, then an alias, then a new row. It looks and then writes, so it belongs inside the
// caller's write transaction, where no other writer can add the same store in between.
std::int64_t StorageInternal::upsert_store(sqlite::Connection& connection, const Receipt& receipt,
                                           StoreContact contact) {
  const Store& store = receipt.store;
  std::optional<std::int64_t> store_id;
  if (has_registration_number(store)) {
    // With a number, the number and name together identify the store and the address plays no
    // part. Should several rows match, the lowest id wins, so repeated calls settle on the same
    // row.
    sqlite::Statement lookup = connection.prepare(
        "SELECT id FROM stores WHERE registration_number = ?1 AND name = ?2 ORDER BY id LIMIT 1");
    lookup.bind(1, *store.registration_number).bind(2, store.name);
    if (lookup.step()) store_id = lookup.integer(0);
    if (store_id && contact == StoreContact::Upsert && (store.address || store.phone)) {
      // COALESCE keeps the stored value where the receipt has none: a receipt with only a phone
      // number updates the phone and leaves the address alone.
      sqlite::Statement refresh = connection.prepare(
          "UPDATE stores SET address = COALESCE(?1, address), phone = COALESCE(?2, phone) "
          "WHERE id = ?3");
      refresh.bind(1, store.address).bind(2, store.phone).bind(3, *store_id);
      refresh.run();
    }
  } else {
    // The same equalities as idx_stores_unique, so the lookup can use that index.
    sqlite::Statement lookup = connection.prepare(
        "SELECT id FROM stores WHERE name = ?1 AND COALESCE(address, '') = COALESCE(?2, '') "
        "AND COALESCE(registration_number, '') = '' ORDER BY id LIMIT 1");
    // Without a number the address is part of the identity, so the same name at another address is
    // another store. A missing address equals an empty one, and rows that carry a registration
    // number are not considered.
    lookup.bind(1, store.name).bind(2, store.address);
    if (lookup.step()) store_id = lookup.integer(0);
  }

  if (!store_id) {
    // A name merged into another store in the store master files the receipt there.
    sqlite::Statement alias = connection.prepare(
        "SELECT store_id FROM store_aliases WHERE name = ?1 "
        "AND (?2 IS NULL OR registration_number IS NULL OR registration_number = ?2) "
        "ORDER BY id LIMIT 1");
    // A receipt without a number accepts any alias of that name. One with a number accepts an
    // alias that has the same number or none, but not one made for a different number.
    alias.bind(1, store.name)
        .bind(2, has_registration_number(store) ? store.registration_number : std::nullopt);
    // Returns before the contact step below, so the address and phone of the store merged into
    // stay as they are, even with TakeFromReceipt.
    if (alias.step()) return alias.integer(0);
    sqlite::Statement insertion = connection.prepare(
        "INSERT INTO stores (name, address, phone, registration_number) VALUES (?1, ?2, ?3, ?4)");
    insertion.bind(1, store.name)
        .bind(2, store.address)
        .bind(3, store.phone)
        .bind(4, store.registration_number);
    insertion.run();
    // Has to be read straight after the insert, as a later insert on this connection would replace
    // the value.
    return connection.last_insert_rowid();
  }

  if (contact == StoreContact::TakeFromReceipt) {
    // Unlike the COALESCE update above, this also clears a stored value that the receipt lacks. IS
    // NOT compares NULL like a value, where <> would yield NULL and skip a row whose address is
    // still missing. Rows that already agree are not written.
    sqlite::Statement take = connection.prepare(
        "UPDATE stores SET address = ?1, phone = ?2 "
        "WHERE id = ?3 AND (address IS NOT ?1 OR phone IS NOT ?2)");
    take.bind(1, store.address).bind(2, store.phone).bind(3, *store_id);
    take.run();
  }
  return *store_id;
}

// Only adds rows. An update deletes the old ones first, otherwise the receipt would hold both
// sets.
void StorageInternal::write_items(sqlite::Connection& connection, const std::string& receipt_id,
                                  const Receipt& receipt) {
  if (receipt.items.empty()) return;
  sqlite::Statement insertion = connection.prepare(
      "INSERT INTO items (receipt_id, name, price, quantity, reduced_tax, category, position) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  // Numbers the items from 0 in the order of the receipt, so that this order can be read back.
  std::int64_t position = 0;
  for (const Item& item : receipt.items) {
    insertion.bind(1, receipt_id)
        .bind(2, item.name)
        .bind(3, item.price)
        .bind(4, item.quantity)
        .bind(5, item.reduced_tax ? 1 : 0)
        .bind(6, item.category)
        .bind(7, position++);
    insertion.run();
    // SQLite refuses new bindings on a statement that has been run and not reset, so the next item
    // would fail without this.
    insertion.reset();
  }
}

void StorageInternal::write_taxes(sqlite::Connection& connection, const std::string& receipt_id,
                                  const Receipt& receipt) {
  // An absent list and an empty one both store no rows, so the two can't be told apart in the
  // table afterwards.
  if (!receipt.tax || receipt.tax->empty()) return;
  sqlite::Statement insertion = connection.prepare(
      "INSERT INTO receipt_taxes (receipt_id, rate, amount, taxable_amount) "
      "VALUES (?1, ?2, ?3, ?4)");
  for (const TaxBreakdown& tax : *receipt.tax) {
    insertion.bind(1, receipt_id)
        .bind(2, to_int(tax.rate))
        .bind(3, tax.amount)
        .bind(4, tax.taxable_amount);
    insertion.run();
    insertion.reset();
  }
}

// Compares the stored columns themselves rather than the hash: store name, date, time and total.
// Returns the id of one match, or nothing. With exclude_id it answers whether a corrected receipt
// would collide with a different one.
std::optional<std::string> Storage::find_existing(
    const Receipt& receipt, const std::optional<std::string>& exclude_id) const {
  const std::string date = receipt.transaction.date.iso();
  const std::string time = receipt.transaction.time.value_or("");
  return run_in_scope(*this, Access::Read, [&](sqlite::Connection& connection) {
    // Without ?6 a match of any purchase number counts. With it, the receipt itself is skipped and
    // the other must have the same purchase number, where no row in receipt_purchases means 1. So
    // purchase 2 being edited does not collide with purchase 1 of the same content.
    constexpr const char* kSameContent =
        " AND r.date = ?3 AND COALESCE(r.time, '') = ?4 AND r.total = ?5"
        " AND (?6 IS NULL OR (r.id <> ?6 AND COALESCE((SELECT p.purchase FROM receipt_purchases p"
        " WHERE p.receipt_id = r.id), 1) = COALESCE((SELECT p.purchase FROM receipt_purchases p"
        " WHERE p.receipt_id = ?6), 1))) LIMIT 1";
    auto search = [&](bool with_registration) -> std::optional<std::string> {
      sqlite::Statement lookup = connection.prepare(
          std::string("SELECT r.id FROM receipts r JOIN stores s ON s.id = r.store_id WHERE ") +
          (with_registration ? "s.registration_number = ?1 AND " : "") + "s.name = ?2" +
          kSameContent);
      // ?1 occurs in the text only in this case. The other parameters are numbered explicitly and
      // keep their places without it.
      if (with_registration) lookup.bind(1, *receipt.store.registration_number);
      lookup.bind(2, receipt.store.name).bind(3, date).bind(4, time).bind(5, receipt.total);
      lookup.bind(6, exclude_id);
      if (!lookup.step()) return std::nullopt;
      return lookup.text(0);
    };
    // Prefer the copy whose store also carries the same registration number.
    if (has_registration_number(receipt.store)) {
      if (auto found = search(true)) return found;
    }
    // Falls back to the name alone, so a copy whose store row has another number or none is still
    // found.
    return search(false);
  });
}

// Lists every stored receipt with the same store name, date, time and total, and marks those whose
// items are the same too. An empty answer means that nothing matches.
std::vector<ContentMatch> Storage::content_matches(const Receipt& receipt) const {
  using ItemFacts = std::tuple<std::string, std::int64_t, std::int64_t>;
  std::vector<ItemFacts> wanted;
  for (const Item& item : receipt.items) wanted.emplace_back(item.name, item.price, item.quantity);
  // Both lists are sorted before comparing, so the order of items does not matter but repeats do:
  // two equal lines never match one. Category and reduced tax are not compared.
  std::sort(wanted.begin(), wanted.end());
  return run_in_scope(*this, Access::Read, [&](sqlite::Connection& connection) {
    // Receipts whose store has the same registration number come first, since DESC puts true
    // before false and NULL last. Purchase number and then id settle the rest, which keeps the
    // order the same from call to call.
    sqlite::Statement lookup = connection.prepare(
        "SELECT r.id, COALESCE(p.purchase, 1) FROM receipts r JOIN stores s ON s.id = r.store_id "
        "LEFT JOIN receipt_purchases p ON p.receipt_id = r.id "
        "WHERE s.name = ?1 AND r.date = ?2 AND COALESCE(r.time, '') = ?3 AND r.total = ?4 "
        "ORDER BY (?5 IS NOT NULL AND s.registration_number = ?5) DESC, COALESCE(p.purchase, 1), "
        "r.id");
    lookup.bind(1, receipt.store.name)
        .bind(2, receipt.transaction.date.iso())
        .bind(3, receipt.transaction.time.value_or(""))
        .bind(4, receipt.total)
        .bind(5, has_registration_number(receipt.store) ? receipt.store.registration_number
                                                        : std::nullopt);
    std::vector<ContentMatch> matches;
    while (lookup.step()) matches.push_back({lookup.text(0), lookup.integer(1), false});
    sqlite::Statement items =
        connection.prepare("SELECT name, price, quantity FROM items WHERE receipt_id = ?1");
    for (ContentMatch& match : matches) {
      std::vector<ItemFacts> stored;
      items.bind(1, match.id);
      while (items.step()) stored.emplace_back(items.text(0), items.integer(1), items.integer(2));
      items.reset();
      std::sort(stored.begin(), stored.end());
      // Two receipts without any items count as having the same items.
      match.same_items = stored == wanted;
    }
    return matches;
  });
}

// Holds just the receipts with a row in receipt_purchases. insert writes one only for numbers
// above 1, so an id missing from the map should be read as purchase 1.
std::map<std::string, std::int64_t> Storage::further_purchases() const {
  return run_in_scope(*this, Access::Read, [&](sqlite::Connection& connection) {
    std::map<std::string, std::int64_t> purchases;
    sqlite::Statement rows =
        connection.prepare("SELECT receipt_id, purchase FROM receipt_purchases");
    while (rows.step()) purchases.emplace(rows.text(0), rows.integer(1));
    return purchases;
  });
}

// Stores the receipt with its items, taxes, purchase number and history entry in one write scope
// and returns the new id. Key and id are computed beforehand because the error path needs them as
// well.
std::string Storage::insert(const Receipt& receipt, std::int64_t purchase) const {
  const std::string dedup_hash = StorageInternal::dedup_hash(receipt, purchase);
  const std::string id = StorageInternal::new_id(receipt, dedup_hash);
  bool refused = false;
  try {
    run_in_scope(*this, Access::Write, [&](sqlite::Connection& connection) {
      // The store comes first because the receipt row needs its id, and the receipt row precedes
      // the item and tax rows that refer to it.
      const std::int64_t store_id = StorageInternal::upsert_store(connection, receipt);
      sqlite::Statement row = connection.prepare(kInsertReceipt);
      bind_receipt_row(row, id, receipt, store_id, dedup_hash);
      row.bind(15, utc_iso_timestamp());
      write_receipt_row(row, refused);
      StorageInternal::write_items(connection, id, receipt);
      StorageInternal::write_taxes(connection, id, receipt);
      // A first purchase gets no row; the readers treat a missing one as 1.
      if (purchase > 1) {
        sqlite::Statement number = connection.prepare(
            "INSERT INTO receipt_purchases (receipt_id, purchase) VALUES (?1, ?2)");
        number.bind(1, id).bind(2, purchase).run();
      }
      storage_detail::record_version(connection, id, ChangeAction::Register, origin_);
    });
  } catch (const StorageError& error) {
    // The write scope has ended by now, so the lookup for the holder can open its own. Errors
    // other than a refused receipt row pass through unchanged.
    if (refused) rethrow_refusal(*this, error, dedup_hash, std::nullopt, id);
    throw;
  }
  return id;
}

// Replaces a stored receipt's content under its existing id, even when the date or total that the
// id was made from changes. With an expected tag it returns the tag of the new state, which the
// caller can use for its next change; without one it returns nothing.
std::optional<std::string> Storage::update(const std::string& id, const Receipt& receipt,
                                           StoreContact contact,
                                           const std::optional<std::string>& expected_tag,
                                           ChangeAction action) const {
  // Known once the transaction has read the receipt's purchase number.
  std::string dedup_hash;
  bool refused = false;
  try {
    return run_in_scope(*this, Access::Write, [&](sqlite::Connection& connection) {
      // require_tag also throws ReceiptNotFound, so only the path without a tag needs its own
      // existence check. Both run inside the write scope, so the state that was checked is the
      // state that gets changed.
      if (expected_tag) {
        storage_detail::require_tag(connection, id, *expected_tag);
      } else {
        sqlite::Statement lookup = connection.prepare("SELECT 1 FROM receipts WHERE id = ?1");
        lookup.bind(1, id);
        if (!lookup.step()) throw ReceiptNotFound(id);
      }
      // The state before the first change of a receipt from before the history is kept too.
      storage_detail::ensure_first_version(connection, id);

      sqlite::Statement purchase =
          connection.prepare("SELECT purchase FROM receipt_purchases WHERE receipt_id = ?1");
      purchase.bind(1, id);
      // The key is made again from the new content but with the stored purchase number. Using 1
      // throughout would give a second purchase the key of the first, and the update would be
      // refused.
      dedup_hash = StorageInternal::dedup_hash(receipt, purchase.step() ? purchase.integer(0) : 1);

      const std::int64_t store_id = StorageInternal::upsert_store(connection, receipt, contact);
      sqlite::Statement row = connection.prepare(kUpdateReceipt);
      bind_receipt_row(row, id, receipt, store_id, dedup_hash);
      write_receipt_row(row, refused);

      // Items and tax rows are replaced as a whole.
      sqlite::Statement clear_items = connection.prepare("DELETE FROM items WHERE receipt_id = ?1");
      clear_items.bind(1, id).run();
      StorageInternal::write_items(connection, id, receipt);
      sqlite::Statement clear_taxes =
          connection.prepare("DELETE FROM receipt_taxes WHERE receipt_id = ?1");
      clear_taxes.bind(1, id).run();
      StorageInternal::write_taxes(connection, id, receipt);
      // Comes after the new rows are in place and before the scope ends, so the change and its
      // history entry are kept or dropped together.
      storage_detail::record_version(connection, id, action, origin_);
      if (!expected_tag) return std::optional<std::string>();
      // Reads the receipt back instead of using the argument, so the tag comes from the same kind
      // of document that require_tag will compare it with.
      return std::optional<std::string>(
          receipt_tag(storage_detail::read_receipt_document(connection, id)));
    });
  } catch (const StorageError& error) {
    // Passes the receipt's own id to be left out of the search, and no new id, because an update
    // never makes one.
    if (refused) rethrow_refusal(*this, error, dedup_hash, id);
    throw;
  }
}

// ---- The tag check and removal ------------------------------------------------------------------

void storage_detail::require_tag(sqlite::Connection& connection, const std::string& id,
                                 const std::string& expected_tag) {
  Json current = read_receipt_document(connection, id);
  if (current.is_null()) throw ReceiptNotFound(id);
  std::string tag = receipt_tag(current);
  // The exception carries the current document and its tag, so the caller can show what changed
  // without reading again.
  if (tag != expected_tag) throw ReceiptChanged(id, std::move(current), std::move(tag));
}

// Returns false when the receipt does not exist, with or without a tag. A tag that no longer fits
// is not a false: ReceiptChanged leaves the function and nothing is deleted.
bool Storage::remove(const std::string& id, const std::optional<std::string>& expected_tag) const {
  return storage_detail::run_in_scope(*this, Access::Write, [&](sqlite::Connection& connection) {
    if (expected_tag) {
      try {
        storage_detail::require_tag(connection, id, *expected_tag);
      } catch (const ReceiptNotFound&) {
        return false;
      }
    }
    // The receipt goes to the trash: its last version holds it as it was.
    storage_detail::ensure_first_version(connection, id);
    sqlite::Statement exists = connection.prepare("SELECT 1 FROM receipts WHERE id = ?");
    exists.bind(1, id);
    // Stops before the history is written, so that an unknown id does not get a Delete entry.
    if (!exists.step()) return false;
    // Must run before the DELETE, while the receipt's rows can still be read.
    storage_detail::record_version(connection, id, ChangeAction::Delete, origin_);
    sqlite::Statement deletion = connection.prepare("DELETE FROM receipts WHERE id = ?");
    deletion.bind(1, id);
    deletion.run();
    return connection.changes() > 0;
  });
}

}  // namespace norimo
