// GET /api/summarize/reconciliation: how the category summary of a period makes up the receipts'
// total that the store and payment summaries show (items, the 外税 tax, and what remains of
// receipts whose items and tax do not add up). Query: date_from, date_to (YYYY-MM-DD, optional).
// Answer: the object of norimo::reconcile_categories. A date that is not a real YYYY-MM-DD date
// is refused with 422 invalid_request naming the parameter.
#pragma once

#include <httplib.h>

namespace norimo::http {

void add_totals_routes(httplib::Server& server);

}  // namespace norimo::http
