// Receipts that are probably one paper read twice, names spelled differently for one thing, and
// the other findings a registration remarks on.
//
// The duplicate key (storage.h) takes a receipt's texts as they are, so a second reading of the
// same paper that differs only in spacing, character width, letter case or a minute of its time
// is another receipt by that key. Such receipts are stored (the key's rules decide what is a
// duplicate); these rules only remark on them, as notices:
//
// likeness_key(text): the text folded by fold_for_search (NFKC, case folding, every white space
//   removed). Store names and categories that give the same key name the same thing; a
//   text whose key is empty (nothing but spaces) names nothing. closest_listed(category): the
//   listed category meant by one outside the list.
// paper_likeness(a, b): two receipts of the same date and total whose store names give the same
//   likeness key (or whose stores share a non-empty registration number) are NearInTime when
//   their times are equal, one or both missing, or at most kSamePaperMinutes apart, and otherwise
//   SameItems when both have the same items (names by likeness key, prices and quantities, in any
//   order; at least one item): a paper typed twice with a slip in its time. Receipts of one exact
//   content (store name, date, time, total) stored as different purchases (register.h) were told
//   apart on purpose and are Unlike, and so is a receipt and itself. possibly_same_paper: not
//   Unlike.
//
// Notices, each {"code", "message", ...} with a Japanese message. The first three keep the
// members they always had; every later one is {"code", "message", "field", "params"}, `field`
// being the receipt member it concerns ("store.name", "items.2.quantity") or null for the whole
// receipt, and `params` the values its message is made from:
//   possible_duplicate_notice(other, likeness): "possible_duplicate" with "receiptId" (or
//     "index", for an unstored receipt of the same batch), naming the other's date, time, store
//     and total; the sentence says whether the time nearly matches or only the items do.
//   name_variant_notice(kind, given, stored): "store_name_variant" with "storedName", or
//     "category_variant" with "storedCategory": the stored spelling of the same name.
//   blank_store_name_notice(): "blank_store_name", field store.name: the name is empty or only
//     spaces.
//   unlisted_category_notice(index, category, closest): "unlisted_category", field
//     items.<index>.category, params {category, closestCategory (or null)}.
//   zero_quantity_notice(index, name): "zero_quantity", field items.<index>.quantity, params
//     {index, name}: the line counts for nothing in any sum.
//   separate_purchase_notice(first_id, purchase): "separate_purchase", params {receiptId,
//     purchase}: stored as purchase `purchase` of the content `first_id` was stored with.
//   restored_from_trash_notice(id, new_version): "restored_from_trash", params {receiptId,
//     newVersion}: a receipt registered again came back from the trash, its photo and history
//     with it; newVersion when the new reading differed and became its next version.
//
// Queries (one read scope each; SQLite failures throw StorageError):
//   receipts_like(storage, facts): the stored receipts possibly the same paper as `facts`.
//   stored_store_names(storage): every store row's name, then every name merged into a store
//     (the store master's aliases).
//   possible_duplicate_partners(connection): for every stored receipt possibly the same paper
//     as another, those others, in id order (for the review list; on an open connection).
//
// Pure apart from the queries; any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "norimo/model/models.h"
#include "norimo/platform/sqlite.h"
#include "norimo/storage/storage.h"

namespace norimo {

inline constexpr int kSamePaperMinutes = 2;

// One item as likeness compares it: the name's likeness key, the price, the quantity.
using LikenessItem = std::tuple<std::string, std::int64_t, std::int64_t>;

// What the likeness of two receipts is judged by.
struct ReceiptFacts {
  std::string id;                     // empty for a receipt not stored
  std::optional<std::int64_t> index;  // its position in a batch, for one not stored
  std::string date;
  std::optional<std::string> time;
  std::int64_t total = 0;
  std::string store_name;
  std::optional<std::string> registration_number;
  std::vector<LikenessItem> items;  // sorted
  std::int64_t purchase = 1;        // the purchase of its content it is (stored) or is to be
};

// The facts of a receipt to be stored as purchase `purchase` of its content.
ReceiptFacts facts_of(const Receipt& receipt, std::int64_t purchase = 1);

std::string likeness_key(std::string_view text);

// The listed category (model/categories.h) `category` most probably means: a listed one that
// gives the same likeness key first, else closest_listed_category of its key.
std::optional<std::string> closest_listed(std::string_view category);

enum class PaperLikeness { Unlike, NearInTime, SameItems };
PaperLikeness paper_likeness(const ReceiptFacts& a, const ReceiptFacts& b);
bool possibly_same_paper(const ReceiptFacts& a, const ReceiptFacts& b);

// A receipt possibly the same paper as another, and how.
struct LikeReceipt {
  ReceiptFacts facts;
  PaperLikeness likeness = PaperLikeness::NearInTime;
};

Json possible_duplicate_notice(const ReceiptFacts& other,
                               PaperLikeness likeness = PaperLikeness::NearInTime);

enum class NameKind { Store, Category };
Json name_variant_notice(NameKind kind, const std::string& given, const std::string& stored);

Json blank_store_name_notice();
Json unlisted_category_notice(std::size_t index, const std::string& category,
                              const std::optional<std::string>& closest);
Json zero_quantity_notice(std::size_t index, const std::string& name);
Json separate_purchase_notice(const std::string& first_id, std::int64_t purchase);
Json restored_from_trash_notice(const std::string& id, bool new_version);

std::vector<LikeReceipt> receipts_like(const Storage& storage, const ReceiptFacts& facts);

std::vector<std::string> stored_store_names(const Storage& storage);

std::map<std::string, std::vector<LikeReceipt>> possible_duplicate_partners(
    sqlite::Connection& connection);

}  // namespace norimo
