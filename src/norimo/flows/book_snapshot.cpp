/*
 * Copies the live book into a snapshot through a whole-book read connection, and opens such a copy
 * by its path.
 */
#include "norimo/flows/book_snapshot.h"

#include "norimo/storage/whole_book.h"

namespace norimo {

// The scope lives until the copy is taken, so the connection stays open throughout.
DatabaseSnapshot snapshot_book(const Storage& storage) {
  ConnectionScope scope = WholeBookAccess::connect(storage, Access::Read);
  return DatabaseSnapshot::take(scope.connection(), storage.db_path());
}

Storage open_snapshot(const DatabaseSnapshot& snapshot) {
  return Storage(snapshot.path());
}

}  // namespace norimo
