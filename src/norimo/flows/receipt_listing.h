// The receipt list, answered alike to both front ends (the MCP tool list_receipts and GET
// /api/receipts): they translate their parameters into a ListingQuery and pass the answer on.
//
// listing_problem(query): the Japanese refusal text of a query outside the bounds (offset below
//   0), or nothing. Front ends refuse such a request before asking. Any negative limit lists
//   every match and is answered as given.
// list_receipts(storage, query): {"receipts", "totalCount"[, "totalAmount"], "limit", "offset"}.
//   receipts: the page of the list order (date newest first, then time, a missing time as 00:00,
//     latest first, then id) after the first `offset`, at most `limit` (negative: all); with
//     needs_review only the receipts on the review list (storage_review.h), each with its
//     "warnings" and "notices". Every row carries "hasPhoto" (file metadata only). With compact,
//     each row is the compact form (compact_listing.h) with the review members: "warnings" as
//     they are, "notices" as {"code", "receiptId"} (the sentences only in the full form).
//   totalCount: every receipt the query selects (regardless of limit and offset).
//   totalAmount: the sum of their totals, only when with_total is asked for (it reads every
//     selected row, which costs more than the page on a large book).
//   limit, offset: as asked.
//
// Errors: StorageError. Thread-safety: as Storage.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "norimo/model/models.h"
#include "norimo/storage/storage.h"

namespace norimo {

inline constexpr std::int64_t kListLimitDefault = 50;

struct ListingQuery {
  ReceiptFilter filter;
  std::int64_t limit = kListLimitDefault;
  std::int64_t offset = 0;
  bool compact = false;
  bool needs_review = false;
  bool with_total = false;
};

std::optional<std::string> listing_problem(const ListingQuery& query);

Json list_receipts(const Storage& storage, const ListingQuery& query);

}  // namespace norimo
