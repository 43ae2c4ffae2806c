// Update: corrects a stored receipt with a partial patch, re-checks the corrected receipt with
// the rules of registration and writes it only when it is free of warnings or the caller
// allows them. Nothing is written unless every check has passed.
//
// update_one answers one of four forms, members in this order:
//   error      {"id", "updated": false, "error": {"code", "message"}}
//   no change  {"id", "updated": false, "warnings", "diff": {}}
//   blocked    {"id", "updated": false, "warnings", "diff"}
//   done       {"id", "updated": true,  "warnings", "diff"}
// `id` is the id exactly as the caller gave it. Error codes: not_found, empty_patch,
// unknown_field, invalid_patch, invalid_items_patch, index_out_of_range,
// duplicate_remove_index, invalid_tax_rate, duplicate_tax_rate, tax_required_for_gaizei,
// tax_style_change_requires_tax, validation_error, and duplicate_receipt (a forced update whose
// new content would give the receipt the duplicate key of another stored receipt; the message
// names that receipt). A receipt deleted between the read and the write answers not_found.
//
// A receipt left without a weekday (stored without one, or patched to null) is given its date's
// weekday, as registration does.
//
// The write makes the store row that the receipt ends up on take the receipt's address and
// phone exactly (null included), so that a patch of a shop's contact fields is never reported
// as done while nothing changes. That row is shared by every receipt of the shop.
//
// With a tag condition (receipt_tag.h), the stored receipt must meet it when it is read, and must
// still be that same receipt when it is written (checked in the writing transaction); otherwise
// the answer is {"id", "updated": false, "error": {"code": "precondition_failed", "message"},
// "etag", "receipt"} with the receipt as it is now, and nothing is written. A conditional update
// that is done or changes nothing also answers the receipt's tag after it as "etag".
//
// Failures of the database itself throw StorageError, with the stored receipt unchanged.
//
// Thread-safety: no state of its own; any thread.
#pragma once

#include <string>

#include "norimo/model/models.h"
#include "norimo/model/receipt_tag.h"
#include "norimo/storage/storage.h"

namespace norimo {

// patch: the front ends always pass a JSON object.
Json update_one(const std::string& receipt_id, const Json& patch, const Storage& storage,
                bool allow_warnings, const TagCondition* condition = nullptr);

// Makes `document` (a receipt document, such as a kept version; `id` and `createdAt` ignored)
// the receipt's whole content through the same checks, warning gate and write as update_one,
// answering the same forms. The version it writes is recorded as a revert.
Json update_to_document(const std::string& receipt_id, const Json& document, const Storage& storage,
                        bool allow_warnings, const TagCondition* condition = nullptr);

}  // namespace norimo
