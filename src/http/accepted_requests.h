// How a handler takes the result of a request check (request_records.h): the checked value, or
// nothing once the check's refusal has been answered, so that the handler just returns:
//
//   const auto body = json_body(req, res);
//   if (!body) return;
//   const auto request = accepted(check_revert_receipt_request(*body), res);
//   if (!request) return;
//
// One request, one thread.
#pragma once

#include <httplib.h>

#include <optional>
#include <utility>
#include <variant>

#include "http/http_answers.h"
#include "http/request_records.h"

namespace norimo::http {

// A checked value, or nothing after answering its refusal.
template <class Value>
std::optional<Value> accepted(Checked<Value> checked, httplib::Response& res) {
  if (const auto* refusal = std::get_if<Refusal>(&checked)) {
    answer_refusal(res, *refusal);
    return std::nullopt;
  }
  return std::move(std::get<Value>(checked));
}

// The request's body as a JSON object, or nothing after answering why it is not one.
inline std::optional<Json> json_body(const httplib::Request& req, httplib::Response& res) {
  return accepted(parse_json_object_body(req.get_header_value("Content-Type"), req.body), res);
}

}  // namespace norimo::http
