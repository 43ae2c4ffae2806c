// Putting a restored book in place of the live one, database and photos together, so that a
// restore killed at any moment leaves one whole book: the old one, or the new one once the
// next program that opens the book has finished the swap.
//
// A book is the database file D ("<dir>/<db name>") and its photo folder I ("<dir>/images").
// The new book is first staged completely in a folder S ("<dir>/<db name>.restoring-<hex>",
// holding "norimo.db" and "images/"), synced, and checked. Then a journal J
// ("<dir>/<db name>.restore-journal", written whole under a temporary name, synced and renamed)
// names S and the two backup names B ("<db name>.bak-<stamp>") and IB ("images.bak-<stamp>").
// From the moment J exists the new book is whole on disk and the swap only ever goes forward;
// every step below is a rename or a link inside one directory and is skipped when its effect is
// already there, so running the steps again after a kill finishes the swap:
//   1. D is hard-linked as B (D itself never disappears; where the file system has no hard
//      links, D is renamed to B instead);
//   2. while S/images exists, whatever is at I (the old photos, or a folder another program
//      made meanwhile) is renamed aside to IB (or IB-2, IB-3, ... when that name is taken);
//   3. S/images is renamed to I;
//   4. S/norimo.db is renamed over D (an atomic replacement);
//   5. S and J are removed and the folder synced.
// Before J exists only S and the upload are on disk beside an untouched book; they are removed
// as leftovers. Between steps 2 and 4 a reader can meet the new photos beside the old database
// for an instant; a kill there is finished by the next start.
//
// finish_interrupted_restore runs at every program's first use of the book (and whenever a
// journal is seen): it takes the restore lock without waiting (a restore running in another
// process is left alone), finishes a journal's swap, and removes leftovers of restores that
// were killed before their journal existed. The restore lock ("<db name>.restore-lock", an
// flock held by the restoring process) is released by the kernel when a process dies.
//
// Errors: file failures throw std::system_error with the path. Thread-safety: the lock orders
// processes; within one process callers order restores themselves.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "norimo/platform/file_descriptor.h"

namespace norimo {

// The exclusive right to restore the book at `db_path`, across processes.
class RestoreLock {
 public:
  // Waits for the lock.
  static RestoreLock take(const std::filesystem::path& db_path);
  // Nothing when another process holds it.
  static std::optional<RestoreLock> try_take(const std::filesystem::path& db_path);

  RestoreLock(RestoreLock&& other) noexcept = default;
  RestoreLock& operator=(RestoreLock&&) = delete;
  RestoreLock(const RestoreLock&) = delete;
  RestoreLock& operator=(const RestoreLock&) = delete;

 private:
  explicit RestoreLock(FileDescriptor file) : file_(std::move(file)) {}
  FileDescriptor file_;  // closing it releases the flock
};

// A staged book, removed with its contents when the object goes unless swap_in consumed it.
class StagedBook {
 public:
  // Creates S ("<db name>.restoring-<suffix>", 0700) with an empty images/ (0700).
  StagedBook(const std::filesystem::path& db_path, const std::string& suffix);
  StagedBook(const StagedBook&) = delete;
  StagedBook& operator=(const StagedBook&) = delete;
  ~StagedBook();

  const std::filesystem::path& folder() const { return folder_; }
  std::filesystem::path database() const { return folder_ / "norimo.db"; }
  std::filesystem::path images() const { return folder_ / "images"; }

  // Where the live book went. `images_backup` is empty when there was no photo folder.
  struct Backups {
    std::optional<std::filesystem::path> database;
    std::optional<std::filesystem::path> images;
  };

  // Syncs the staged files, writes the journal and runs the steps above. `after_step` (for
  // tests) is called with 0 once the journal exists and with each step's number after it.
  // `stamp` is the local time "YYYYMMDD-HHMMSS"; B gets "-<suffix's first 8>" when taken.
  Backups swap_in(const std::string& stamp, const std::function<void(int step)>& after_step = {});

 private:
  std::filesystem::path db_path_;
  std::filesystem::path folder_;
  std::string suffix_;
  bool consumed_ = false;
};

// Finishes an interrupted swap and removes leftovers (see above); true when a swap was finished.
// Does nothing while another process holds the restore lock. Never throws for a folder that
// cannot hold the lock; throws std::system_error when a step of the swap fails.
bool finish_interrupted_restore(const std::filesystem::path& db_path);

// What each front end runs before it uses the book: at its first use the whole of
// finish_interrupted_restore, later only when a journal is there (one stat). Failures are
// logged, never thrown: the book is then used as it is.
void settle_interrupted_restore(const std::filesystem::path& db_path, bool first_use);

// Whether a journal says that a swap is under way or was interrupted (one stat; for callers that
// look before each use of the book).
bool restore_under_way(const std::filesystem::path& db_path);

}  // namespace norimo
