#include "norimo/platform/database_snapshot.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

namespace norimo {

namespace fs = std::filesystem;

namespace {

void remove_copy(const fs::path& path) {
  if (path.empty()) return;
  ::unlink(path.c_str());
  ::unlink((path.string() + "-journal").c_str());
}

// Copies every page of `source` into `destination` while holding the source's read lock once.
void copy_pages(sqlite::Connection& source, sqlite::Connection& destination) {
  sqlite3_backup* backup =
      sqlite3_backup_init(destination.handle(), "main", source.handle(), "main");
  if (backup == nullptr) {
    throw StorageError(
        sqlite3_extended_errcode(destination.handle()),
        std::string("cannot start the snapshot: ") + sqlite3_errmsg(destination.handle()));
  }
  // -1: all pages in one step, so that a writer between steps cannot make the copy start over.
  const int stepped = sqlite3_backup_step(backup, -1);
  const int finished = sqlite3_backup_finish(backup);
  if (stepped != SQLITE_DONE) {
    const int code = stepped == SQLITE_OK ? finished : stepped;
    throw StorageError(code, std::string("snapshot failed: ") + sqlite3_errstr(code));
  }
  if (finished != SQLITE_OK) {
    throw StorageError(finished, std::string("snapshot failed: ") + sqlite3_errstr(finished));
  }
}

}  // namespace

DatabaseSnapshot DatabaseSnapshot::take(sqlite::Connection& source, const fs::path& db_path) {
  std::string name =
      (db_path.has_parent_path() ? db_path.parent_path() / "" : fs::path()).string() +
      db_path.filename().string() + ".snapshot-XXXXXX";
  // 0600, a name nobody else holds; the descriptor stays open to hold the in-use lock.
  FileDescriptor hold(::mkostemp(name.data(), O_CLOEXEC));
  if (hold.get() < 0) throw std::system_error(errno, std::generic_category(), name);
  if (::flock(hold.get(), LOCK_SH) != 0) {
    const int error = errno;
    remove_copy(name);
    throw std::system_error(error, std::generic_category(), name);
  }
  DatabaseSnapshot snapshot{fs::path(name), std::move(hold)};
  {
    sqlite::Connection destination = sqlite::Connection::open(name);
    copy_pages(source, destination);
  }
  return snapshot;
}

DatabaseSnapshot::DatabaseSnapshot(DatabaseSnapshot&& other) noexcept
    : path_(std::exchange(other.path_, fs::path())), hold_(std::move(other.hold_)) {}

DatabaseSnapshot::~DatabaseSnapshot() {
  remove_copy(path_);
}

int sweep_abandoned_snapshots(const fs::path& db_path) noexcept {
  int removed = 0;
  try {
    const std::string prefix = db_path.filename().string() + ".snapshot-";
    const fs::path folder = db_path.has_parent_path() ? db_path.parent_path() : fs::path(".");
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
      const std::string name = entry->path().filename().string();
      // mkostemp's six characters, and not a journal (removed with its copy).
      if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
      FileDescriptor copy(::open(entry->path().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
      if (copy.get() < 0) continue;
      // Taken only when no living program holds its shared lock on the copy.
      if (::flock(copy.get(), LOCK_EX | LOCK_NB) != 0) continue;
      remove_copy(entry->path());
      ++removed;
    }
  } catch (...) {
    // Left for the next sweep.
  }
  return removed;
}

}  // namespace norimo
