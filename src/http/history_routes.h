// The receipt history and the trash over HTTP (history.h answers each):
//   GET    /api/receipts/{id}/history  {"id", "history": [{"version", "action", "origin", "at",
//                                       "receipt", "diff"}...]} newest first, also for a receipt
//                                       in the trash; {"id", "error"} for an unknown id
//   POST   /api/receipts/{id}/revert   body {"version": n, "allowWarnings"?: true}; If-Match
//                                       honoured; answers the update forms (412 on a stale tag)
//   GET    /api/trash                  ?limit (default 50, < 0: all) &offset: {"receipts": [...
//                                       "deletedAt"], "totalCount"} newest deletion first
//   POST   /api/trash/{id}/restore     {"id", "restored", "receipt" | "error"[, "existingId"]}
//   DELETE /api/trash/{id}             {"id", "deleted"[, "error"]}: gone for good
//   DELETE /api/trash                  {"deleted": n}
// Malformed requests are refused as every other endpoint's (request_records.h). Any thread.
#pragma once

namespace httplib {
class Server;
}

namespace norimo::http {

void add_history_routes(httplib::Server& server);

}  // namespace norimo::http
