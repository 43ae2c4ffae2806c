/*
 * Reduces receipt documents to flat objects by looking up each member by name, one or two levels
 * deep, and copying it.
 */
#include "norimo/storage/compact_listing.h"

#include <string_view>

namespace norimo {
namespace {

// Answers a reference to a shared null when the object or the member is missing, so that lookups
// can be nested without checks in between.
const Json& member(const Json& object, std::string_view name) {
  static const Json missing = nullptr;
  if (!object.is_object()) return missing;
  const auto found = object.find(name);
  return found != object.end() ? *found : missing;
}

}  // namespace

Json compact_receipt(const Json& document) {
  const Json& transaction = member(document, "transaction");
  const Json& items = member(document, "items");
  const Json& has_photo = member(document, "hasPhoto");
  Json compact = object_with_room(9);
  compact["id"] = member(document, "id");
  compact["date"] = member(transaction, "date");
  compact["dayOfWeek"] = member(transaction, "dayOfWeek");
  compact["time"] = member(transaction, "time");
  compact["store"] = member(member(document, "store"), "name");
  compact["total"] = member(document, "total");
  compact["payment"] = member(member(document, "payment"), "method");
  compact["itemCount"] = items.is_array() ? items.size() : 0;
  if (!has_photo.is_null()) compact["hasPhoto"] = has_photo;
  return compact;
}

Json compact_receipts(const Json& documents) {
  Json compact = Json::array();
  if (!documents.is_array()) return compact;
  // Room for all elements is taken once, so the array does not grow step by step.
  compact.get_ptr<Json::array_t*>()->reserve(documents.size());
  for (const Json& document : documents) compact.push_back(compact_receipt(document));
  return compact;
}

}  // namespace norimo
