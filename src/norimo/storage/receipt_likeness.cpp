#include "norimo/storage/receipt_likeness.h"

#include <cstdlib>
#include <string>

#include "norimo/storage/storage_internal.h"
#include "norimo/storage/text_folding.h"

namespace norimo {
namespace {

// Minutes since midnight of an "HH:MM" text; nothing for another text.
std::optional<int> minutes_of(const std::string& time) {
  if (time.size() != 5 || time[2] != ':') return std::nullopt;
  for (const std::size_t at : {0u, 1u, 3u, 4u}) {
    if (time[at] < '0' || time[at] > '9') return std::nullopt;
  }
  return ((time[0] - '0') * 10 + (time[1] - '0')) * 60 + (time[3] - '0') * 10 + (time[4] - '0');
}

bool times_close(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  if (!a || !b || a->empty() || b->empty() || *a == *b) return true;
  const auto first = minutes_of(*a);
  const auto second = minutes_of(*b);
  return first && second && std::abs(*first - *second) <= kSamePaperMinutes;
}

// 1280 -> "1,280円" (a minus sign kept).
std::string yen(std::int64_t amount) {
  std::string digits = std::to_string(amount);
  const std::size_t first = digits[0] == '-' ? 1 : 0;
  for (std::size_t at = digits.size(); at > first + 3; at -= 3) digits.insert(at - 3, ",");
  return digits + "円";
}

ReceiptFacts facts_from_row(const sqlite::Statement& row) {
  ReceiptFacts facts;
  facts.id = row.text(0);
  facts.date = row.text(1);
  facts.time = row.optional_text(2);
  facts.total = row.integer(3);
  facts.store_name = row.text(4);
  facts.registration_number = row.optional_text(5);
  return facts;
}

constexpr const char* kFactsColumns =
    "SELECT r.id, r.date, r.time, r.total, s.name, s.registration_number"
    " FROM receipts r JOIN stores s ON s.id = r.store_id";

}  // namespace

ReceiptFacts facts_of(const Receipt& receipt) {
  ReceiptFacts facts;
  facts.date = receipt.transaction.date.iso();
  facts.time = receipt.transaction.time;
  facts.total = receipt.total;
  facts.store_name = receipt.store.name;
  facts.registration_number = receipt.store.registration_number;
  return facts;
}

std::string likeness_key(std::string_view text) {
  return fold_for_search(text);
}

bool possibly_same_paper(const ReceiptFacts& a, const ReceiptFacts& b) {
  if (a.date != b.date || a.total != b.total) return false;
  if (!a.id.empty() && a.id == b.id) return false;
  const bool same_number = a.registration_number && b.registration_number &&
                           !a.registration_number->empty() &&
                           *a.registration_number == *b.registration_number;
  if (!same_number && likeness_key(a.store_name) != likeness_key(b.store_name)) return false;
  return times_close(a.time, b.time);
}

Json possible_duplicate_notice(const ReceiptFacts& other) {
  const std::string when = other.date + (other.time ? " " + *other.time : "");
  const std::string which =
      other.id.empty()
          ? "同じ呼び出しの index " + std::to_string(other.index.value_or(0)) + " のレシート"
          : "登録済みのレシート " + other.id;
  Json notice = object_with_room(3);
  notice["code"] = "possible_duplicate";
  notice["message"] = "同じレシートを二重に読み取った可能性があります: " + which + "（" + when +
                      " " + other.store_name + " " + yen(other.total) +
                      "）と日付・合計・店舗・時刻が一致またはほぼ一致します。"
                      "ユーザーに確認し、同じレシートならどちらかを削除し、"
                      "別の買い物なら確認済みにしてください。";
  if (other.id.empty()) {
    notice["index"] = other.index.value_or(0);
  } else {
    notice["receiptId"] = other.id;
  }
  return notice;
}

Json name_variant_notice(NameKind kind, const std::string& given, const std::string& stored) {
  const bool store = kind == NameKind::Store;
  Json notice = object_with_room(3);
  notice["code"] = store ? "store_name_variant" : "category_variant";
  notice["message"] = std::string(store ? "店舗名" : "カテゴリ") + "「" + given +
                      "」は登録済みの「" + stored +
                      "」と表記（全角・半角、大文字・小文字、空白）だけが異なります。"
                      "同じものなら登録済みの表記にそろえてください。";
  notice[store ? "storedName" : "storedCategory"] = stored;
  return notice;
}

std::vector<ReceiptFacts> receipts_like(const Storage& storage, const ReceiptFacts& facts) {
  return storage_detail::run_in_scope(storage, Access::Read, [&](sqlite::Connection& connection) {
    sqlite::Statement rows = connection.prepare(std::string(kFactsColumns) +
                                                " WHERE r.date = ? AND r.total = ? ORDER BY r.id");
    rows.bind(1, facts.date).bind(2, facts.total);
    std::vector<ReceiptFacts> like;
    while (rows.step()) {
      ReceiptFacts stored = facts_from_row(rows);
      if (possibly_same_paper(facts, stored)) like.push_back(std::move(stored));
    }
    return like;
  });
}

std::vector<std::string> stored_store_names(const Storage& storage) {
  return storage_detail::run_in_scope(storage, Access::Read, [&](sqlite::Connection& connection) {
    sqlite::Statement rows = connection.prepare("SELECT name FROM stores ORDER BY id");
    std::vector<std::string> names;
    while (rows.step()) names.push_back(rows.text(0));
    return names;
  });
}

std::map<std::string, std::vector<ReceiptFacts>> possible_duplicate_partners(
    sqlite::Connection& connection) {
  // Only receipts that share their date and total with another can be alike.
  sqlite::Statement rows = connection.prepare(
      std::string(kFactsColumns) +
      " WHERE (r.date, r.total) IN (SELECT date, total FROM receipts GROUP BY date, total"
      " HAVING COUNT(*) > 1) ORDER BY r.date, r.total, r.id");
  std::map<std::string, std::vector<ReceiptFacts>> partners;
  std::vector<ReceiptFacts> group;
  const auto settle = [&] {
    for (std::size_t i = 0; i < group.size(); ++i) {
      for (std::size_t j = 0; j < group.size(); ++j) {
        if (i != j && possibly_same_paper(group[i], group[j])) {
          partners[group[i].id].push_back(group[j]);
        }
      }
    }
    group.clear();
  };
  while (rows.step()) {
    ReceiptFacts facts = facts_from_row(rows);
    if (!group.empty() &&
        (group.front().date != facts.date || group.front().total != facts.total)) {
      settle();
    }
    group.push_back(std::move(facts));
  }
  settle();
  return partners;
}

}  // namespace norimo
