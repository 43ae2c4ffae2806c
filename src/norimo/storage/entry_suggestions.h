// What the receipt form suggests while a receipt is typed in: the stores of the book and the
// item names already used, so that a shop is picked with its address and registration number and
// an item with the category it had last time.
//
// entry_suggestions(storage, item_limit) answers
//   {"stores": [{"name", "address", "registrationNumber" (null when the store has none),
//                "receiptCount", "usualReducedTax"}...],
//    "items":  [{"name", "category", "reducedTax", "uses"}...],
//    "categories": [{"name", "uses"}...]}
// stores: every store that has a receipt, most receipts first (ties by name). usualReducedTax
//   tells how the store's item lines are usually taxed: true when more than half of them are at
//   the reduced rate (8 %), false when not, null when its receipts have no item lines.
// items: the distinct item names, most used first (ties by name), at most `item_limit` of them
//   (all when negative); category is that of the newest line of the name that has one (newest by
//   the receipt's date, then its registration, then the line), null when no line of it has one;
//   reducedTax is the rate mark of the newest line of the name; uses counts its lines.
// categories: every category the lines use (an empty one is none) with the number of lines, most
//   used first (ties by name). The counts let the form tell a category or name used once, perhaps
//   a slip of the keyboard, from one in regular use.
//
// One read scope of the storage; SQLite failures throw StorageError. Any thread.
#pragma once

#include <cstdint>

#include "norimo/model/models.h"
#include "norimo/storage/storage.h"

namespace norimo {

Json entry_suggestions(const Storage& storage, std::int64_t item_limit);

}  // namespace norimo
