/*
 * Creates files and directories that only their owner can use, and tightens an existing database
 * that other accounts can reach. New files get their mode checked on the open descriptor before a
 * caller can write. For databases, a path chosen through the environment is merely reported on,
 * while the default location is changed and the changes are logged in one warning.
 */
#include "norimo/platform/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "norimo/platform/file_descriptor.h"
#include "norimo/platform/logging.h"

namespace norimo {

namespace fs = std::filesystem;

namespace {

const Logger& logger() {
  static const Logger instance("norimo.storage");
  return instance;
}

constexpr mode_t SHARED_BITS = S_IRWXG | S_IRWXO;

std::string octal(mode_t mode) {
  char text[8];
  // The mask drops the file type bits: a regular file's 0100644 prints as "0644".
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// Narrows `path` to `wanted` when group or others have any access to it; appends what changed
// to `changes`. A path that does not exist is left alone.
void narrow(const fs::path& path, mode_t wanted, std::vector<std::string>& changes) {
  struct stat info {};
  // chmod follows symbolic links, so a link is skipped to keep its target's mode unchanged.
  if (::lstat(path.c_str(), &info) != 0 || S_ISLNK(info.st_mode)) return;
  // A mode such as 0400 stays as it is, even though it differs from `wanted`; 0644 has shared bits
  // and is replaced.
  if ((info.st_mode & SHARED_BITS) == 0) return;
  if (::chmod(path.c_str(), wanted) != 0) {
    const int error_number = errno;
    logger().warning("cannot make " + path.string() + " private (mode " + octal(info.st_mode) +
                     "): " + std::generic_category().message(error_number));
    return;
  }
  changes.push_back(path.string() + " " + octal(info.st_mode) + " -> " + octal(wanted));
}

}  // namespace

void create_private_directories(const fs::path& directory) {
  if (directory.empty()) return;
  fs::path partial;
  // For a/b/c this tries a, a/b and a/b/c in turn. Directories that already exist keep their mode.
  for (const fs::path& part : directory) {
    partial /= part;
    if (::mkdir(partial.c_str(), PRIVATE_DIRECTORY_MODE) == 0) continue;
    const int error_number = errno;
    struct stat info {};
    // stat follows links, so a symbolic link to a directory is accepted as a path part.
    if (error_number == EEXIST && ::stat(partial.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      continue;
    }
    throw_os_failure(error_number == EEXIST ? ENOTDIR : error_number, partial);
  }
}

int open_private_file(const fs::path& path, int extra_flags) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | extra_flags, PRIVATE_FILE_MODE);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  FileDescriptor file(fd);
  // The creation mode applies only to a new file (and the umask may take owner bits from it);
  // an existing file keeps its mode unless it is changed here, before anything is written.
  struct stat info {};
  if (::fstat(fd, &info) != 0 ||
      ((info.st_mode & 07777) != PRIVATE_FILE_MODE && ::fchmod(fd, PRIVATE_FILE_MODE) != 0)) {
    // Closing may overwrite errno, and callers read the reason for the -1 from it.
    const int error_number = errno;
    file.close_reporting_errno();
    errno = error_number;
    return -1;
  }
  return file.release();
}

bool create_private_file(const fs::path& path) {
  // O_EXCL makes the existence test and the creation one step, so of two programs racing for the
  // name just one gets true.
  FileDescriptor file(open_private_file(path, O_EXCL));
  if (!file.valid()) {
    if (errno == EEXIST) return false;
    throw_os_failure(errno, path);
  }
  file.close(path);
  return true;
}

bool database_path_chosen_by_user() {
  const char* configured = std::getenv("NORIMO_DB_PATH");
  // An empty variable counts as unset.
  return configured != nullptr && *configured != '\0';
}

void secure_database_location(const fs::path& db_path, bool chosen_by_user) {
  if (chosen_by_user) {
    struct stat info {};
    // Only read permission for group or others is looked at, and a missing file passes silently.
    if (::stat(db_path.c_str(), &info) == 0 && (info.st_mode & (S_IRGRP | S_IROTH)) != 0) {
      logger().info("the database " + db_path.string() + " is readable by other accounts (mode " +
                    octal(info.st_mode) + "); it keeps the mode its owner gave it");
    }
    return;
  }
  std::vector<std::string> changes;
  if (db_path.has_parent_path()) narrow(db_path.parent_path(), PRIVATE_DIRECTORY_MODE, changes);
  // The empty suffix is the database itself; the others are SQLite's companion files, which can
  // hold the same content. Those that do not exist are skipped by narrow().
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
    narrow(db_path.string() + suffix, PRIVATE_FILE_MODE, changes);
  }
  if (changes.empty()) return;
  std::string message = "the receipt book was readable by other accounts; made private: ";
  for (std::size_t i = 0; i < changes.size(); ++i) {
    if (i > 0) message += ", ";
    message += changes[i];
  }
  logger().warning(message);
}

}  // namespace norimo
