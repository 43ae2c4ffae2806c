#include "norimo/flows/export_import.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <string>
#include <utility>
#include <variant>

#include "norimo/flows/register.h"
#include "norimo/model/errors.h"
#include "norimo/model/json_text.h"
#include "norimo/platform/time_text.h"

namespace norimo {
namespace {

// Large enough that list() returns every stored receipt.
constexpr std::int64_t EXPORT_LIST_LIMIT = 1000000000;

// The envelope's refusal, or null Json when its shape is acceptable.
Json check_envelope(const Json& payload) {
  if (!payload.is_object()) {
    return error_envelope("invalid_payload", "import payload must be a JSON object");
  }
  const Json version = payload.contains("version") ? payload.at("version") : Json(nullptr);
  if (version != Json(std::string(EXPORT_JSON_VERSION))) {
    return error_envelope("unsupported_version", "unsupported export version " +
                                                     value_notation(version) + " (expected '" +
                                                     std::string(EXPORT_JSON_VERSION) + "')");
  }
  auto receipts = payload.find("receipts");
  if (receipts == payload.end() || !receipts->is_array()) {
    return error_envelope("invalid_payload", "'receipts' must be a list");
  }
  if (receipts->size() > static_cast<std::size_t>(MAX_IMPORT_RECEIPTS)) {
    return error_envelope("too_many_items",
                          "receipts は最大 " + std::to_string(MAX_IMPORT_RECEIPTS) +
                              " 件まで (指定: " + std::to_string(receipts->size()) +
                              " 件)。ファイルを分割してください。");
  }
  return nullptr;
}

// The purchase marks of an envelope's "separatePurchases", by position in its receipts, or the
// refusal of a member that is not a list of {"index", "purchase"} within the receipts.
std::variant<PurchaseMarks, Json> marks_of(const Json& payload) {
  PurchaseMarks marks;
  const auto member = payload.find("separatePurchases");
  if (member == payload.end() || member->is_null()) return marks;
  const Json refusal = error_envelope(
      "invalid_payload", "'separatePurchases' must be a list of {index, purchase} of receipts");
  if (!member->is_array()) return refusal;
  const std::size_t count = payload.at("receipts").size();
  for (const Json& entry : *member) {
    if (!entry.is_object()) return refusal;
    const Json index = entry.value("index", Json());
    const Json purchase = entry.value("purchase", Json());
    if (!index.is_number_integer() || !purchase.is_number_integer()) return refusal;
    if (index.get<std::int64_t>() < 0 ||
        index.get<std::int64_t>() >= static_cast<std::int64_t>(count) ||
        purchase.get<std::int64_t>() < 2) {
      return refusal;
    }
    PurchaseMark& mark = marks[index.get<std::size_t>()];
    mark.number = purchase.get<std::int64_t>();
    mark.numbered = true;
  }
  return marks;
}

// The storage assigns these anew on import.
void strip_system_fields_in_place(Json& document) {
  if (!document.is_object()) return;
  document.erase("id");
  document.erase("createdAt");
}

}  // namespace

Json strip_system_fields(const Json& receipt_document) {
  Json stripped = receipt_document;
  strip_system_fields_in_place(stripped);
  return stripped;
}

Json separate_purchase_entry(std::int64_t index, std::int64_t purchase) {
  Json entry = Json::object();
  entry["index"] = index;
  entry["purchase"] = purchase;
  return entry;
}

Json export_all_json(const Storage& storage) {
  Json documents = storage.list(ReceiptFilter{}, EXPORT_LIST_LIMIT);
  const std::map<std::string, std::int64_t> purchases = storage.further_purchases();
  Json receipts = Json::array();
  Json marks = Json::array();
  for (Json& document : documents) {
    if (const auto mark = purchases.find(document.value("id", std::string()));
        mark != purchases.end()) {
      marks.push_back(
          separate_purchase_entry(static_cast<std::int64_t>(receipts.size()), mark->second));
    }
    strip_system_fields_in_place(document);
    receipts.push_back(std::move(document));
  }
  Json envelope = Json::object();
  envelope["version"] = std::string(EXPORT_JSON_VERSION);
  envelope["exportedAt"] = utc_iso_timestamp();
  envelope["receipts"] = std::move(receipts);
  if (!marks.empty()) envelope["separatePurchases"] = std::move(marks);
  return envelope;
}

Json import_json(const Json& payload, const Storage& storage, bool allow_warnings) {
  if (Json refusal = check_envelope(payload); !refusal.is_null()) return refusal;
  auto checked_marks = marks_of(payload);
  if (auto* refusal = std::get_if<Json>(&checked_marks)) return *refusal;
  const PurchaseMarks& marks = std::get<PurchaseMarks>(checked_marks);

  const Json& receipts = payload.at("receipts");
  const std::size_t count = receipts.size();
  std::int64_t imported = 0;
  std::int64_t duplicates = 0;
  std::int64_t warnings = 0;
  std::int64_t errors = 0;
  Json results = Json::array();
  // Versions written by an import say so, whichever front end started it.
  const Storage importing = storage.with_origin(ChangeOrigin::Import);

  // One receipt after another, so that receipts stored earlier are seen by later lookups and a
  // receipt that occurs twice in one file is stored once; the notices judge the whole file as one
  // batch, with the file's positions as indexes.
  RegistrationNotices notices(importing);
  // A file that lists its further purchases numbers every other receipt as the first purchase
  // of its content, so that two identical purchases come back as two in either order.
  const auto listed = payload.find("separatePurchases");
  PurchaseMark unlisted;
  unlisted.numbered = listed != payload.end() && listed->is_array();
  for (std::size_t position = 0; position < count; ++position) {
    const auto mark = marks.find(position);
    Json result = register_one(receipts[position], importing, allow_warnings,
                               static_cast<std::int64_t>(position),
                               mark == marks.end() ? unlisted : mark->second, notices);
    const Json& status = result.at("status");
    if (status == "ok")
      ++imported;
    else if (status == "duplicate")
      ++duplicates;
    else if (status == "warning")
      ++warnings;
    else
      ++errors;
    results.push_back(std::move(result));
  }

  Json summary = Json::object();
  summary["imported"] = imported;
  summary["duplicates"] = duplicates;
  summary["warnings"] = warnings;
  summary["errors"] = errors;
  summary["results"] = std::move(results);
  return summary;
}

}  // namespace norimo
