// The flows shared by both front ends (MCP tools and HTTP API): registration, update, JSON
// export and import, database restore. Domain problems are always answered as JSON result
// objects or error envelopes; only failures of the database or the file system throw
// (StorageError, std::filesystem::filesystem_error), with nothing half written.
//
// Each flow (deletion included) has its own header with its contract; this one gathers them.
#pragma once

#include "norimo/flows/deletion.h"
#include "norimo/flows/export_import.h"
#include "norimo/flows/history.h"
#include "norimo/flows/receipt_listing.h"
#include "norimo/flows/register.h"
#include "norimo/flows/restore.h"
#include "norimo/flows/review_marks.h"
#include "norimo/flows/spending_summary.h"
#include "norimo/flows/update.h"
