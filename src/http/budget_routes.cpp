/*
 * Connects the budget endpoints to the flow functions that produce their answers. Each handler
 * checks its input first and obtains the storage only in the call that builds the answer, so a
 * refused request never reaches it. Handlers keep no state of their own between requests, and
 * add_budget_routes must run once on a server before these paths answer.
 */
#include "http/budget_routes.h"

#include <httplib.h>

#include <optional>
#include <string>

#include "http/accepted_requests.h"
#include "http/api.h"
#include "http/http_answers.h"
#include "http/query_reader.h"
#include "http/request_records.h"
#include "norimo/flows/budget_status.h"
#include "norimo/model/validation.h"

namespace norimo::http {
namespace {

void get_budgets(const httplib::Request&, httplib::Response& res) {
  answer_json(res, budgets_answer(*get_storage()));
}

void put_budgets(const httplib::Request& req, httplib::Response& res) {
  const auto parsed = json_body(req, res);
  if (!parsed) return;
  const Json& body = *parsed;
  // Unknown names are refused before the required member is looked for, so {"budget": []} is
  // answered naming "budget" rather than the missing "budgets".
  for (const auto& [name, value] : body.items()) {
    if (name != "budgets") {
      answer_refusal(res, Refusal{RefusalKind::InvalidRequest,
                                  "知らない項目 '" + name + "' があります（budgets のみ）", name});
      return;
    }
  }
  const auto budgets = body.find("budgets");
  // The comparison with end() must come first, since an absent member has no value to ask for its
  // type.
  if (budgets == body.end() || !budgets->is_array()) {
    answer_refusal(res, Refusal{RefusalKind::InvalidRequest,
                                "budgets は予算の配列で指定してください", "budgets"});
    return;
  }
  answer_json(res, replace_budgets_answer(*get_storage(), *budgets));
}

void budget_status_endpoint(const httplib::Request& req, httplib::Response& res) {
  QueryReader query(req, res);
  const std::optional<std::string> month = query.text("month");
  // An absent and an empty month both skip the format check and go on as they are, together with
  // today's local date.
  if (month && !month->empty()) {
    if (const auto problem = month_problem(*month)) {
      query.refuse(Refusal{RefusalKind::InvalidRequest, *problem, "month"});
    }
  }
  if (query.refused()) return;
  answer_json(res, budget_status(*get_storage(), month, local_today()));
}

}  // namespace

void add_budget_routes(httplib::Server& server) {
  server.Get("/api/budgets", get_budgets);
  server.Put("/api/budgets", put_budgets);
  server.Get("/api/budgets/status", budget_status_endpoint);
}

}  // namespace norimo::http
