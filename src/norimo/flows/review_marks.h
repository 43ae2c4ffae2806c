// Acknowledging a review: the user has looked at a warned receipt (or at a probable second
// reading of a stored receipt) and keeps it as it is. The receipt leaves the review list until
// its content changes (storage_review.h), for both front ends.
//
// mark_reviewed answers {"id", "reviewed": true, "etag"} (the tag the mark is tied to), or
// {"id", "reviewed": false, "error": {"code": "not_found", "message"}} when there is no such
// receipt. With a tag condition (receipt_tag.h) that the receipt does not meet, nothing is
// marked and the answer is {"id", "reviewed": false, "error": {"code": "precondition_failed",
// "message"}, "etag", "receipt"} with the receipt as it is now.
//
// Failures of the database itself throw StorageError, with nothing written.
//
// Thread-safety: no state of its own; any thread.
#pragma once

#include <string>

#include "norimo/model/models.h"
#include "norimo/model/receipt_tag.h"
#include "norimo/storage/storage.h"

namespace norimo {

Json mark_reviewed(const std::string& receipt_id, const Storage& storage,
                   const TagCondition* condition = nullptr);

}  // namespace norimo
