#include "http/totals_routes.h"

#include <optional>
#include <string>

#include "http/api.h"
#include "http/http_answers.h"
#include "http/query_reader.h"
#include "norimo/storage/monthly_totals.h"
#include "norimo/storage/storage_totals.h"

namespace norimo::http {
namespace {

void reconciliation(const httplib::Request& req, httplib::Response& res) {
  QueryReader query(req, res);
  const auto date_from = query.date("date_from");
  const auto date_to = query.date("date_to");
  if (query.refused()) return;
  answer_json(res, reconcile_categories(*get_storage(), date_from, date_to));
}

void monthly(const httplib::Request& req, httplib::Response& res) {
  QueryReader query(req, res);
  const auto date_from = query.date("date_from");
  const auto date_to = query.date("date_to");
  if (query.refused()) return;
  answer_json(res, monthly_totals(*get_storage(), date_from, date_to));
}

}  // namespace

void add_totals_routes(httplib::Server& server) {
  server.Get("/api/summarize/reconciliation", reconciliation);
  server.Get("/api/monthly", monthly);
}

}  // namespace norimo::http
