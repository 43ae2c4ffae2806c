#include "http/totals_routes.h"

#include <optional>
#include <string>

#include "http/api.h"
#include "http/http_answers.h"
#include "norimo/model/query_dates.h"
#include "norimo/storage/monthly_totals.h"
#include "norimo/storage/storage_totals.h"

namespace norimo::http {
namespace {

// The date parameter's value (nothing when absent or empty), or nothing after answering the
// refusal; `refused` tells the two apart.
std::optional<std::string> query_date(const httplib::Request& req, const char* name,
                                      httplib::Response& res, bool& refused) {
  if (!req.has_param(name)) return std::nullopt;
  const std::string value = req.get_param_value(name);
  if (const auto problem = query_date_problem(name, Json(value))) {
    answer_refusal(res, Refusal{RefusalKind::InvalidRequest, *problem, name});
    refused = true;
    return std::nullopt;
  }
  if (value.empty()) return std::nullopt;
  return value;
}

// A route answering the totals of the period date_from..date_to (each optional): refuses a
// bad date, else answers what `totals` gives for the period.
template <class Totals>
httplib::Server::Handler period_route(Totals totals) {
  return [totals](const httplib::Request& req, httplib::Response& res) {
    bool refused = false;
    const auto date_from = query_date(req, "date_from", res, refused);
    if (refused) return;
    const auto date_to = query_date(req, "date_to", res, refused);
    if (refused) return;
    const auto storage = get_storage();
    answer_json(res, totals(*storage, date_from, date_to));
  };
}

}  // namespace

void add_totals_routes(httplib::Server& server) {
  server.Get("/api/summarize/reconciliation", period_route(reconcile_categories));
  server.Get("/api/monthly", period_route(monthly_totals));
}

}  // namespace norimo::http
