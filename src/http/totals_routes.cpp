#include "http/totals_routes.h"

#include <optional>
#include <string>

#include "http/api.h"
#include "http/http_answers.h"
#include "http/query_reader.h"
#include "norimo/flows/spending_summary.h"
#include "norimo/storage/monthly_totals.h"
#include "norimo/storage/storage_totals.h"

namespace norimo::http {
namespace {

// A route answering the totals of the period date_from..date_to (each optional): refuses a
// bad date, else answers what `totals` gives for the period.
template <class Totals>
httplib::Server::Handler period_route(Totals totals) {
  return [totals](const httplib::Request& req, httplib::Response& res) {
    QueryReader query(req, res);
    const auto date_from = query.date("date_from");
    const auto date_to = query.date("date_to");
    if (query.refused()) return;
    answer_json(res, totals(*get_storage(), date_from, date_to));
  };
}

}  // namespace

void add_totals_routes(httplib::Server& server) {
  server.Get("/api/summarize/reconciliation", period_route(reconcile_categories));
  server.Get("/api/summarize/tax-rate-reconciliation",
             period_route([](const Storage& storage, const std::optional<std::string>& date_from,
                             const std::optional<std::string>& date_to) {
               return tax_rate_reconciliation(storage, date_from, date_to);
             }));
  server.Get("/api/monthly", period_route(monthly_totals));
}

}  // namespace norimo::http
