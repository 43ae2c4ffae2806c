// The review list (要確認): stored receipts whose content gives consistency warnings today, the
// same warnings registration would give (validate_receipt), and receipts that are probably one
// paper stored twice (receipt_likeness.h), so that they can be checked against their photos.
//
// list_needing_review answers {"receipts": [...], "totalCount": n}: the receipts that match
// `filter` and have warnings or notices (a possible duplicate, a blank store name), in the
// listing's order (date newest first, then time with a missing time as 00:00 latest first, then
// id), from `offset` on, at most `limit` of them (limit < 0: no limit), each document with the
// last members "warnings" (an array of texts) and "notices" (possible_duplicate {"code",
// "message", "receiptId"}, then blank_store_name as receipt_likeness.h makes it);
// totalCount counts every such receipt. A stored receipt that would not even pass model
// validation (a file written by another program) is listed as well, its warning being the
// validation failure's text.
//
// A receipt marked reviewed (mark_receipt_reviewed) leaves the list while its content keeps the
// tag it had when it was marked; a change of the receipt brings it back if it is still warned.
// A possible-duplicate pair is settled when either receipt of it is so marked (the user said
// they are two purchases), or when either is deleted.
//
// mark_receipt_reviewed records the mark of receipt `id` with its current tag and answers that
// tag; nothing when there is no such receipt. With `expected_tag`, the receipt must still have
// it, else ReceiptChanged is thrown and nothing is written.
//
// The check reads only the columns the warnings depend on, in one pass over the receipts and
// one over each of the items and tax tables; only the listed page is read as documents.
//
// Errors: StorageError. Thread-safety: as Storage.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "norimo/model/models.h"
#include "norimo/storage/storage.h"

namespace norimo {

Json list_needing_review(const Storage& storage, const ReceiptFilter& filter, std::int64_t limit,
                         std::int64_t offset = 0);

std::optional<std::string> mark_receipt_reviewed(
    const Storage& storage, const std::string& id,
    const std::optional<std::string>& expected_tag = std::nullopt);

// The warnings of a stored receipt document (its "id" and other storage members ignored).
std::vector<std::string> stored_receipt_warnings(const Json& document);

}  // namespace norimo
