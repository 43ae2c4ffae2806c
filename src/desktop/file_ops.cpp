/*
 * File helpers that work on raw descriptors and report failures with the path involved. Reading
 * and copying loop over a fixed buffer until read answers 0, so file size need not be known
 * beforehand. Writing and copying truncate the target in place, so other readers can see it
 * half-filled.
 */
#include "desktop/file_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "norimo/platform/file_descriptor.h"
#include "norimo/platform/private_files.h"

namespace norimo::desktop {

namespace fs = std::filesystem;

std::string read_whole_file(const fs::path& path) {
  const FileDescriptor fd = open_file(path, O_RDONLY);
  std::string content;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      // A signal may interrupt the read before any data arrives; that is no failure, so the call
      // is repeated.
      if (errno == EINTR) continue;
      throw_os_failure(errno, path);
    }
    if (got == 0) break;
    // Only the first got bytes are fresh; the rest of the buffer may hold data from an earlier
    // round.
    content.append(buffer, static_cast<std::size_t>(got));
  }
  return content;
}

void write_whole_file(const fs::path& path, std::string_view bytes) {
  FileDescriptor fd = open_private(path, O_TRUNC);
  write_all(fd, bytes, path);
  fd.close(path);
}

void copy_file_with_metadata(const fs::path& from, const fs::path& to) {
  const FileDescriptor source = open_file(from, O_RDONLY);
  struct stat source_stat {};
  // Taken from the open descriptor before the first read, so the times belong to the file being
  // copied and are not altered by the copying.
  if (::fstat(source.get(), &source_stat) != 0) throw_os_failure(errno, from);

  struct stat target_stat {};
  // Comparing device and inode also catches hard links and symbolic links to the source, which a
  // comparison of paths would miss.
  if (::stat(to.c_str(), &target_stat) == 0 && target_stat.st_dev == source_stat.st_dev &&
      target_stat.st_ino == source_stat.st_ino) {
    throw_os_failure(EINVAL, to);  // the same file: truncating it would destroy the source
  }

  FileDescriptor target = open_private(to, O_TRUNC);
  // A half-written copy is worse than none: it would pass for a complete one.
  try {
    char buffer[65536];
    for (;;) {
      const ssize_t got = ::read(source.get(), buffer, sizeof buffer);
      if (got < 0) {
        if (errno == EINTR) continue;
        throw_os_failure(errno, from);
      }
      if (got == 0) break;
      write_all(target, std::string_view(buffer, static_cast<std::size_t>(got)), to);
    }
    const struct timespec times[2] = {source_stat.st_atim, source_stat.st_mtim};
    // Must follow the last write, which would otherwise set a new modification time.
    if (::futimens(target.get(), times) != 0) throw_os_failure(errno, to);
    // Closing inside the try means that a failure thrown here also removes the copy.
    target.close(to);
  } catch (...) {
    ::unlink(to.c_str());
    throw;
  }
}

void copy_file_times(const fs::path& from, const fs::path& to) {
  struct stat source_stat {};
  if (::stat(from.c_str(), &source_stat) != 0) throw_os_failure(errno, from);
  const struct timespec times[2] = {source_stat.st_atim, source_stat.st_mtim};
  // The flag 0 follows a symbolic link, so the file it points to gets the times.
  if (::utimensat(AT_FDCWD, to.c_str(), times, 0) != 0) throw_os_failure(errno, to);
}

void create_directories(const fs::path& directory) {
  create_private_directories(directory);
}

// Covers both EACCES and EPERM, which systems use for different kinds of refusal.
bool is_permission_failure(const std::system_error& failure) {
  return failure.code() == std::errc::permission_denied ||
         failure.code() == std::errc::operation_not_permitted;
}

}  // namespace norimo::desktop
