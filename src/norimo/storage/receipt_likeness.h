// Receipts that are probably one paper read twice, and names spelled differently for one thing.
//
// The duplicate key (storage.h) takes a receipt's texts as they are, so a second reading of the
// same paper that differs only in spacing, character width, letter case or a minute of its time
// is another receipt by that key. Such receipts are stored (the key's rules decide what is a
// duplicate); these rules only remark on them, as notices:
//
// likeness_key(text): the text folded by fold_for_search (NFKC, case folding, every white space
//   removed). Store names and categories that give the same key name the same thing.
// possibly_same_paper(a, b): two receipts of the same date and total whose store names give the
//   same likeness key (or whose stores share a non-empty registration number), and whose times
//   are equal, one or both missing, or at most kSamePaperMinutes apart. Different ids only.
// Notices, each {"code", "message", ...} with a Japanese message:
//   possible_duplicate_notice(other): "possible_duplicate" with "receiptId" (or "index", for an
//     unstored receipt of the same batch), naming the other's date, time, store and total.
//   name_variant_notice(code, kind, given, stored): "store_name_variant" with "storedName", or
//     "category_variant" with "storedCategory": the stored spelling of the same name.
//
// Queries (one read scope each; SQLite failures throw StorageError):
//   receipts_like(storage, facts): the stored receipts possibly the same paper as `facts`.
//   stored_store_names(storage): every store row's name.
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
#include <vector>

#include "norimo/model/models.h"
#include "norimo/platform/sqlite.h"
#include "norimo/storage/storage.h"

namespace norimo {

inline constexpr int kSamePaperMinutes = 2;

// What the likeness of two receipts is judged by.
struct ReceiptFacts {
  std::string id;                     // empty for a receipt not stored
  std::optional<std::int64_t> index;  // its position in a batch, for one not stored
  std::string date;
  std::optional<std::string> time;
  std::int64_t total = 0;
  std::string store_name;
  std::optional<std::string> registration_number;
};

ReceiptFacts facts_of(const Receipt& receipt);

std::string likeness_key(std::string_view text);

bool possibly_same_paper(const ReceiptFacts& a, const ReceiptFacts& b);

Json possible_duplicate_notice(const ReceiptFacts& other);

enum class NameKind { Store, Category };
Json name_variant_notice(NameKind kind, const std::string& given, const std::string& stored);

std::vector<ReceiptFacts> receipts_like(const Storage& storage, const ReceiptFacts& facts);

std::vector<std::string> stored_store_names(const Storage& storage);

std::map<std::string, std::vector<ReceiptFacts>> possible_duplicate_partners(
    sqlite::Connection& connection);

}  // namespace norimo
