/*
 * Reads listing filters and CSV export requests out of query parameters. Both entry points for CSV
 * go through read_csv_request, so the endpoint and the text form accept and refuse the same input.
 * The text form does this by building a throwaway request and response around the reader.
 */
#include "http/listing_queries.h"

#include <httplib.h>

namespace norimo::http {

ReceiptFilter read_receipt_filter(QueryReader& query) {
  ReceiptFilter filter;
  filter.min_amount = query.optional_integer("min_amount");
  filter.date_from = query.date("date_from");
  filter.date_to = query.date("date_to");
  filter.store = query.text("store");
  filter.payment = query.text("payment");
  filter.min_total = query.amount("min_total");
  filter.max_total = query.amount("max_total");
  return filter;
}

std::optional<CsvRequest> read_csv_request(QueryReader& query) {
  const std::string kind = query.text("kind").value_or("receipts");
  const std::string encoding = query.text("encoding").value_or("utf-8");
  if (kind != "receipts" && kind != "items") {
    query.refuse(Refusal{RefusalKind::InvalidRequest,
                         "kind は receipts か items で指定してください: '" + kind + "'", "kind"});
    return std::nullopt;
  }
  if (encoding != "utf-8" && encoding != "cp932") {
    query.refuse(Refusal{RefusalKind::InvalidRequest,
                         "encoding は utf-8 か cp932 で指定してください: '" + encoding + "'",
                         "encoding"});
    return std::nullopt;
  }
  // Past the two checks above each text has just two possible values, so the comparisons below
  // need no third case: "kind=items" with no encoding gives Items and Utf8.
  CsvRequest request;
  request.kind = kind == "items" ? CsvKind::Items : CsvKind::Receipts;
  request.encoding = encoding == "cp932" ? CsvEncoding::Cp932 : CsvEncoding::Utf8;
  request.filter = read_receipt_filter(query);
  request.needs_review = query.boolean("needs_review", false);
  // Covers the filter and needs_review together; their reads return a value even after a refusal,
  // so the request must not be used before this test.
  if (query.refused()) return std::nullopt;
  return request;
}

std::variant<CsvRequest, std::string> csv_request_from_query(const std::string& query) {
  httplib::Request request;
  // This helper sits in the HTTP library's detail namespace, which is not its public interface, so
  // check it when the library is upgraded.
  httplib::detail::parse_query_text(query, request.params);
  httplib::Response refusal;
  QueryReader reader(request, refusal);
  if (std::optional<CsvRequest> read = read_csv_request(reader)) return std::move(*read);
  // The refusal's envelope was written by this unit's own reader: {"error": {"message", ...}}.
  return Json::parse(refusal.body)["error"]["message"].get<std::string>();
}

}  // namespace norimo::http
