// Registration: turns raw receipt objects (from the assistant, the web UI or an export file)
// into stored receipts, one outcome per receipt.
//
// register_one decides, in this order: the tax-structure pre-check, model validation, the
// consistency warnings, the content lookup for a stored duplicate, the warning gate, and only
// then the insert. Every problem of one receipt is answered in its RegisterResult (statuses
// "ok", "warning", "duplicate", "error"); none is thrown. An insert that the storage refuses
// because another stored receipt already holds the same duplicate key is answered as
// "duplicate" naming that receipt, so a batch or an import goes on.
//
// Failures of the database itself (cannot open, locked beyond the busy wait, disk full) throw
// StorageError and end the call; receipts stored before the failing one stay stored, since each
// receipt is stored in its own transaction.
//
// A receipt that is stored ("ok") or held back by its warnings ("warning") gets "notices"
// (registration_notices.h) when anything is remarkable about it: a probable second reading of a
// stored receipt, a store name or category spelled differently from the book's, a blank store
// name, a category outside the list, a quantity of 0; and, once stored, that it was stored as a
// separate purchase or brought back from the trash. Notices never change the status or the
// warnings. A receipt without a weekday is given its date's before it is checked.
//
// Further purchases. A vending machine sells two drinks of one price a minute apart: both
// receipts have the same store, date, time (often none) and total, so the second is a duplicate
// of the first. Stored receipts with that content are purchase 1 (the ordinary key) and, stored
// on purpose, purchases 2, 3, ... whose keys take the number in. A "duplicate" result carries
// "itemsDiffer": true when no such stored receipt has the new receipt's items (the same names,
// prices and quantities). Unmarked, a receipt is a duplicate of a stored one with its items (the
// same paper twice), else of the purchase-1 receipt of its content, so a corrected receipt's
// original stays a duplicate. Marked as a separate purchase by the person or the assistant, it
// is stored as the next purchase of its content whatever its items (two identical drinks are
// two purchases when someone says so), with the notice "separate_purchase".
//
// The trash. A receipt registered again while its earlier copy is in the trash brings that copy
// back (receipt_history.h: bring_back_from_trash), with its photo and history, the new reading
// becoming its next version when it differs; the result is "ok" under that id with the notice
// "restored_from_trash".
//
// Thread-safety: no state of its own; any thread, as far as the Storage allows (it does).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <variant>

#include "norimo/flows/registration_notices.h"
#include "norimo/model/models.h"
#include "norimo/storage/storage.h"

namespace norimo {

// The largest number of raw receipts that one registration call accepts.
inline constexpr std::int64_t MAX_REGISTER_BATCH = 50;

// How a receipt is to be taken when receipts of its content are stored already.
struct PurchaseMark {
  // Asked for by the user or the assistant: store it as the next further purchase of its
  // content.
  bool separate = false;
  // The purchase number an export file gave it: a duplicate exactly when that purchase of its
  // content is stored; otherwise stored under it, so that an export comes back whole in
  // whatever order its receipts arrive. Numbers 2 and up always count; 1 counts only when
  // `numbered` (a file that lists its further purchases numbers every other receipt 1).
  std::int64_t number = 1;
  bool numbered = false;
};

// Handles one raw value (any JSON) and returns its serialised RegisterResult with `index`
// copied in.
Json register_one(const Json& raw, const Storage& storage, bool allow_warnings,
                  std::int64_t index = 0, const PurchaseMark& mark = {});
// The same, judging notices with a batch's `notices` (which it then tells about this receipt).
Json register_one(const Json& raw, const Storage& storage, bool allow_warnings, std::int64_t index,
                  const PurchaseMark& mark, RegistrationNotices& notices);

// Marks of a batch, by position in it.
using PurchaseMarks = std::map<std::size_t, PurchaseMark>;

// raw_receipts must be a JSON array (the front ends check the shape; anything else throws
// std::invalid_argument). Returns {"results": [...], "summary": {"ok", "warning", "duplicate",
// "error"}}. More than MAX_REGISTER_BATCH elements: every element is an "error" with the
// too_many_items text and nothing is looked at or stored.
// `marks` apply to the elements at their positions. An element whose `source.bbox` fails
// receipt_photo_area_problem (receipt_photos.h) is an "error" (validation_error) and is not
// stored; register_one alone, which imports use, leaves areas stored before as they are.
Json register_many(const Json& raw_receipts, const Storage& storage, bool allow_warnings,
                   const PurchaseMarks& marks = {});

// The answer to a batch of `count` (more than MAX_REGISTER_BATCH) receipts in the envelope of
// register_many, told once instead of once per element: one "error" result with index 0, the
// too_many_items text and "count" (how many were sent); the summary counts every element as an
// error. Nothing is looked at or stored.
Json refused_batch(std::size_t count);

// The marks of a `separatePurchases` member of a request: a list of positions in its batch of
// `count` receipts. Nothing (no member, null) gives no marks; a problem gives its text.
std::variant<PurchaseMarks, std::string> separate_purchase_marks(const Json* positions,
                                                                 std::size_t count);

}  // namespace norimo
