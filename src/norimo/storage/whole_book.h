// WholeBookAccess: the one way past the storage layer to a connection on the book's file, for
// the flows that read or replace the book as a whole rather than receipt by receipt: the JSON
// and CSV exports (a write lock that keeps their pages on one state of the file), the backup's
// snapshot, and the restore's first look at a restored file. Everything else goes through
// Storage's operations (storage.h); the storage's own units use StorageInternal.
//
// Thread-safety: as Storage; each scope is one connection of one thread.
#pragma once

#include "norimo/storage/storage.h"

namespace norimo {

class WholeBookAccess {
 public:
  // A connection scope of Storage's own kind (ConnectionScope): foreign keys on, a 5 s busy
  // wait, the schema given again to a file whose receipts table is missing (WARNING). A Write
  // scope holds SQLite's write lock from the start until it ends. Throws StorageError.
  static ConnectionScope connect(const Storage& storage, Access access = Access::Read) {
    return storage.open_scope(access);
  }
};

}  // namespace norimo
