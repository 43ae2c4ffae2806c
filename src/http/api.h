// The receipt API: the endpoints under /api (receipts, summaries, stores, categories, export
// and import here; items in item_routes.h, totals in totals_routes.h, photos in
// photo_routes.h, the change history and the trash in history_routes.h), each a thin call of one operation or of Storage, answered as JSON. Requests
// are checked against their declared parameters and body records first (request_records.h); a
// request that does not match is refused with a 4xx JSON error envelope and no operation runs.
// Domain outcomes, errors included, are answered 200.
// Database and file-system failures escape the handlers and become a 500 answer (http_answers.h).
//
// The exports and the database download read a private snapshot of the book taken before the
// answer starts (book_snapshot.h), so that no lock is held while their bytes travel; the backup
// archive and the restore live in backup_routes.h. A request that meets a book another program
// keeps locked beyond the busy wait is answered 503 with Retry-After (web.h).
//
// get_storage() holds the HTTP side's one Storage for the whole process, created on first use
// with the default database path; a failed construction caches nothing. The versions it writes
// are recorded as coming from "web", or from "app" once the desktop program has said so with
// set_change_origin before its server starts. Before the book is used, a restore that was
// interrupted is finished (restore_swap.h). The restore flow
// empties the slot (through the function add_api_routes registers with
// register_storage_reset) so that the next call opens the restored file.
//
// Threads: everything here may be called from any thread; the slot is guarded by one lock.
#pragma once

#include <memory>

#include "norimo/storage/storage.h"

namespace httplib {
class Server;
}

namespace norimo::http {

// The process-wide Storage; throws StorageError when it cannot be constructed.
std::shared_ptr<const Storage> get_storage();
// Empties the slot; handlers that already hold the old Storage finish with it.
void empty_storage_slot();
// The origin of the changes made through this process's API from now on (default Web).
void set_change_origin(ChangeOrigin origin);

// Adds the endpoints to `server` and registers empty_storage_slot with the restore flow
// (once per process).
void add_api_routes(httplib::Server& server);

}  // namespace norimo::http
