/*
 * Searches the item lines of all receipts and answers one page of them, newest first, with
 * statistics over every match. The filter becomes SQL conditions, the item and store names being
 * tested by folding functions that exist on the connection only during the search. Each row
 * becomes a Hit in memory, and the statistics are taken from these before the hits are put in
 * order and the page is cut. Line amounts and sums that leave 64 bits end the search with an error
 * object. A second, smaller query gathers item names.
 */
#include "norimo/storage/item_search.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <string_view>
#include <unordered_map>

#include "norimo/model/errors.h"
#include "norimo/storage/storage_internal.h"
#include "norimo/storage/text_folding.h"

namespace norimo {
namespace {

// Exact intermediate results of two 64-bit values (a GCC and Clang extension).
__extension__ typedef __int128 Wide;

// An absent or empty criterion sets no condition. The category does not go through here, since its
// empty text has a meaning of its own.
bool applies(const std::optional<std::string>& criterion) {
  return criterion && !criterion->empty();
}

// A one-argument SQL function "contains the needle after folding" on one connection, for as
// long as the object lives. SQLite calls it once per row; the matcher folds each distinct text
// once.
class FoldedContainsFunction {
 public:
  // SQLite is given the address of matcher_ and hands it to call() for each row, so the object
  // must stay where it was built; with copying deleted it cannot be moved either.
  FoldedContainsFunction(sqlite::Connection& connection, const char* name, std::string_view needle)
      : connection_(connection), name_(name), matcher_(needle) {
    const int code = sqlite3_create_function_v2(
        connection.handle(), name, 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, &matcher_,
        &FoldedContainsFunction::call, nullptr, nullptr, nullptr);
    if (code != SQLITE_OK) {
      throw StorageError(code, std::string("cannot register ") + name + ": " +
                                   sqlite3_errmsg(connection.handle()));
    }
  }
  FoldedContainsFunction(const FoldedContainsFunction&) = delete;
  FoldedContainsFunction& operator=(const FoldedContainsFunction&) = delete;
  // Null callbacks remove the function again. The connection outlives this object and would
  // otherwise keep a pointer to a destroyed matcher.
  ~FoldedContainsFunction() {
    sqlite3_create_function_v2(connection_.handle(), name_, 1, SQLITE_UTF8, nullptr, nullptr,
                               nullptr, nullptr, nullptr);
  }

 private:
  static void call(sqlite3_context* context, int, sqlite3_value** arguments) {
    // SQL NULL gives a null pointer and counts as no match. The text is asked for before its byte
    // count because the conversion to UTF-8 can change the length.
    const auto* text = sqlite3_value_text(arguments[0]);
    if (text == nullptr) {
      sqlite3_result_int(context, 0);
      return;
    }
    const std::string_view value(reinterpret_cast<const char*>(text),
                                 static_cast<std::size_t>(sqlite3_value_bytes(arguments[0])));
    // An exception must not pass through SQLite's C frames, so it becomes an SQL error, which the
    // running step() reports as a StorageError.
    try {
      auto* matcher = static_cast<FoldedMatcher*>(sqlite3_user_data(context));
      sqlite3_result_int(context, matcher->contains(value) ? 1 : 0);
    } catch (const std::exception& failure) {
      sqlite3_result_error(context, failure.what(), -1);
    }
  }

  sqlite::Connection& connection_;
  const char* name_;
  FoldedMatcher matcher_;
};

// One matching item line. The price and amount are as printed, while the two values with tax feed
// the price statistics. The store is an index, so its name is held once however many lines it has.
struct Hit {
  std::string receipt_id;
  std::string date;
  std::optional<std::string> time;
  std::size_t store;  // index into the store names
  std::string name;
  std::int64_t price;
  std::int64_t quantity;
  std::int64_t amount;
  bool reduced_tax;
  std::optional<std::string> category;
  std::int64_t position;
  std::int64_t item_id;
  bool outside_tax;              // its receipt is 外税: the price is printed without tax
  std::int64_t unit_with_tax;    // the unit price with tax, by which prices are compared
  std::int64_t amount_with_tax;  // unit_with_tax x quantity

  // A receipt without a time counts as midnight, which puts it behind the later receipts of its
  // day.
  std::string_view sort_time() const { return time ? std::string_view(*time) : "00:00"; }
};

// Newest first; texts compare bytes as unsigned, as SQLite compares them.
bool newer(const Hit& a, const Hit& b) {
  if (a.date != b.date) return a.date > b.date;
  if (a.sort_time() != b.sort_time()) return a.sort_time() > b.sort_time();
  // The remaining keys settle lines of the same moment, in ascending order. partial_sort keeps no
  // order among equals, so without them a line could change pages between two searches.
  if (a.receipt_id != b.receipt_id) return a.receipt_id < b.receipt_id;
  if (a.position != b.position) return a.position < b.position;
  return a.item_id < b.item_id;
}

// floor(amount / quantity + 1/2) for quantity != 0, exactly.
std::int64_t rounded_average(std::int64_t amount, std::int64_t quantity) {
  if (quantity == 0) return 0;
  // The half is brought into whole numbers by doubling both sides: 250 over 4 gives 504 / 8 = 63,
  // for an average of 62.5.
  Wide numerator = static_cast<Wide>(amount) * 2 + quantity;
  Wide denominator = static_cast<Wide>(quantity) * 2;
  if (denominator < 0) {
    numerator = -numerator;
    denominator = -denominator;
  }
  Wide quotient = numerator / denominator;
  // Integer division cuts towards zero, so a negative quotient with a remainder is lowered by one:
  // -11 over 4 gives -18 / 8, cut to -2 and lowered to -3.
  if (numerator % denominator != 0 && numerator < 0) --quotient;  // floor, not truncation
  return static_cast<std::int64_t>(quotient);
}

// Amount with tax and quantity of the priced lines under one store name. The quantity can be zero
// or negative when lines carry negative quantities.
struct StoreSum {
  std::int64_t amount = 0;
  std::int64_t quantity = 0;
};

// a.amount / a.quantity < b.amount / b.quantity, for positive quantities; exact, since products
// of two 64-bit values fit in 128 bits.
bool cheaper(const StoreSum& a, const StoreSum& b) {
  // Comparing 300 for 2 with 400 for 3 means 900 < 800, so the first is not cheaper. A negative
  // quantity would turn the comparison round, so the caller makes quantities positive first.
  return static_cast<Wide>(a.amount) * b.quantity < static_cast<Wide>(b.amount) * a.quantity;
}

// The unit price with tax: a 内税 price as printed; a 外税 price x (100 + rate) / 100 rounded
// half up (towards +infinity), the rate 8 for reduced-tax lines, else 10.
std::int64_t unit_price_with_tax(std::int64_t price, bool outside_tax, bool reduced_tax) {
  if (!outside_tax) return price;
  // The factor 2 and the added 100 express the half over a divisor of 200. A price of 99 at the
  // reduced rate gives 99 x 108 x 2 + 100 = 21484, which becomes 107 for 106.92.
  const Wide numerator = static_cast<Wide>(price) * (reduced_tax ? 108 : 110) * 2 + 100;
  Wide quotient = numerator / 200;
  if (numerator % 200 != 0 && numerator < 0) --quotient;
  return static_cast<std::int64_t>(quotient);
}

// Returned as the answer, not thrown, so the read scope ends normally.
Json out_of_range(const std::string& what) {
  return error_envelope("amount_out_of_range",
                        what + " が 64 ビット整数の範囲を超えるため計算できません");
}

// What the price statistics were taken from, for whoever reads them.
std::string price_basis(std::int64_t priced, std::int64_t left_out) {
  std::string text =
      "minPrice・maxPrice・avgPrice・lastPrice・cheapestStore は税込単価が 1 円以上の " +
      std::to_string(priced) + " 行から求めました";
  if (left_out > 0) {
    text += "（値引きなど単価 0 円以下の " + std::to_string(left_out) + " 行は除きました）";
  }
  return text + "。count・quantity・amount は該当した全行です。";
}

Json hit_object(const Hit& hit, const std::vector<std::string>& store_names) {
  Json item = object_with_room(12);
  item["receiptId"] = hit.receipt_id;
  item["date"] = hit.date;
  item["time"] = hit.time ? Json(*hit.time) : Json(nullptr);
  item["store"] = store_names[hit.store];
  item["name"] = hit.name;
  item["price"] = hit.price;
  item["quantity"] = hit.quantity;
  item["amount"] = hit.amount;
  item["reducedTax"] = hit.reduced_tax;
  item["category"] = hit.category ? Json(*hit.category) : Json(nullptr);
  item["taxStyle"] = hit.outside_tax ? "外税" : "内税";
  item["unitPriceWithTax"] = hit.unit_with_tax;
  return item;
}

}  // namespace

Json search_items(const Storage& storage, const ItemFilter& filter, std::int64_t limit,
                  std::int64_t offset) {
  return storage_detail::run_in_scope(storage, Access::Read, [&](sqlite::Connection& connection) {
    // Declared before the statement that calls them, so that on every way out the statement is
    // finalized before the functions are removed. The optionals build them in place, which keeps
    // the matcher's address fixed.
    std::optional<FoldedContainsFunction> name_matches;
    std::optional<FoldedContainsFunction> store_matches;
    std::string conditions;
    std::vector<std::string> values;
    // A condition with a placeholder is added together with its value, so the values stand in
    // placeholder order. The folded needles need no placeholder, as each function carries its own.
    const auto add = [&](const std::string& condition) {
      conditions += conditions.empty() ? " WHERE " : " AND ";
      conditions += condition;
    };
    if (applies(filter.name)) {
      name_matches.emplace(connection, "norimo_item_name_matches", *filter.name);
      add("norimo_item_name_matches(i.name)");
    }
    if (applies(filter.store)) {
      store_matches.emplace(connection, "norimo_store_name_matches", *filter.store);
      add("norimo_store_name_matches(s.name)");
    }
    // An absent category sets no condition, while an empty one asks for the lines without a
    // category.
    if (filter.category) {
      if (filter.category->empty()) {
        add("(i.category IS NULL OR i.category = '')");
      } else {
        add("i.category = ?");
        values.push_back(*filter.category);
      }
    }
    if (applies(filter.date_from)) {
      add("r.date >= ?");
      values.push_back(*filter.date_from);
    }
    if (applies(filter.date_to)) {
      add("r.date <= ?");
      values.push_back(*filter.date_to);
    }
    sqlite::Statement rows = connection.prepare(
        "SELECT i.receipt_id, r.date, r.time, r.store_id, s.name, i.name, i.price, i.quantity, "
        "i.reduced_tax, i.category, i.position, i.id, r.tax_style "
        "FROM items i JOIN receipts r ON r.id = i.receipt_id JOIN stores s ON s.id = r.store_id" +
        conditions);
    for (std::size_t i = 0; i < values.size(); ++i) {
      rows.bind(static_cast<int>(i + 1), values[i]);
    }

    std::vector<std::string> store_names;
    std::unordered_map<std::int64_t, std::size_t> store_of;
    std::vector<Hit> hits;
    while (rows.step()) {
      Hit hit;
      hit.receipt_id = rows.text(0);
      hit.date = rows.text(1);
      hit.time = rows.optional_text(2);
      const std::int64_t store_id = rows.integer(3);
      auto known = store_of.find(store_id);
      // The name is copied only when a store id first turns up; later lines of that store reuse
      // its index.
      if (known == store_of.end()) {
        known = store_of.emplace(store_id, store_names.size()).first;
        store_names.push_back(rows.text(4));
      }
      hit.store = known->second;
      hit.name = rows.text(5);
      hit.price = rows.integer(6);
      hit.quantity = rows.integer(7);
      hit.reduced_tax = rows.integer(8) != 0;
      hit.category = rows.optional_text(9);
      hit.position = rows.integer(10);
      hit.item_id = rows.integer(11);
      // The view is compared at once because the next step() ends its validity. Any other style is
      // treated as a price with tax included.
      hit.outside_tax = rows.text_view(12) == "外税";
      hit.unit_with_tax = unit_price_with_tax(hit.price, hit.outside_tax, hit.reduced_tax);
      // The builtins store the product and return true on overflow. A single such line ends the
      // whole search, even if it would not be on the requested page.
      if (__builtin_mul_overflow(hit.price, hit.quantity, &hit.amount) ||
          __builtin_mul_overflow(hit.unit_with_tax, hit.quantity, &hit.amount_with_tax)) {
        return out_of_range("品目「" + hit.name + "」（レシート " + hit.receipt_id +
                            "）の金額（単価 × 数量）");
      }
      hits.push_back(std::move(hit));
    }

    // Statistics over every hit; those over prices over the lines with a positive unit price,
    // so that a discount line (値引 -30) or a refund is not taken for the lowest price paid.
    std::int64_t quantity = 0;
    std::int64_t amount = 0;
    std::int64_t priced_quantity = 0;
    std::int64_t priced_amount_with_tax = 0;
    std::int64_t priced_count = 0;
    std::int64_t min_price = 0;
    std::int64_t max_price = 0;
    // Points into hits, which no longer grows at this stage.
    const Hit* last_priced = nullptr;
    std::map<std::string_view, std::size_t> name_index;
    std::vector<std::size_t> store_of_name(store_names.size());
    for (std::size_t i = 0; i < store_names.size(); ++i) {
      // For a name already present, emplace answers the existing entry, so the names A, B, A get
      // the indexes 0, 1, 0. The keys are views into store_names, which must not change while they
      // are in use.
      store_of_name[i] = name_index.emplace(store_names[i], name_index.size()).first->second;
    }
    std::vector<StoreSum> per_store(name_index.size());
    for (const Hit& hit : hits) {
      if (__builtin_add_overflow(quantity, hit.quantity, &quantity)) {
        return out_of_range("該当する品目の数量の合計");
      }
      if (__builtin_add_overflow(amount, hit.amount, &amount)) {
        return out_of_range("該当する品目の金額の合計");
      }
      // Prices are compared with tax, so that a 外税 shop's printed price is not taken for a
      // cheaper one than a 内税 shop's.
      const std::int64_t unit = hit.unit_with_tax;
      if (unit <= 0) continue;
      // Checked apart from the total above: lines left out here may have negative quantities, so
      // the total can fit where this sum does not.
      if (__builtin_add_overflow(priced_quantity, hit.quantity, &priced_quantity)) {
        return out_of_range("該当する品目の数量の合計");
      }
      if (__builtin_add_overflow(priced_amount_with_tax, hit.amount_with_tax,
                                 &priced_amount_with_tax)) {
        return out_of_range("該当する品目の金額の合計");
      }
      // The first priced line sets both bounds, since the initial 0 would stay the minimum.
      // Without priced lines both remain 0.
      min_price = priced_count == 0 ? unit : std::min(min_price, unit);
      max_price = priced_count == 0 ? unit : std::max(max_price, unit);
      ++priced_count;
      if (last_priced == nullptr || newer(hit, *last_priced)) last_priced = &hit;
      // Stores of the same name are one store to the reader.
      StoreSum& sum = per_store[store_of_name[hit.store]];
      if (__builtin_add_overflow(sum.amount, hit.amount_with_tax, &sum.amount) ||
          __builtin_add_overflow(sum.quantity, hit.quantity, &sum.quantity)) {
        return out_of_range("店舗「" + store_names[hit.store] + "」の品目の合計");
      }
    }
    std::map<std::string_view, StoreSum> by_name;
    for (const auto& [name, at] : name_index) by_name[name] = per_store[at];
    std::optional<std::string_view> cheapest;
    StoreSum cheapest_sum;
    for (auto [name, sum] : by_name) {  // in name order: the first of equal averages stays
      if (sum.quantity == 0) continue;
      // Turning both signs keeps the average: -200 for -2 becomes 200 for 2, still 100 each.
      if (sum.quantity < 0) {
        sum.amount = -sum.amount;
        sum.quantity = -sum.quantity;
      }
      if (!cheapest || cheaper(sum, cheapest_sum)) {
        cheapest = name;
        cheapest_sum = sum;
      }
    }

    // Read before the hits are reordered below.
    Json last_price = nullptr;
    if (last_priced != nullptr) {
      last_price = {{"price", last_priced->unit_with_tax},
                    {"date", last_priced->date},
                    {"store", store_names[last_priced->store]}};
    }

    // Only the hits up to the page's end need their order.
    const auto skipped = static_cast<std::size_t>(std::max<std::int64_t>(offset, 0));
    std::size_t end = hits.size();
    // The limit is compared with what remains after the offset, so no sum of the two can overflow.
    // Of 10 hits, offset 4 and limit 3 give 3 < 6 and end at 7. Offset 8 leaves 2, so the end
    // stays 10; offset 12 leaves none and the page is empty. A negative limit takes all that
    // remain.
    if (limit >= 0 && static_cast<std::uint64_t>(limit) < hits.size() - std::min(skipped, end)) {
      end = skipped + static_cast<std::size_t>(limit);
    }
    std::partial_sort(hits.begin(), hits.begin() + static_cast<std::ptrdiff_t>(end), hits.end(),
                      newer);

    const auto count = static_cast<std::int64_t>(hits.size());
    Json stats = object_with_room(10);
    stats["count"] = count;
    stats["quantity"] = quantity;
    stats["amount"] = amount;
    stats["minPrice"] = min_price;
    stats["maxPrice"] = max_price;
    stats["avgPrice"] = rounded_average(priced_amount_with_tax, priced_quantity);
    stats["lastPrice"] = std::move(last_price);
    stats["cheapestStore"] = cheapest ? Json(std::string(*cheapest)) : Json(nullptr);
    stats["pricedCount"] = priced_count;
    stats["priceBasis"] = price_basis(priced_count, count - priced_count);

    Json page = Json::array();
    for (std::size_t i = skipped; i < end; ++i) page.push_back(hit_object(hits[i], store_names));
    Json answer = object_with_room(5);
    answer["items"] = std::move(page);
    answer["totalCount"] = static_cast<std::int64_t>(hits.size());
    answer["limit"] = limit;
    answer["offset"] = offset;
    answer["stats"] = std::move(stats);
    return answer;
  });
}

std::vector<std::string> item_names(const Storage& storage) {
  return storage_detail::run_in_scope(storage, Access::Read, [&](sqlite::Connection& connection) {
    // Each item line gives a row, so a name used several times reaches texts_by_use as often.
    sqlite::Statement names = connection.prepare("SELECT name FROM items");
    return storage_detail::texts_by_use(names);
  });
}

}  // namespace norimo
