// The totals endpoints of the HTTP API beside /api/summarize. All take date_from and date_to
// (YYYY-MM-DD, optional); a date that is not a real YYYY-MM-DD date is refused with 422
// invalid_request naming the parameter.
//   GET /api/summarize/reconciliation  how the category summary of a period makes up the
//       receipts' total that the store and payment summaries show (items, the 外税 tax, and what
//       remains of receipts whose items and tax do not add up): norimo::reconcile_categories
//   GET /api/summarize/tax-rate-reconciliation  the same for the tax-rate summary:
//       {"ratesTotal", "otherDifference", "receiptsTotal"} (norimo::tax_rate_reconciliation)
//   GET /api/monthly  the totals by month: [{"key": "YYYY-MM", "total", "count"}...]
//       (norimo::monthly_totals)
#pragma once

#include <httplib.h>

namespace norimo::http {

void add_totals_routes(httplib::Server& server);

}  // namespace norimo::http
