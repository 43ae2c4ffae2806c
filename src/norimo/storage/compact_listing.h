// The compact form of a receipt listing, for overviews: one flat object per receipt instead of
// its whole document, so that an assistant or a list screen can survey hundreds of receipts and
// fetch the few it needs in full by id.
//
// compact_receipt(document): {"id", "date", "dayOfWeek", "time", "store" (the store's name),
//   "total", "payment" (the method), "itemCount"[, "hasPhoto"]} read from a stored receipt
//   document (Storage::list, Storage::get). "hasPhoto" is copied only when the document carries
//   it. A member missing from the document (a malformed stored document) is null, itemCount 0.
// compact_receipts(documents): the compact form of each element, in the same order.
//
// Pure; any thread.
#pragma once

#include "norimo/model/models.h"

namespace norimo {

Json compact_receipt(const Json& document);
Json compact_receipts(const Json& documents);

}  // namespace norimo
