// A private, consistent copy of a SQLite database, for readers that must not hold the live
// file's locks while their bytes travel (exports, downloads, backups).
//
// take() copies the database open on `source` with SQLite's online backup API in one step, so
// that writers of the live file wait at most for the page copy and never for the reader. The
// copy is a new file "<db name>.snapshot-<6 random characters>" in the live database's folder,
// 0600 from its first byte like the book itself (private_files.h). The object owns the file:
// destroying it removes the copy (and a rollback journal a write to the copy may have left), on
// every path, a reader that went away included.
//
// While it lives, the object holds a shared flock(2) on its copy. sweep_abandoned_snapshots
// removes the copies beside a database that nobody holds so: those of a program that was killed
// while it exported (each a whole copy of the book). A live program's copy is left alone.
//
// Errors: SQLite failures throw StorageError (SQLITE_BUSY when the live file's lock outlasted
// the busy wait of `source`), file failures std::system_error; no file is left behind either way.
// One object per thread at a time; distinct snapshots are independent.
#pragma once

#include <filesystem>

#include "norimo/platform/file_descriptor.h"
#include "norimo/platform/sqlite.h"

namespace norimo {

class DatabaseSnapshot {
 public:
  static DatabaseSnapshot take(sqlite::Connection& source, const std::filesystem::path& db_path);

  DatabaseSnapshot(DatabaseSnapshot&& other) noexcept;
  DatabaseSnapshot& operator=(DatabaseSnapshot&&) = delete;
  DatabaseSnapshot(const DatabaseSnapshot&) = delete;
  DatabaseSnapshot& operator=(const DatabaseSnapshot&) = delete;
  ~DatabaseSnapshot();

  const std::filesystem::path& path() const { return path_; }

 private:
  DatabaseSnapshot(std::filesystem::path path, FileDescriptor hold)
      : path_(std::move(path)), hold_(std::move(hold)) {}

  std::filesystem::path path_;
  FileDescriptor hold_;  // holds the shared lock that tells a sweep the copy is in use
};

// Removes the snapshots of `db_path` whose programs are gone; the number removed. Never throws:
// a copy that cannot be looked at is left for the next sweep.
int sweep_abandoned_snapshots(const std::filesystem::path& db_path) noexcept;

}  // namespace norimo
