// The review list: stored receipts whose content gives consistency warnings today, the same
// warnings registration would give (validate_receipt), so that receipts stored past a warning,
// or warned since the rules changed, can be checked against their photos.
//
// list_needing_review answers {"receipts": [...], "totalCount": n}: the receipts that match
// `filter` and have warnings, in the listing's order (date newest first, then time with a
// missing time as 00:00 latest first, then id), from `offset` on, at most `limit` of them
// (limit < 0: no limit), each document with a last member "warnings" (an array of texts);
// totalCount counts every matching receipt with warnings. A stored receipt that would not even
// pass model validation (a file written by another program) is listed as well, its warning
// being the validation failure's text.
//
// The check reads only the columns the warnings depend on, in one pass over the receipts and
// one over each of the items and tax tables; only the listed page is read as documents.
//
// Errors: StorageError. Thread-safety: as Storage.
#pragma once

#include <cstdint>

#include "norimo/model/models.h"
#include "norimo/storage/storage.h"

namespace norimo {

Json list_needing_review(const Storage& storage, const ReceiptFilter& filter, std::int64_t limit,
                         std::int64_t offset = 0);

// The warnings of a stored receipt document (its "id" and other storage members ignored).
std::vector<std::string> stored_receipt_warnings(const Json& document);

}  // namespace norimo
