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
// stored receipt, or a store name or category spelled differently from the book's. Notices
// never change the status or the warnings.
//
// Thread-safety: no state of its own; any thread, as far as the Storage allows (it does).
#pragma once

#include <cstdint>

#include "norimo/flows/registration_notices.h"
#include "norimo/model/models.h"
#include "norimo/storage/storage.h"

namespace norimo {

// The largest number of raw receipts that one registration call accepts.
inline constexpr std::int64_t MAX_REGISTER_BATCH = 50;

// Handles one raw value (any JSON) and returns its serialised RegisterResult with `index`
// copied in.
Json register_one(const Json& raw, const Storage& storage, bool allow_warnings,
                  std::int64_t index = 0);
// The same, judging notices with a batch's `notices` (which it then tells about this receipt).
Json register_one(const Json& raw, const Storage& storage, bool allow_warnings, std::int64_t index,
                  RegistrationNotices& notices);

// raw_receipts must be a JSON array (the front ends check the shape; anything else throws
// std::invalid_argument). Returns {"results": [...], "summary": {"ok", "warning", "duplicate",
// "error"}}. More than MAX_REGISTER_BATCH elements: every element is an "error" with the
// too_many_items text and nothing is looked at or stored.
Json register_many(const Json& raw_receipts, const Storage& storage, bool allow_warnings);

}  // namespace norimo
