// Item lines as answers: the stored item lines of every receipt searched by name, category,
// store and period, each hit with its receipt's date, time and store, and statistics over all
// matching lines (not only the page) for price questions: lowest, highest and average unit
// price, the last price paid and the store where the item is cheapest on average.
//
// search_items(storage, filter, limit, offset) answers
//   {"items": [hit...], "totalCount", "limit", "offset", "stats"}
// hit: {"receiptId", "date", "time" (null when the receipt has none), "store", "name",
//       "price" (unit price as printed), "quantity", "amount" (price x quantity), "reducedTax",
//       "category", "taxStyle" (the receipt's), "unitPriceWithTax"}. unitPriceWithTax is the
//       price on a 内税 receipt, and price x (100 + rate) / 100 rounded half up on a 外税 one
//       (rate 8 for reducedTax, else 10).
// Hits are newest first: date, time (a missing time counts as 00:00, as in the receipt list),
// then receipt id ascending and the item's position on the receipt. `limit` < 0 means no limit;
// `offset` <= 0 skips nothing.
// stats: {"count", "quantity", "amount", "minPrice", "maxPrice", "avgPrice", "lastPrice",
//         "cheapestStore", "pricedCount", "priceBasis"}; count, quantity and amount cover every
//         hit, amount summing the printed amounts. The price figures cover only the hits with a
//         positive unitPriceWithTax (pricedCount of them), so that discount lines and refunds
//         are not taken for prices; they are judged with tax, so that 外税 and 内税 shops
//         compare fairly: minPrice and maxPrice are the lowest and highest unitPriceWithTax,
//         avgPrice is the sum of unitPriceWithTax x quantity over the quantity, rounded half up
//         (towards +infinity) to whole yen (0 when the quantities add up to 0); lastPrice is
//         {"price" (its unitPriceWithTax), "date", "store"} of the newest such hit;
//         cheapestStore names the store with the lowest average unit price with tax (compared
//         exactly; ties go to the smaller name). Without such hits the price figures are 0 and
//         lastPrice and cheapestStore null. priceBasis says in Japanese what was counted.
//
// Filter (a text criterion applies only when non-empty, the category whenever present):
// `name` and `store` are parts of the item and store names, matched after NFKC normalisation,
// case folding and removal of white space on both sides (fold_for_search, text_folding.h);
// `category` is exact, and "" selects the lines without a category (null or ""); `date_from` /
// `date_to` bound the receipt's date (inclusive). Lines of receipts whose store row is missing are
// left out, as in the receipt list.
//
// Amounts are exact: a line whose price x quantity, or a sum of the statistics, does not fit in
// 64 bits makes the answer the error envelope {"error": {"code": "amount_out_of_range",
// "message"}} instead of a wrapped figure.
//
// item_names(storage): the distinct item names in use, most used first (ties by name), for
// suggestions.
//
// Each call runs in one read scope of the storage; SQLite failures throw StorageError.
// Any thread (a Storage may be shared).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "norimo/model/models.h"
#include "norimo/storage/storage.h"

namespace norimo {

struct ItemFilter {
  std::optional<std::string> name;
  std::optional<std::string> category;
  std::optional<std::string> store;
  std::optional<std::string> date_from;
  std::optional<std::string> date_to;
};

Json search_items(const Storage& storage, const ItemFilter& filter, std::int64_t limit = 50,
                  std::int64_t offset = 0);

std::vector<std::string> item_names(const Storage& storage);

}  // namespace norimo
