#include "norimo/flows/book_snapshot.h"

namespace norimo {

DatabaseSnapshot snapshot_book(const Storage& storage) {
  ConnectionScope scope = storage._connect(Access::Read);
  return DatabaseSnapshot::take(scope.connection(), storage.db_path());
}

Storage open_snapshot(const DatabaseSnapshot& snapshot) {
  return Storage(snapshot.path());
}

}  // namespace norimo
