// Putting a restored book in place of the live one, so that a restore killed at any moment
// leaves one whole book: the old one, or the new one once the next program that opens the book
// has finished the swap. Every restore takes this one path: a backup archive stages its
// database and photos, a bare database upload stages a book without photos (the live photo
// folder then stays where it is).
//
// A book is the database file D ("<dir>/<db name>") and its photo folder I ("<dir>/images").
// The new book is first staged completely in a folder S ("<dir>/<db name>.restoring-<hex>",
// holding "norimo.db" and, when it brings photos, "images/"), synced, and checked. Then a journal
// J ("<dir>/<db name>.restore-journal", written whole under a temporary name, synced and renamed)
// names S and the two backup names B ("<db name>.bak-<stamp>") and IB ("images.bak-<stamp>").
// From the moment J exists the new book is whole on disk; every step below is a rename or a link
// inside one directory and is skipped when its effect is already there, so running the steps
// again after a kill finishes the swap:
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
// When a step of swap_in fails (the process lives on), what the swap did so far is undone in
// reverse order and J removed, so that the old book stays; swap_in then throws SwapFailure. Only
// when undoing fails as well does J stay, and the next use of the book finishes the swap.
//
// finish_interrupted_restore runs at every program's first use of the book (and whenever a
// journal is seen): when a journal or a leftover is there, it takes the restore lock without
// waiting (a restore running in another process is left alone), finishes a journal's swap, and
// removes leftovers of restores that were killed before their journal existed. An upload that a
// program is still receiving is locked by it (lock_upload_file) and is not a leftover. The
// restore lock ("<db name>.restore-lock", an flock held by the restoring process) is released by
// the kernel when a process dies. Where there is nothing to finish, nothing is created.
//
// Errors: file failures throw std::system_error with the path. Thread-safety: the lock orders
// processes; within one process callers order restores themselves.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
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

// The renames and links of a swap, each answering 0 or the errno of its failure, so that tests
// can make one of them fail.
struct SwapFiles {
  // Renames within one directory, replacing `to` atomically.
  std::function<int(const std::filesystem::path& from, const std::filesystem::path& to)> rename;
  // Gives the file `existing` the second name `name` (a hard link).
  std::function<int(const std::filesystem::path& existing, const std::filesystem::path& name)> link;

  // rename(2) and link(2).
  static SwapFiles system();
};

// A step of swap_in failed: `step` is 1 (keeping the live database aside), 2 (putting the live
// photos aside), 3 (the new photos into place) or 4 (the new database into place); `from` and
// `to` name the rename or link that failed, code() holds its errno. `undone` tells whether the
// old book was put back; when false, the journal stays and the next use finishes the swap.
class SwapFailure : public std::system_error {
 public:
  SwapFailure(int step, int error_number, std::filesystem::path from, std::filesystem::path to);

  int step() const { return step_; }
  const std::filesystem::path& from() const { return from_; }
  const std::filesystem::path& to() const { return to_; }
  bool undone() const { return undone_; }
  void set_undone(bool undone) { undone_ = undone; }

 private:
  int step_;
  std::filesystem::path from_;
  std::filesystem::path to_;
  bool undone_ = false;
};

// A staged book, removed with its contents when the object goes unless swap_in consumed it.
class StagedBook {
 public:
  // Whether the staged book brings photos of its own, which replace the live photo folder.
  enum class Photos { Bring, KeepLive };

  // Creates S ("<db name>.restoring-<suffix>", 0700), with an empty images/ (0700) when the
  // book brings photos.
  StagedBook(const std::filesystem::path& db_path, const std::string& suffix,
             Photos photos = Photos::Bring);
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
  // Throws SwapFailure when a step fails (see above), std::system_error for other file failures.
  Backups swap_in(const std::string& stamp, const std::function<void(int step)>& after_step = {},
                  const SwapFiles& files = SwapFiles::system());

 private:
  std::filesystem::path db_path_;
  std::filesystem::path folder_;
  std::string suffix_;
  bool brings_photos_;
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

// Takes an exclusive flock on an upload file that is still being received (`fd` open on it), so
// that finish_interrupted_restore in another program does not take it for a leftover. False when
// the file had already been removed as one (it then no longer has a name): the caller starts a
// new upload file. The lock goes with the descriptor.
bool lock_upload_file(int fd);

}  // namespace norimo
