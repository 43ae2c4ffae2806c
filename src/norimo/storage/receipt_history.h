// The receipt history and the trash. Nothing a person or the assistant does to a receipt is lost:
// every registration, correction, revert, deletion and restoration writes the receipt's next
// version in the same transaction as the change itself (Storage writes them; this unit reads
// them and works the trash). Versions of one receipt are numbered 1, 2, 3, ... by the writing
// transaction, which holds the file's write lock, and (receipt id, version) is the table's
// primary key: two programs changing one receipt never write two versions with one number.
//
// A version holds the receipt document as it is after the change (a deletion: as it was), the
// action ("register", "update", "revert", "delete", "restore"), the time (UTC, ISO 8601 with Z)
// and the origin ("mcp", "web", "app", "import").
//
// Books from before the history: their receipts get no versions when the table is made. A
// receipt without versions counts its current document as version 1 ("register", at its
// createdAt, origin null since it is not known), written down just before its first change, so
// the state before that change is kept too; reading the history of a receipt never changed
// since answers that version 1 without writing it.
//
// A deleted receipt leaves the receipts table exactly as before (every list, search, summary and
// export goes on without it) and is in the trash while its last version is its deletion and no
// receipt of that id has been stored again. Restoring puts it back with the same id, content,
// createdAt and duplicate key; purging removes its versions for good.
//
// Photos: a stored photo is named while a receipt, a kept version or a trashed receipt names it;
// Storage::is_photo_named is the one check the photo flows ask before a photo file is removed.
//
// Errors: StorageError. Thread-safety: as Storage.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "norimo/model/models.h"
#include "norimo/storage/storage.h"

namespace norimo {

struct ReceiptVersion {
  std::int64_t version = 0;
  std::string action;
  std::optional<std::string> origin;  // null only for a version 1 from before the history
  std::string at;
  Json receipt;  // the receipt document
};

// The versions of receipt `id`, newest first; empty when the book knows no receipt of that id,
// neither current nor kept.
std::vector<ReceiptVersion> receipt_versions(const Storage& storage, const std::string& id);

// One page of the trash, newest deletion first: {"receipts": [<document as it was, plus
// "deletedAt">...], "totalCount"}. limit < 0: no limit.
Json list_trash(const Storage& storage, std::int64_t limit, std::int64_t offset);
std::int64_t count_trash(const Storage& storage);

// Whether receipt `id` is in the trash.
bool is_in_trash(const Storage& storage, const std::string& id);

// Why a restoration did not happen.
struct RestoreRefused {
  enum class Reason { NotInTrash, KeyHeld, Invalid } reason;
  std::string holder_id;  // KeyHeld: the receipt that holds the duplicate key now
  std::string detail;     // Invalid: the validation failure of the kept document
};

// Puts a trashed receipt back: the same id, content, createdAt and duplicate key, its store row
// found or made again as registration does. Answers the restored receipt document, or why not.
std::variant<Json, RestoreRefused> restore_from_trash(const Storage& storage,
                                                      const std::string& id);

// What bring_back_from_trash did: the receipt it put back, and whether the new reading became
// that receipt's next version.
struct BroughtBack {
  std::string id;
  bool new_version = false;
};

// A receipt registered again while it is in the trash comes back rather than being stored anew
// over its history: the trashed receipt whose kept duplicate key is that of `receipt` as
// purchase `purchase`, or else whose id is the one `receipt` would be given. It is put back as
// restore_from_trash does (id, createdAt, photo, history, purchase number) and, when `receipt`
// differs from it, `receipt` becomes its next version ("update", the registration's store
// rules); a reading that names no photo keeps the trashed receipt's source. One transaction.
// Nothing when no such receipt is in the trash or it cannot be put back (its kept document no
// longer validates, or another receipt holds its key or the new one): nothing is written then,
// and the caller stores the receipt as usual.
std::optional<BroughtBack> bring_back_from_trash(const Storage& storage, const Receipt& receipt,
                                                 std::int64_t purchase);

// Removes a trashed receipt's versions for good. Answers the photo names those versions held
// (each once), or nothing when `id` is not in the trash.
std::optional<std::vector<std::string>> purge_from_trash(const Storage& storage,
                                                         const std::string& id);

// Purges every trashed receipt: how many, and the photo names their versions held.
struct PurgedTrash {
  std::int64_t receipts = 0;
  std::vector<std::string> photos;
};
PurgedTrash empty_trash(const Storage& storage);

}  // namespace norimo
