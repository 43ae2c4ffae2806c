// The one way the HTTP API reads a request's query parameters: in order, each by its kind, the
// first refusal answered (422 with the parameter named) and remembered, every later read then
// skipped. A handler reads what it needs and returns when refused():
//
//   QueryReader query(req, res);
//   const auto offset = query.integer("offset", 0, 0, std::nullopt);
//   const auto from = query.date("date_from");
//   if (query.refused()) return;
//
// Integers: an optional minus sign and decimal digits within 64 bits and within the bounds given.
// Amounts: whole yen, the empty text meaning "no bound". Booleans: true/false, 1/0, yes/no, on/off
// in any case. Dates: YYYY-MM-DD naming a real day, the empty text meaning "no bound"
// (request_records.h, query_dates.h).
//
// One request, one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "http/http_answers.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace norimo::http {

class QueryReader {
 public:
  QueryReader(const httplib::Request& req, httplib::Response& res) : req_(req), res_(res) {}

  bool refused() const { return refused_; }

  // The text as sent; nothing when absent.
  std::optional<std::string> text(const char* name) const;
  // Nothing when absent or empty.
  std::optional<std::string> date(const char* name);
  // `fallback` when absent.
  std::int64_t integer(const char* name, std::int64_t fallback, std::int64_t minimum,
                       std::optional<std::int64_t> maximum);
  // Nothing when absent.
  std::optional<std::int64_t> optional_integer(const char* name);
  bool boolean(const char* name, bool fallback);
  // Whole yen; nothing when absent or empty.
  std::optional<std::int64_t> amount(const char* name);

  // Refuses the request with `refusal` unless a refusal was answered already.
  void refuse(const Refusal& refusal);

 private:
  const httplib::Request& req_;
  httplib::Response& res_;
  bool refused_ = false;
};

}  // namespace norimo::http
