// How the API reads a listing's filter and the CSV export's request from query parameters, for
// the endpoints and for the desktop window's save dialog, which takes the page's CSV query as
// text so that the file it saves is the one a browser would download.
//
//   listing filter: date_from, date_to, store, payment, min_amount, min_total, max_total
//   CSV request:    kind=receipts|items (receipts), encoding=utf-8|cp932 (utf-8), the listing
//                   filter, needs_review (false)
//
// Refusals are those of QueryReader (query_reader.h): the first one is answered, 422 naming the
// parameter.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "http/query_reader.h"
#include "norimo/flows/csv_export.h"
#include "norimo/model/models.h"

namespace norimo::http {

ReceiptFilter read_receipt_filter(QueryReader& query);

// Nothing when refused.
std::optional<CsvRequest> read_csv_request(QueryReader& query);

// The request of a query text ("kind=items&date_from=2025-01-01", percent-encoded as in an
// address), or the Japanese message of its refusal.
std::variant<CsvRequest, std::string> csv_request_from_query(const std::string& query);

}  // namespace norimo::http
