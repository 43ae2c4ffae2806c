#include "norimo/flows/receipt_listing.h"

#include <utility>

#include "norimo/flows/receipt_photos.h"
#include "norimo/storage/compact_listing.h"
#include "norimo/storage/storage_review.h"
#include "norimo/storage/storage_totals.h"

namespace norimo {
namespace {

// A review row's notices in the compact form: what each is and which receipt it points to, for
// an overview of many receipts; the sentences stay in the full form.
Json notice_codes(const Json& notices) {
  if (!notices.is_array()) return notices;
  Json codes = Json::array();
  for (const Json& notice : notices) {
    if (!notice.is_object()) continue;
    Json brief = object_with_room(2);
    brief["code"] = notice.value("code", Json());
    if (const auto other = notice.find("receiptId"); other != notice.end()) {
      brief["receiptId"] = *other;
    }
    codes.push_back(std::move(brief));
  }
  return codes;
}

// The listed documents with hasPhoto, in the compact form when asked for; a review list's
// warnings and notices stay on each row either way.
Json listed_rows(Json documents, bool compact, const Storage& storage) {
  mark_photos(documents, storage);
  if (!compact) return documents;
  Json rows = compact_receipts(documents);
  for (std::size_t i = 0; i < rows.size() && i < documents.size(); ++i) {
    rows[i]["hasPhoto"] = documents[i]["hasPhoto"];
    if (documents[i].contains("warnings"))
      rows[i]["warnings"] = std::move(documents[i]["warnings"]);
    if (documents[i].contains("notices"))
      rows[i]["notices"] = notice_codes(documents[i]["notices"]);
  }
  return rows;
}

}  // namespace

std::optional<std::string> listing_problem(const ListingQuery& query) {
  if (query.offset < 0) {
    return "offset は 0 以上の整数で指定してください: " + std::to_string(query.offset);
  }
  return std::nullopt;
}

Json list_receipts(const Storage& storage, const ListingQuery& query) {
  Json answer = object_with_room(5);
  if (query.needs_review) {
    Json review = list_needing_review(storage, query.filter, query.limit, query.offset);
    answer["receipts"] = listed_rows(std::move(review["receipts"]), query.compact, storage);
    answer["totalCount"] = review["totalCount"];
  } else {
    answer["receipts"] =
        listed_rows(storage.list(query.filter, query.limit, query.offset), query.compact, storage);
    answer["totalCount"] = storage.count(query.filter);
    if (query.with_total) answer["totalAmount"] = filtered_total(storage, query.filter);
  }
  answer["limit"] = query.limit;
  answer["offset"] = query.offset;
  return answer;
}

}  // namespace norimo
