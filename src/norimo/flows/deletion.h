// Deletion of one stored receipt, for both front ends.
//
// delete_one answers {"id", "deleted": true} when the receipt was removed, {"id", "deleted":
// false, "error": {"code": "not_found", "message"}} when there is no such receipt. With a tag
// condition (receipt_tag.h), a receipt that does not meet it, or that changes between the check
// and the removal, is kept and answered {"id", "deleted": false, "error": {"code":
// "precondition_failed", "message"}, "etag", "receipt"} with the receipt as it is now.
// `id` is the id exactly as the caller gave it.
//
// Failures of the database itself throw StorageError, with nothing removed.
//
// Thread-safety: no state of its own; any thread.
#pragma once

#include <string>

#include "norimo/model/models.h"
#include "norimo/model/receipt_tag.h"
#include "norimo/storage/storage.h"

namespace norimo {

Json delete_one(const std::string& receipt_id, const Storage& storage,
                const TagCondition* condition = nullptr);

// Whether a read of `receipt_id` finds nothing because that receipt was deleted and is in the
// trash, from where it can be restored.
bool deleted_into_trash(const std::string& receipt_id, const Storage& storage);

}  // namespace norimo
