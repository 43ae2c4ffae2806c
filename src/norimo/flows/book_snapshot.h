// The receipt book as a reader sees it at one moment, without holding the live file's locks
// while it reads: snapshot_book copies the live database through one read connection of the
// Storage (so a book deleted meanwhile is made again, private, like for any operation) into a
// private file beside it (database_snapshot.h), removed when the returned object goes.
// open_snapshot gives a Storage on such a copy, for the readers that list receipts.
//
// Errors: StorageError (SQLITE_BUSY when a writer's lock outlasted the busy wait), file
// failures as std::system_error. No state; any thread.
#pragma once

#include "norimo/platform/database_snapshot.h"
#include "norimo/storage/storage.h"

namespace norimo {

DatabaseSnapshot snapshot_book(const Storage& storage);

// A Storage on the snapshot's file; only reads are meant to go through it.
Storage open_snapshot(const DatabaseSnapshot& snapshot);

}  // namespace norimo
