/*
 * Reduces receipts to ReceiptFacts, compares them pair by pair, and words the findings as JSON
 * notices. Facts come either from a Receipt in memory or from database rows, whose items are read
 * by a second query and attached through a map of pointers. The SQL narrows candidates by exact
 * date and total only; paper_likeness then decides, because the folding of names happens in C++.
 * Item lists must be sorted on both sides before that comparison, which both ways of building
 * facts see to.
 */
#include "norimo/storage/receipt_likeness.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <unordered_map>

#include "norimo/model/categories.h"
#include "norimo/storage/storage_internal.h"
#include "norimo/storage/text_folding.h"

namespace norimo {
namespace {

// Minutes since midnight of an "HH:MM" text; nothing for another text.
std::optional<int> minutes_of(const std::string& time) {
  // The length is tested first so that the fixed positions read below exist. "07:45" gives 7 * 60
  // + 45 = 465.
  if (time.size() != 5 || time[2] != ':') return std::nullopt;
  for (const std::size_t at : {0u, 1u, 3u, 4u}) {
    if (time[at] < '0' || time[at] > '9') return std::nullopt;
  }
  return ((time[0] - '0') * 10 + (time[1] - '0')) * 60 + (time[3] - '0') * 10 + (time[4] - '0');
}

// A missing or empty time cannot speak against a match, so it counts as close. Equal texts are
// close even when they are not "HH:MM"; differing texts must both parse. 07:45 and 07:47 are
// close, 07:45 and 07:48 are not. Nothing wraps at midnight: the caller has already required equal
// dates, so 00:00 and 23:59 are almost a day apart.
bool times_close(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  if (!a || !b || a->empty() || b->empty() || *a == *b) return true;
  const auto first = minutes_of(*a);
  const auto second = minutes_of(*b);
  return first && second && std::abs(*first - *second) <= kSamePaperMinutes;
}

// 1280 -> "1,280円" (a minus sign kept).
std::string yen(std::int64_t amount) {
  // Commas go in from the right, so positions still to be visited do not shift: "1234567" becomes
  // "1234,567", then "1,234,567". Starting after the sign keeps "-128" from becoming "-,128".
  std::string digits = std::to_string(amount);
  const std::size_t first = digits[0] == '-' ? 1 : 0;
  for (std::size_t at = digits.size(); at > first + 3; at -= 3) digits.insert(at - 3, ",");
  return digits + "円";
}

// Reads by position, so the order here must follow the select list of kFactsColumns. The items
// stay empty until read_item_facts fills them.
ReceiptFacts facts_from_row(const sqlite::Statement& row) {
  ReceiptFacts facts;
  facts.id = row.text(0);
  facts.date = row.text(1);
  facts.time = row.optional_text(2);
  facts.total = row.integer(3);
  facts.store_name = row.text(4);
  facts.registration_number = row.optional_text(5);
  facts.purchase = row.integer(6);
  return facts;
}

// Ends without a WHERE so that each query can append its own condition and order, using the alias
// r. A receipt with no row in receipt_purchases counts as purchase 1, the same default
// ReceiptFacts has.
constexpr const char* kFactsColumns =
    "SELECT r.id, r.date, r.time, r.total, s.name, s.registration_number,"
    " COALESCE(p.purchase, 1) FROM receipts r JOIN stores s ON s.id = r.store_id"
    " LEFT JOIN receipt_purchases p ON p.receipt_id = r.id";

// Reads the items of the receipts in `by_id` from the rows of `items` (receipt_id, name, price,
// quantity), each receipt's sorted as facts compare them.
void read_item_facts(sqlite::Statement& items,
                     std::unordered_map<std::string, ReceiptFacts*>& by_id) {
  while (items.step()) {
    const auto found = by_id.find(items.text(0));
    // An item whose receipt was not collected as a candidate is passed over.
    if (found == by_id.end()) continue;
    found->second->items.emplace_back(likeness_key(items.text_view(1)), items.integer(2),
                                      items.integer(3));
  }
  // Sorting waits until all rows are in, since they arrive in no promised order. Repeated lines
  // are kept, so two equal items do not match one.
  for (auto& [id, facts] : by_id) std::sort(facts->items.begin(), facts->items.end());
}

// Both stored as purchases of one exact content, told apart by the person or the assistant.
bool told_apart(const ReceiptFacts& a, const ReceiptFacts& b) {
  // Names are compared here as written, not folded: different purchase numbers tell receipts apart
  // only within one exact content. Date and total are not looked at because paper_likeness has
  // already found them equal. A missing time equals an empty one.
  return a.purchase != b.purchase && a.store_name == b.store_name &&
         a.time.value_or("") == b.time.value_or("");
}

Json finding(std::string_view code, std::string message, Json field, Json params) {
  Json notice = object_with_room(4);
  notice["code"] = code;
  notice["message"] = std::move(message);
  notice["field"] = std::move(field);
  notice["params"] = std::move(params);
  return notice;
}

}  // namespace

// Leaves id and index unset; a caller that needs either must set it afterwards.
ReceiptFacts facts_of(const Receipt& receipt, std::int64_t purchase) {
  ReceiptFacts facts;
  facts.date = receipt.transaction.date.iso();
  facts.time = receipt.transaction.time;
  facts.total = receipt.total;
  facts.store_name = receipt.store.name;
  facts.registration_number = receipt.store.registration_number;
  for (const Item& item : receipt.items) {
    facts.items.emplace_back(likeness_key(item.name), item.price, item.quantity);
  }
  // Vectors compare element by element, so without this the same items in another order would look
  // different.
  std::sort(facts.items.begin(), facts.items.end());
  facts.purchase = purchase;
  return facts;
}

std::string likeness_key(std::string_view text) {
  return fold_for_search(text);
}

PaperLikeness paper_likeness(const ReceiptFacts& a, const ReceiptFacts& b) {
  if (a.date != b.date || a.total != b.total) return PaperLikeness::Unlike;
  // The empty test matters: two receipts not yet stored both have an empty id and must still be
  // compared with each other.
  if (!a.id.empty() && a.id == b.id) return PaperLikeness::Unlike;
  // Two missing or empty numbers prove nothing, so the names decide then. A shared number is
  // enough even when the names differ entirely.
  const bool same_number = a.registration_number && b.registration_number &&
                           !a.registration_number->empty() &&
                           *a.registration_number == *b.registration_number;
  if (!same_number && likeness_key(a.store_name) != likeness_key(b.store_name)) {
    return PaperLikeness::Unlike;
  }
  if (told_apart(a, b)) return PaperLikeness::Unlike;
  // Time is tried before items, so a pair that agrees in both is NearInTime. 07:45 against 07:54
  // is nine minutes apart and goes on to the item test.
  if (times_close(a.time, b.time)) return PaperLikeness::NearInTime;
  // A time typed with a slip (07:45 for 07:54) leaves everything else of the paper as it was.
  if (!a.items.empty() && a.items == b.items) return PaperLikeness::SameItems;
  return PaperLikeness::Unlike;
}

std::optional<std::string> closest_listed(std::string_view category) {
  // A spelling that differs only in what folding removes returns the list's own spelling; the
  // looser search is asked only after that, and gets the folded key rather than the raw text.
  const std::string key = likeness_key(category);
  for (const std::string_view listed : LISTED_CATEGORIES) {
    if (likeness_key(listed) == key) return std::string(listed);
  }
  return closest_listed_category(key);
}

bool possibly_same_paper(const ReceiptFacts& a, const ReceiptFacts& b) {
  return paper_likeness(a, b) != PaperLikeness::Unlike;
}

Json possible_duplicate_notice(const ReceiptFacts& other, PaperLikeness likeness) {
  // Without a time, only the date is shown.
  const std::string when = other.date + (other.time ? " " + *other.time : "");
  const std::string which =
      other.id.empty()
          ? "同じ呼び出しの index " + std::to_string(other.index.value_or(0)) + " のレシート"
          : "登録済みのレシート " + other.id;
  const char* const alike = likeness == PaperLikeness::SameItems
                                ? "）と日付・合計・店舗・品目が一致します（時刻だけが違います）。"
                                : "）と日付・合計・店舗・時刻が一致またはほぼ一致します。";
  Json notice = object_with_room(3);
  notice["code"] = "possible_duplicate";
  notice["message"] = "同じレシートを二重に読み取った可能性があります: " + which + "（" + when +
                      " " + other.store_name + " " + yen(other.total) + alike +
                      "ユーザーに確認し、同じレシートならどちらかを削除し、"
                      "別の買い物なら確認済みにしてください。";
  // The empty id marks a receipt of the same batch, so exactly one of "index" and "receiptId" is
  // present, in step with the wording chosen above.
  if (other.id.empty()) {
    notice["index"] = other.index.value_or(0);
  } else {
    notice["receiptId"] = other.id;
  }
  return notice;
}

Json name_variant_notice(NameKind kind, const std::string& given, const std::string& stored) {
  // This one flag picks the code, the label in the message and the member name, which must stay in
  // step.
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

Json blank_store_name_notice() {
  return finding("blank_store_name",
                 "店舗名が空です。レシートに印字された店名を入れてください"
                 "（店名が入るまで要確認に表示されます）。",
                 "store.name", Json::object());
}

Json unlisted_category_notice(std::size_t index, const std::string& category,
                              const std::optional<std::string>& closest) {
  std::string message = "カテゴリ「" + category + "」は決まったカテゴリの一覧にありません。";
  if (closest) {
    message += "一覧では「" + *closest +
               "」が近いようです。集計や予算で一つにまとまるよう、一覧のカテゴリを使ってください。";
  } else {
    message += "集計や予算で一つにまとまるよう、一覧から近いカテゴリを選んでください。";
  }
  Json params = object_with_room(2);
  params["category"] = category;
  // The member is present even without a suggestion, as null, so a reader finds the same params
  // either way.
  params["closestCategory"] = closest ? Json(*closest) : Json(nullptr);
  return finding("unlisted_category", std::move(message),
                 "items." + std::to_string(index) + ".category", std::move(params));
}

Json zero_quantity_notice(std::size_t index, const std::string& name) {
  Json params = object_with_room(2);
  params["index"] = index;
  params["name"] = name;
  return finding("zero_quantity",
                 std::to_string(index + 1) + " 行目の品目「" + name +
                     "」の数量が 0 です。この行はどの合計にも入りません。数量を確かめてください。",
                 "items." + std::to_string(index) + ".quantity", std::move(params));
}

Json separate_purchase_notice(const std::string& first_id, std::int64_t purchase) {
  Json params = object_with_room(2);
  params["receiptId"] = first_id;
  params["purchase"] = purchase;
  return finding("separate_purchase",
                 "店舗・日付・時刻・合計が同じレシート " + first_id +
                     " とは別の買い物として登録しました（同じ内容の " + std::to_string(purchase) +
                     " 件目）。",
                 nullptr, std::move(params));
}

Json restored_from_trash_notice(const std::string& id, bool new_version) {
  Json params = object_with_room(2);
  params["receiptId"] = id;
  params["newVersion"] = new_version;
  std::string message =
      "ごみ箱にあったレシート " + id + " を元に戻しました。写真と変更履歴もそのまま戻っています。";
  if (new_version) message += "今回の読み取りで違っていた点は、新しい版として記録しました。";
  return finding("restored_from_trash", std::move(message), nullptr, std::move(params));
}

std::vector<LikeReceipt> receipts_like(const Storage& storage, const ReceiptFacts& facts) {
  return storage_detail::run_in_scope(storage, Access::Read, [&](sqlite::Connection& connection) {
    sqlite::Statement rows = connection.prepare(std::string(kFactsColumns) +
                                                " WHERE r.date = ? AND r.total = ? ORDER BY r.id");
    rows.bind(1, facts.date).bind(2, facts.total);
    std::vector<ReceiptFacts> candidates;
    while (rows.step()) candidates.push_back(facts_from_row(rows));
    // SameItems needs items on both sides, so when `facts` has none the second query could not
    // change any result.
    if (!facts.items.empty()) {
      std::unordered_map<std::string, ReceiptFacts*> by_id;
      // These pointers stay valid because `candidates` is complete and no longer grows.
      for (ReceiptFacts& candidate : candidates) by_id.emplace(candidate.id, &candidate);
      sqlite::Statement items = connection.prepare(
          "SELECT i.receipt_id, i.name, i.price, i.quantity FROM items i"
          " JOIN receipts r ON r.id = i.receipt_id WHERE r.date = ? AND r.total = ?");
      items.bind(1, facts.date).bind(2, facts.total);
      read_item_facts(items, by_id);
    }
    std::vector<LikeReceipt> like;
    for (ReceiptFacts& candidate : candidates) {
      // Judged before the candidate is moved from. If `facts` carries the id of a stored receipt,
      // that receipt itself drops out here.
      const PaperLikeness likeness = paper_likeness(facts, candidate);
      if (likeness != PaperLikeness::Unlike) like.push_back({std::move(candidate), likeness});
    }
    return like;
  });
}

std::vector<std::string> stored_store_names(const Storage& storage) {
  return storage_detail::run_in_scope(storage, Access::Read, [&](sqlite::Connection& connection) {
    sqlite::Statement rows = connection.prepare("SELECT name FROM stores ORDER BY id");
    std::vector<std::string> names;
    while (rows.step()) names.push_back(rows.text(0));
    // A name merged into a store is a spelling the book knows, and receipts under it are filed
    // with that store.
    sqlite::Statement aliases = connection.prepare("SELECT name FROM store_aliases ORDER BY id");
    while (aliases.step()) names.push_back(aliases.text(0));
    return names;
  });
}

std::map<std::string, std::vector<LikeReceipt>> possible_duplicate_partners(
    sqlite::Connection& connection) {
  // Only receipts that share their date and total with another can be alike.
  constexpr const char* kShared =
      " WHERE (r.date, r.total) IN (SELECT date, total FROM receipts GROUP BY date, total"
      " HAVING COUNT(*) > 1)";
  // Ordering by date and total puts each group in one unbroken run, which the loop below relies
  // on; the id after them gives the partners their order.
  sqlite::Statement rows =
      connection.prepare(std::string(kFactsColumns) + kShared + " ORDER BY r.date, r.total, r.id");
  std::vector<ReceiptFacts> shared;
  while (rows.step()) shared.push_back(facts_from_row(rows));
  {
    std::unordered_map<std::string, ReceiptFacts*> by_id;
    for (ReceiptFacts& facts : shared) by_id.emplace(facts.id, &facts);
    // Reuses the same condition inside a subquery that again names receipts r, so both queries
    // select the same receipts.
    sqlite::Statement items = connection.prepare(
        std::string("SELECT i.receipt_id, i.name, i.price, i.quantity FROM items i"
                    " WHERE i.receipt_id IN (SELECT r.id FROM receipts r") +
        kShared + ")");
    read_item_facts(items, by_id);
  }

  std::map<std::string, std::vector<LikeReceipt>> partners;
  for (std::size_t first = 0; first < shared.size();) {
    std::size_t end = first;
    // The first receipt always matches itself, so `end` moves at least one step and the outer loop
    // finishes.
    while (end < shared.size() && shared[end].date == shared[first].date &&
           shared[end].total == shared[first].total) {
      ++end;
    }
    // Every ordered pair is judged, so a match is listed under both receipts. Likeness does not
    // carry over: with differing items, 10:00 and 10:02 match, 10:02 and 10:04 match, but 10:00
    // and 10:04 do not, so a group cannot be treated as one paper.
    for (std::size_t i = first; i < end; ++i) {
      for (std::size_t j = first; j < end; ++j) {
        if (i == j) continue;
        const PaperLikeness likeness = paper_likeness(shared[i], shared[j]);
        if (likeness != PaperLikeness::Unlike) {
          // Copied, not moved, since one receipt can be the partner of several. The map entry is
          // made only here, so a receipt without partners has no key.
          partners[shared[i].id].push_back({shared[j], likeness});
        }
      }
    }
    first = end;
  }
  return partners;
}

}  // namespace norimo
