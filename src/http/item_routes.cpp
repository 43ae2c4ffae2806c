#include "http/item_routes.h"

#include <httplib.h>

#include <cstdint>
#include <optional>
#include <string>

#include "http/api.h"
#include "http/http_answers.h"
#include "http/request_records.h"
#include "norimo/model/query_dates.h"
#include "norimo/storage/item_search.h"

namespace norimo::http {
namespace {

constexpr std::int64_t kMaxItemLimit = 500;

// The parameters of one request, read in order; the first refusal is answered and remembered,
// and every later read is skipped.
class QueryReader {
 public:
  QueryReader(const httplib::Request& req, httplib::Response& res) : req_(req), res_(res) {}

  bool refused() const { return refused_; }

  // Nothing when absent or empty.
  std::optional<std::string> date(const char* name) {
    const auto text = query_text(req_, name);
    if (refused_ || !text) return std::nullopt;
    if (const auto problem = query_date_problem(name, Json(*text))) {
      refuse(Refusal{RefusalKind::InvalidRequest, *problem, name});
      return std::nullopt;
    }
    if (text->empty()) return std::nullopt;
    return text;
  }

  std::int64_t integer(const char* name, std::int64_t fallback, std::int64_t minimum,
                       std::optional<std::int64_t> maximum) {
    const auto text = query_text(req_, name);
    if (refused_ || !text) return fallback;
    auto parsed = parse_integer_parameter_within(name, *text, minimum, maximum);
    if (const auto* refusal = std::get_if<Refusal>(&parsed)) {
      refuse(*refusal);
      return fallback;
    }
    return std::get<std::int64_t>(parsed);
  }

 private:
  void refuse(const Refusal& refusal) {
    answer_refusal(res_, refusal);
    refused_ = true;
  }

  const httplib::Request& req_;
  httplib::Response& res_;
  bool refused_ = false;
};

void search_items_endpoint(const httplib::Request& req, httplib::Response& res) {
  QueryReader query(req, res);
  ItemFilter filter;
  filter.name = query_text(req, "name");
  filter.category = query_text(req, "category");
  filter.store = query_text(req, "store");
  filter.date_from = query.date("date_from");
  filter.date_to = query.date("date_to");
  const std::int64_t limit = query.integer("limit", 50, 0, kMaxItemLimit);
  const std::int64_t offset = query.integer("offset", 0, 0, std::nullopt);
  if (query.refused()) return;
  answer_json(res, search_items(*get_storage(), filter, limit, offset));
}

void item_names_endpoint(const httplib::Request&, httplib::Response& res) {
  answer_json(res, Json(item_names(*get_storage())));
}

}  // namespace

void add_item_routes(httplib::Server& server) {
  server.Get("/api/items", search_items_endpoint);
  server.Get("/api/items/names", item_names_endpoint);
}

}  // namespace norimo::http
