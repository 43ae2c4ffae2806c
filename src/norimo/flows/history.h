// The receipt history and the trash for both front ends (receipt_history.h holds the rules).
//
// history_answer: the versions of a receipt, newest first, each {"version", "action", "origin",
//   "at", "receipt", "diff"} (with_documents) or {"version", "action", "origin", "at", "diff"};
//   "diff" is the change from the version before it (compute_diff of patches.h) and is left out
//   of the oldest version. Answers {"id", "history": [...]}, or {"id", "error": not_found} when
//   the book knows no receipt of that id. A receipt in the trash has its history too.
// revert_one: makes version `version` the receipt's content through the update flow
//   (update_to_document: its forms, warnings, diff, tag condition), recorded as a revert. Refused
//   in update_one's error form with not_found (no such receipt; one in the trash answers
//   in_trash) or version_not_found.
// trash_answer: a page of the trash {"receipts": [... "deletedAt", "hasPhoto"], "totalCount"}.
// restore_one: {"id", "restored": true, "receipt"}; or {"id", "restored": false, "error"} with
//   not_found (not in the trash), duplicate_receipt (a receipt with its duplicate key was stored
//   meanwhile; the message names it, and "existingId" holds it) or validation_error.
// purge_one: removes a trashed receipt and its versions for good: {"id", "deleted": true}, or
//   {"id", "deleted": false, "error": not_found}; its photos go once nothing names them.
// empty_trash_answer: purges the whole trash: {"deleted": <receipts>}.
//
// Errors: StorageError and filesystem errors; domain problems are values. Thread-safety: no
// state of its own; any thread.
#pragma once

#include <cstdint>
#include <string>

#include "norimo/model/models.h"
#include "norimo/model/receipt_tag.h"
#include "norimo/storage/storage.h"

namespace norimo {

Json history_answer(const std::string& receipt_id, const Storage& storage, bool with_documents);

Json revert_one(const std::string& receipt_id, std::int64_t version, const Storage& storage,
                bool allow_warnings, const TagCondition* condition = nullptr);

Json trash_answer(const Storage& storage, std::int64_t limit, std::int64_t offset);

Json restore_one(const std::string& receipt_id, const Storage& storage);

Json purge_one(const std::string& receipt_id, const Storage& storage);

Json empty_trash_answer(const Storage& storage);

}  // namespace norimo
