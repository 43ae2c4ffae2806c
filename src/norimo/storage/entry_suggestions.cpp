/*
 * Gathers suggestions for the receipt form from receipts already stored. Three queries run one
 * after another in a single read scope, for stores, item names and categories, and each fills its
 * own JSON array. Ranking, counting and the choice of the newest line are left to SQL; the code
 * here turns columns into members and works out how a store is usually taxed.
 */
#include "norimo/storage/entry_suggestions.h"

#include "norimo/storage/storage_internal.h"

namespace norimo {
namespace {

// Receipts and lines are counted in separate subqueries because a join of both would count a
// receipt once for each of its lines.
constexpr const char* kStoresQuery = R"sql(
SELECT s.name, s.address, s.registration_number,
       (SELECT COUNT(*) FROM receipts r WHERE r.store_id = s.id) AS receipts,
       (SELECT COUNT(*) FROM items i JOIN receipts r ON r.id = i.receipt_id
         WHERE r.store_id = s.id) AS line_count,
       (SELECT COUNT(*) FROM items i JOIN receipts r ON r.id = i.receipt_id
         WHERE r.store_id = s.id AND i.reduced_tax <> 0) AS reduced
FROM stores s
WHERE EXISTS (SELECT 1 FROM receipts r WHERE r.store_id = s.id)
ORDER BY receipts DESC, s.name)sql";

// One pass over the lines: each name's uses, the category of its newest categorised line and the
// rate of its newest line.
constexpr const char* kItemsQuery = R"sql(
SELECT name, category, uses, reduced FROM (
  SELECT i.name AS name,
         NULLIF(i.category, '') AS category,
         COUNT(*) OVER (PARTITION BY i.name) AS uses,
         ROW_NUMBER() OVER (PARTITION BY i.name
           ORDER BY (i.category IS NULL OR i.category = ''), r.date DESC, r.created_at DESC,
                    i.id DESC) AS newest,
         FIRST_VALUE(i.reduced_tax) OVER (PARTITION BY i.name
           ORDER BY r.date DESC, r.created_at DESC, i.id DESC
           ROWS BETWEEN UNBOUNDED PRECEDING AND UNBOUNDED FOLLOWING) AS reduced
  FROM items i JOIN receipts r ON r.id = i.receipt_id
  WHERE i.name <> '')
WHERE newest = 1
ORDER BY uses DESC, name
LIMIT ?)sql";

// Missing and empty categories are dropped before grouping, so neither forms a group.
constexpr const char* kCategoriesQuery = R"sql(
SELECT category, COUNT(*) AS uses FROM items
WHERE category IS NOT NULL AND category <> ''
GROUP BY category
ORDER BY uses DESC, category)sql";

}  // namespace

Json entry_suggestions(const Storage& storage, std::int64_t item_limit) {
  return storage_detail::run_in_scope(storage, Access::Read, [&](sqlite::Connection& connection) {
    Json stores = Json::array();
    sqlite::Statement store_rows = connection.prepare(kStoresQuery);
    while (store_rows.step()) {
      const std::int64_t lines = store_rows.integer(4);
      const std::int64_t reduced = store_rows.integer(5);
      Json store = Json::object();
      store["name"] = store_rows.text(0);
      const auto address = store_rows.optional_text(1);
      // Both branches are wrapped in Json because a conditional expression needs one common type.
      store["address"] = address ? Json(*address) : Json(nullptr);
      const auto number = store_rows.optional_text(2);
      store["registrationNumber"] = number ? Json(*number) : Json(nullptr);
      store["receiptCount"] = store_rows.integer(3);
      // Doubling avoids a division: 3 reduced lines of 5 give 6 > 5, true, while 2 of 4 give 4 >
      // 4, false.
      store["usualReducedTax"] = lines == 0 ? Json(nullptr) : Json(reduced * 2 > lines);
      stores.push_back(std::move(store));
    }

    Json items = Json::array();
    sqlite::Statement item_rows = connection.prepare(kItemsQuery);
    // SQLite reads a negative LIMIT as no limit, and 0 gives an empty list.
    item_rows.bind(1, item_limit < 0 ? std::int64_t{-1} : item_limit);
    while (item_rows.step()) {
      const auto category = item_rows.optional_text(1);
      items.push_back(Json{{"name", item_rows.text(0)},
                           {"category", category ? Json(*category) : Json(nullptr)},
                           {"reducedTax", item_rows.integer(3) != 0},
                           {"uses", item_rows.integer(2)}});
    }

    Json categories = Json::array();
    sqlite::Statement category_rows = connection.prepare(kCategoriesQuery);
    while (category_rows.step()) {
      categories.push_back(
          Json{{"name", category_rows.text(0)}, {"uses", category_rows.integer(1)}});
    }
    return Json{{"stores", std::move(stores)},
                {"items", std::move(items)},
                {"categories", std::move(categories)}};
  });
}

}  // namespace norimo
