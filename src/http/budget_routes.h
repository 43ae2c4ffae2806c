// Monthly budgets over HTTP (budget_status.h answers each):
//   GET /api/budgets         {"budgets": [{"category", "amount", "fromMonth"}...]}, category null
//                            for the whole month
//   PUT /api/budgets         body {"budgets": [...]}: replaces the list; a faulty entry is
//                            answered {"error": {"code": "invalid_budget", "message", "index"}}
//                            and nothing changes
//   GET /api/budgets/status  ?month=YYYY-MM (default: this month, local time): the month's status
// A body that is not a JSON object with exactly the array member budgets, and a malformed month,
// are refused as every other endpoint's malformed requests (422 naming the member). Any thread.
#pragma once

namespace httplib {
class Server;
}

namespace norimo::http {

void add_budget_routes(httplib::Server& server);

}  // namespace norimo::http
