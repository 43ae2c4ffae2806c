/*
 * Serves a receipt's history and the trash by passing path ids and checked parameters to the flow
 * functions. An id is the first capture group of the route's pattern, so a handler that reads
 * matches[1] must stay registered under a pattern with that group. Requests with a body or query
 * are validated in full before storage is opened, and a handler returns at once when a check has
 * already written the refusal.
 */
#include "http/history_routes.h"

#include <httplib.h>

#include <cstdint>
#include <optional>
#include <string>

#include "http/accepted_requests.h"
#include "http/api.h"
#include "http/http_answers.h"
#include "http/preconditions.h"
#include "http/query_reader.h"
#include "http/request_records.h"
#include "norimo/flows/history.h"

namespace norimo::http {
namespace {

void get_history(const httplib::Request& req, httplib::Response& res) {
  const auto storage = get_storage();
  answer_json(res, history_answer(req.matches[1], *storage, /*with_documents=*/true));
}

void revert(const httplib::Request& req, httplib::Response& res) {
  const std::string receipt_id = req.matches[1];
  const auto body = json_body(req, res);
  if (!body) return;
  const auto request = accepted(check_revert_receipt_request(*body), res);
  if (!request) return;
  const auto storage = get_storage();
  const auto condition = if_match(req);
  // The tag is passed as a pointer into the local optional, null when no If-Match condition was
  // read; condition must therefore outlive this call.
  answer_conditional(res, revert_one(receipt_id, request->version, *storage,
                                     request->allow_warnings, condition ? &*condition : nullptr));
}

void list_trash_route(const httplib::Request& req, httplib::Response& res) {
  QueryReader query(req, res);
  // No range is given, so a negative limit passes through to mean the whole trash; offset, by
  // contrast, has a lower bound of 0.
  const std::int64_t limit = query.optional_integer("limit").value_or(50);
  const std::int64_t offset = query.integer("offset", 0, 0, std::nullopt);
  if (query.refused()) return;
  const auto storage = get_storage();
  answer_json(res, trash_answer(*storage, limit, offset));
}

void restore(const httplib::Request& req, httplib::Response& res) {
  const auto storage = get_storage();
  answer_json(res, restore_one(req.matches[1], *storage));
}

void purge(const httplib::Request& req, httplib::Response& res) {
  const auto storage = get_storage();
  answer_json(res, purge_one(req.matches[1], *storage));
}

void empty(const httplib::Request&, httplib::Response& res) {
  const auto storage = get_storage();
  answer_json(res, empty_trash_answer(*storage));
}

}  // namespace

void add_history_routes(httplib::Server& server) {
  server.Get(R"(/api/receipts/([^/]+)/history)", get_history);
  server.Post(R"(/api/receipts/([^/]+)/revert)", revert);
  server.Get("/api/trash", list_trash_route);
  server.Delete("/api/trash", empty);
  server.Post(R"(/api/trash/([^/]+)/restore)", restore);
  // [^/]+ takes exactly one path segment, so this pattern matches /api/trash/abc but not
  // /api/trash/abc/restore.
  server.Delete(R"(/api/trash/([^/]+))", purge);
}

}  // namespace norimo::http
