#include "norimo/flows/restore_swap.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "norimo/model/models.h"
#include "norimo/platform/file_descriptor.h"
#include "norimo/platform/logging.h"
#include "norimo/platform/private_files.h"
#include "norimo/platform/replacing_file.h"

namespace norimo {

namespace fs = std::filesystem;

namespace {

const Logger& logger() {
  static const Logger instance("norimo.restore");
  return instance;
}

[[noreturn]] void fail(int error_number, const fs::path& path) {
  throw_os_failure(error_number, path);
}

fs::path folder_of(const fs::path& db_path) {
  return db_path.has_parent_path() ? db_path.parent_path() : fs::path(".");
}

fs::path beside(const fs::path& db_path, const std::string& name) {
  return folder_of(db_path) / name;
}

std::string db_name(const fs::path& db_path) {
  return db_path.filename().string();
}

fs::path journal_path(const fs::path& db_path) {
  return beside(db_path, db_name(db_path) + ".restore-journal");
}

bool present(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

void sync_path(const fs::path& path) {
  sync_file(open_file(path, O_RDONLY), path);
}

void sync_folder(const fs::path& folder) {
  sync_directory(folder);
}

// Removes a file or a folder with everything in it; symbolic links are removed, never followed.
void remove_tree(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

// The first of `base`, `base-2`, `base-3`, ... at which nothing exists.
fs::path free_name(const fs::path& base) {
  if (!present(base)) return base;
  for (int n = 2;; ++n) {
    fs::path candidate = base.string() + "-" + std::to_string(n);
    if (!present(candidate)) return candidate;
  }
}

struct Journal {
  fs::path staging;
  fs::path database_backup;
  fs::path images_backup;
};

void write_journal(const fs::path& db_path, const Journal& journal) {
  Json text = Json::object();
  text["staging"] = journal.staging.filename().string();
  text["databaseBackup"] = journal.database_backup.filename().string();
  text["imagesBackup"] = journal.images_backup.filename().string();
  replace_file(journal_path(db_path), text.dump());
}

// The journal's names, each a plain name in the database's folder; nothing when it is unusable.
std::optional<Journal> read_journal(const fs::path& db_path) {
  std::string bytes;
  {
    const FileDescriptor file(
        ::open(journal_path(db_path).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!file.valid()) return std::nullopt;
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || bytes.size() > 65536) break;
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
  }
  const Json text = Json::parse(bytes, nullptr, false);
  if (!text.is_object()) return std::nullopt;
  const auto name = [&](const char* member) -> std::optional<fs::path> {
    const auto it = text.find(member);
    if (it == text.end() || !it->is_string()) return std::nullopt;
    const std::string value = it->get<std::string>();
    if (value.empty() || value == "." || value == ".." || value.find('/') != std::string::npos) {
      return std::nullopt;
    }
    return beside(db_path, value);
  };
  const auto staging = name("staging");
  const auto database_backup = name("databaseBackup");
  const auto images_backup = name("imagesBackup");
  if (!staging || !database_backup || !images_backup) return std::nullopt;
  return Journal{*staging, *database_backup, *images_backup};
}

// What one run of the steps did, so that a failing swap can be undone.
struct SwapProgress {
  bool backup_linked = false;   // B was made a second name of D
  bool backup_renamed = false;  // D was renamed to B
  std::optional<fs::path> images_aside;
  bool images_placed = false;
  bool database_placed = false;
};

[[noreturn]] void step_failed(int step, int error_number, const fs::path& from,
                              const fs::path& to) {
  throw SwapFailure(step, error_number, from, to);
}

// Steps 1 to 5 of the header, each skipped when done; `after_step` sees each one's number.
StagedBook::Backups run_swap(const fs::path& db_path, const Journal& journal,
                             const std::function<void(int)>& after_step, const SwapFiles& files,
                             SwapProgress& progress) {
  const auto done = [&](int step) {
    if (after_step) after_step(step);
  };
  const fs::path folder = folder_of(db_path);
  const fs::path staged_db = journal.staging / "norimo.db";
  const fs::path staged_images = journal.staging / "images";
  const fs::path images = folder / "images";
  StagedBook::Backups backups;

  // 1. The old database keeps its place until the new one replaces it in one rename.
  if (present(staged_db) && present(db_path) && !present(journal.database_backup)) {
    if (const int error_number = files.link(db_path, journal.database_backup)) {
      if (error_number != EPERM && error_number != ENOTSUP && error_number != EMLINK) {
        step_failed(1, error_number, db_path, journal.database_backup);
      }
      if (const int rename_error = files.rename(db_path, journal.database_backup)) {
        step_failed(1, rename_error, db_path, journal.database_backup);
      }
      progress.backup_renamed = true;
    } else {
      progress.backup_linked = true;
    }
    sync_folder(folder);
  }
  if (present(journal.database_backup)) backups.database = fs::absolute(journal.database_backup);
  done(1);

  // 2-3.
  if (present(staged_images)) {
    if (present(images)) {
      const fs::path aside = free_name(journal.images_backup);
      if (const int error_number = files.rename(images, aside)) {
        step_failed(2, error_number, images, aside);
      }
      progress.images_aside = aside;
      backups.images = fs::absolute(aside);
    }
    done(2);
    if (const int error_number = files.rename(staged_images, images)) {
      step_failed(3, error_number, staged_images, images);
    }
    progress.images_placed = true;
    sync_folder(folder);
  } else {
    done(2);
    if (present(journal.images_backup)) backups.images = fs::absolute(journal.images_backup);
  }
  done(3);

  // 4.
  if (present(staged_db)) {
    if (const int error_number = files.rename(staged_db, db_path)) {
      step_failed(4, error_number, staged_db, db_path);
    }
    progress.database_placed = true;
    sync_folder(folder);
  }
  done(4);

  // 5.
  remove_tree(journal.staging);
  ::unlink(journal_path(db_path).c_str());
  sync_folder(folder);
  done(5);
  return backups;
}

// Puts back what a failed run did, newest first. False when a rename back fails: the journal
// must then stay, so that the next use of the book finishes the swap instead.
bool undo_swap(const fs::path& db_path, const Journal& journal, const SwapProgress& progress,
               const SwapFiles& files) {
  const fs::path images = folder_of(db_path) / "images";
  if (progress.images_placed && files.rename(images, journal.staging / "images") != 0) {
    return false;
  }
  if (progress.images_aside && files.rename(*progress.images_aside, images) != 0) return false;
  if (progress.backup_linked && ::unlink(journal.database_backup.c_str()) != 0 && errno != ENOENT) {
    return false;
  }
  if (progress.backup_renamed && files.rename(journal.database_backup, db_path) != 0) {
    return false;
  }
  return true;
}

// Whether a program is still receiving this upload: it holds the upload's flock.
bool upload_in_use(const fs::path& path) {
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!file.valid()) return false;
  return ::flock(file.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

// Upload files and staging folders of restores that were killed before their journal existed.
void remove_leftovers(const fs::path& db_path, const std::optional<Journal>& journal) {
  const std::string upload_prefix = db_name(db_path) + ".upload-";
  const std::string staging_prefix = db_name(db_path) + ".restoring-";
  std::error_code error;
  for (fs::directory_iterator it(folder_of(db_path), error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    const bool upload = name.starts_with(upload_prefix);
    const bool staging = name.starts_with(staging_prefix) &&
                         (!journal || journal->staging.filename() != it->path().filename());
    if (!upload && !staging) continue;
    if (upload && upload_in_use(it->path())) continue;
    logger().info("removing " + it->path().string() + ", left by an interrupted restore");
    remove_tree(it->path());
  }
}

// Whether a journal or a leftover of a restore is beside the book: only then is there anything
// to finish or remove (and a lock file to make).
bool traces_of_a_restore(const fs::path& db_path) {
  if (present(journal_path(db_path))) return true;
  const std::string upload_prefix = db_name(db_path) + ".upload-";
  const std::string staging_prefix = db_name(db_path) + ".restoring-";
  std::error_code error;
  for (fs::directory_iterator it(folder_of(db_path), error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with(upload_prefix) || name.starts_with(staging_prefix)) return true;
  }
  return false;
}

FileDescriptor open_lock_file(const fs::path& db_path) {
  if (db_path.has_parent_path()) create_private_directories(db_path.parent_path());
  const fs::path path = beside(db_path, db_name(db_path) + ".restore-lock");
  FileDescriptor file(open_private_file(path, 0));
  if (!file.valid()) fail(errno, path);
  return file;
}

}  // namespace

// ---- SwapFiles, SwapFailure -------------------------------------------------------------------

SwapFiles SwapFiles::system() {
  SwapFiles files;
  files.rename = [](const fs::path& from, const fs::path& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  };
  files.link = [](const fs::path& existing, const fs::path& name) {
    return ::link(existing.c_str(), name.c_str()) == 0 ? 0 : errno;
  };
  return files;
}

SwapFailure::SwapFailure(int step, int error_number, fs::path from, fs::path to)
    : std::system_error(error_number, std::generic_category(),
                        from.string() + " -> " + to.string()),
      step_(step),
      from_(std::move(from)),
      to_(std::move(to)) {}

// ---- RestoreLock ------------------------------------------------------------------------------

RestoreLock RestoreLock::take(const fs::path& db_path) {
  FileDescriptor file = open_lock_file(db_path);
  while (::flock(file.get(), LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    fail(errno, db_path);
  }
  return RestoreLock(std::move(file));
}

std::optional<RestoreLock> RestoreLock::try_take(const fs::path& db_path) {
  FileDescriptor file = open_lock_file(db_path);
  if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) return std::nullopt;
  return RestoreLock(std::move(file));
}

// ---- StagedBook -------------------------------------------------------------------------------

StagedBook::StagedBook(const fs::path& db_path, const std::string& suffix, Photos photos)
    : db_path_(db_path),
      folder_(beside(db_path, db_name(db_path) + ".restoring-" + suffix)),
      suffix_(suffix),
      brings_photos_(photos == Photos::Bring) {
  if (::mkdir(folder_.c_str(), PRIVATE_DIRECTORY_MODE) != 0) fail(errno, folder_);
  if (brings_photos_ && ::mkdir(images().c_str(), PRIVATE_DIRECTORY_MODE) != 0) {
    const int error_number = errno;
    remove_tree(folder_);
    fail(error_number, images());
  }
}

StagedBook::~StagedBook() {
  if (!consumed_) remove_tree(folder_);
}

StagedBook::Backups StagedBook::swap_in(const std::string& stamp,
                                        const std::function<void(int)>& after_step,
                                        const SwapFiles& files) {
  // Everything staged reaches the disk before the journal says that it is whole.
  if (brings_photos_) {
    std::error_code error;
    for (fs::directory_iterator it(images(), error), end; !error && it != end;
         it.increment(error)) {
      sync_path(it->path());
    }
    if (error) fail(error.value(), images());
    sync_folder(images());
  }
  if (present(database())) sync_path(database());
  sync_folder(folder_);

  const std::string name = db_name(db_path_);
  fs::path database_backup = beside(db_path_, name + ".bak-" + stamp);
  if (present(database_backup)) {
    database_backup = beside(db_path_, name + ".bak-" + stamp + "-" + suffix_.substr(0, 8));
  }
  const Journal journal{folder_, database_backup,
                        free_name(beside(db_path_, "images.bak-" + stamp))};
  write_journal(db_path_, journal);
  consumed_ = true;  // from here on the swap only goes forward, also after a kill
  if (after_step) after_step(0);
  SwapProgress progress;
  try {
    return run_swap(db_path_, journal, after_step, files, progress);
  } catch (SwapFailure& failure) {
    if (progress.database_placed || !undo_swap(db_path_, journal, progress, files)) throw;
    // The old book is back: without the journal, the staged book is a leftover of this object.
    ::unlink(journal_path(db_path_).c_str());
    consumed_ = false;
    try {
      sync_folder(folder_of(db_path_));
    } catch (const std::system_error&) {
      // The names are right; only their durability is in doubt, as after any rename.
    }
    failure.set_undone(true);
    throw;
  }
}

// ---- Recovery ---------------------------------------------------------------------------------

bool finish_interrupted_restore(const fs::path& db_path) {
  if (!traces_of_a_restore(db_path)) return false;
  const bool journal_seen = present(journal_path(db_path));
  const std::optional<RestoreLock> lock = [&]() -> std::optional<RestoreLock> {
    try {
      return RestoreLock::try_take(db_path);
    } catch (const std::system_error& failure) {
      // A folder that cannot hold the lock file (read-only) cannot hold a restore either.
      if (journal_seen) {
        logger().warning(std::string("cannot take the restore lock: ") + failure.what());
      }
      return std::nullopt;
    }
  }();
  if (!lock) return false;
  const std::optional<Journal> journal = read_journal(db_path);
  remove_leftovers(db_path, journal);
  if (!journal) {
    if (journal_seen) {
      logger().warning("ignoring an unreadable restore journal at " +
                       journal_path(db_path).string());
    }
    return false;
  }
  logger().warning("finishing the restore that was interrupted at " + db_path.string());
  SwapProgress progress;
  run_swap(db_path, *journal, {}, SwapFiles::system(), progress);
  return true;
}

bool restore_under_way(const fs::path& db_path) {
  return present(journal_path(db_path));
}

bool lock_upload_file(int fd) {
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return true;  // a file system without flock: nothing to lock out
  }
  // Another program may have opened the new file as a leftover just before the lock was taken,
  // and removed it since.
  struct stat info {};
  return ::fstat(fd, &info) != 0 || info.st_nlink > 0;
}

void settle_interrupted_restore(const fs::path& db_path, bool first_use) {
  if (!first_use && !restore_under_way(db_path)) return;
  try {
    finish_interrupted_restore(db_path);
  } catch (const std::exception& failure) {
    logger().error(std::string("cannot finish the interrupted restore: ") + failure.what());
  }
}

}  // namespace norimo
