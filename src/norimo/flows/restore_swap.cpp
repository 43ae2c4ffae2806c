#include "norimo/flows/restore_swap.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

void rename_or_fail(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) fail(errno, from);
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

// Steps 1 to 5 of the header, each skipped when done; `after_step` sees each one's number.
StagedBook::Backups run_swap(const fs::path& db_path, const Journal& journal,
                             const std::function<void(int)>& after_step) {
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
    if (::link(db_path.c_str(), journal.database_backup.c_str()) != 0) {
      const int error_number = errno;
      if (error_number != EPERM && error_number != ENOTSUP && error_number != EMLINK) {
        fail(error_number, journal.database_backup);
      }
      rename_or_fail(db_path, journal.database_backup);
    }
    sync_folder(folder);
  }
  if (present(journal.database_backup)) backups.database = fs::absolute(journal.database_backup);
  done(1);

  // 2-3.
  if (present(staged_images)) {
    if (present(images)) {
      const fs::path aside = free_name(journal.images_backup);
      rename_or_fail(images, aside);
      backups.images = fs::absolute(aside);
    }
    done(2);
    rename_or_fail(staged_images, images);
    sync_folder(folder);
  } else {
    done(2);
    if (present(journal.images_backup)) backups.images = fs::absolute(journal.images_backup);
  }
  done(3);

  // 4.
  if (present(staged_db)) {
    rename_or_fail(staged_db, db_path);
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
    logger().info("removing " + it->path().string() + ", left by an interrupted restore");
    remove_tree(it->path());
  }
}

FileDescriptor open_lock_file(const fs::path& db_path) {
  if (db_path.has_parent_path()) create_private_directories(db_path.parent_path());
  const fs::path path = beside(db_path, db_name(db_path) + ".restore-lock");
  FileDescriptor file(open_private_file(path, 0));
  if (!file.valid()) fail(errno, path);
  return file;
}

}  // namespace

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

StagedBook::StagedBook(const fs::path& db_path, const std::string& suffix)
    : db_path_(db_path),
      folder_(beside(db_path, db_name(db_path) + ".restoring-" + suffix)),
      suffix_(suffix) {
  if (::mkdir(folder_.c_str(), PRIVATE_DIRECTORY_MODE) != 0) fail(errno, folder_);
  if (::mkdir(images().c_str(), PRIVATE_DIRECTORY_MODE) != 0) {
    const int error_number = errno;
    remove_tree(folder_);
    fail(error_number, images());
  }
}

StagedBook::~StagedBook() {
  if (!consumed_) remove_tree(folder_);
}

StagedBook::Backups StagedBook::swap_in(const std::string& stamp,
                                        const std::function<void(int)>& after_step) {
  // Everything staged reaches the disk before the journal says that it is whole.
  std::error_code error;
  for (fs::directory_iterator it(images(), error), end; !error && it != end; it.increment(error)) {
    sync_path(it->path());
  }
  if (error) fail(error.value(), images());
  sync_folder(images());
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
  return run_swap(db_path_, journal, after_step);
}

// ---- Recovery ---------------------------------------------------------------------------------

bool finish_interrupted_restore(const fs::path& db_path) {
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
  run_swap(db_path, *journal, {});
  return true;
}

bool restore_under_way(const fs::path& db_path) {
  return present(journal_path(db_path));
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
