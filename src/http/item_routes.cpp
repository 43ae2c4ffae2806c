/*
 * Answers item search and the two suggestion lists from storage. Only the search takes parameters:
 * it reads them through one QueryReader, asks once at the end whether something was refused, and
 * runs the query only if not. The other two ignore the request altogether.
 */
#include "http/item_routes.h"

#include <httplib.h>

#include <cstdint>
#include <optional>
#include <string>

#include "http/api.h"
#include "http/http_answers.h"
#include "http/query_reader.h"
#include "norimo/storage/entry_suggestions.h"
#include "norimo/storage/item_search.h"

namespace norimo::http {
namespace {

// Largest limit a search may ask for: 500 is accepted, 501 is refused rather than cut down to 500.
constexpr std::int64_t kMaxItemLimit = 500;
// Enough item names for a household's book; the form's lists stay quick to fill.
constexpr std::int64_t kSuggestedItemNames = 3000;

void search_items_endpoint(const httplib::Request& req, httplib::Response& res) {
  QueryReader query(req, res);
  ItemFilter filter;
  filter.name = query.text("name");
  filter.category = query.text("category");
  filter.store = query.text("store");
  filter.date_from = query.date("date_from");
  filter.date_to = query.date("date_to");
  const std::int64_t limit = query.integer("limit", 50, 0, kMaxItemLimit);
  const std::int64_t offset = query.integer("offset", 0, 0, std::nullopt);
  // Must stay after the last read and before the search, because a refused parameter leaves
  // filter, limit or offset unfit for use while the refusal is already in res.
  if (query.refused()) return;
  answer_json(res, search_items(*get_storage(), filter, limit, offset));
}

void item_names_endpoint(const httplib::Request&, httplib::Response& res) {
  answer_json(res, Json(item_names(*get_storage())));
}

void entry_suggestions_endpoint(const httplib::Request&, httplib::Response& res) {
  answer_json(res, entry_suggestions(*get_storage(), kSuggestedItemNames));
}

}  // namespace

void add_item_routes(httplib::Server& server) {
  server.Get("/api/items", search_items_endpoint);
  server.Get("/api/items/names", item_names_endpoint);
  server.Get("/api/entry-suggestions", entry_suggestions_endpoint);
}

}  // namespace norimo::http
