/*
 * Wraps POSIX descriptors so that each open one has a single owner, with -1 standing for none. The
 * free functions open, write and sync through that owner and turn a failing call into an exception
 * carrying errno and the path. For data that must survive a crash, a caller writes, syncs the
 * file, and syncs the directory once the name is in place.
 */
#include "norimo/platform/file_descriptor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "norimo/platform/private_files.h"

namespace norimo {

namespace fs = std::filesystem;

void throw_os_failure(int error_number, const fs::path& path) {
  throw std::system_error(error_number, std::generic_category(), path.string());
}

FileDescriptor::FileDescriptor(FileDescriptor&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  // Without this test, self-assignment would close the descriptor and then keep its stale number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

void FileDescriptor::close(const fs::path& path) {
  // The member is emptied before closing, so the destructor cannot close the same number again
  // after the system has given it to another file. Calling this on an empty object fails with
  // EBADF.
  const int fd = std::exchange(fd_, -1);
  // Not retried on EINTR: on Linux the descriptor is released even then.
  if (::close(fd) != 0) throw_os_failure(errno, path);
}

int FileDescriptor::close_reporting_errno() noexcept {
  const int fd = std::exchange(fd_, -1);
  return ::close(fd) != 0 ? errno : 0;
}

int FileDescriptor::release() noexcept {
  return std::exchange(fd_, -1);
}

FileDescriptor open_file(const fs::path& path, int flags) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw_os_failure(errno, path);
  return FileDescriptor(fd);
}

FileDescriptor open_private(const fs::path& path, int extra_flags) {
  FileDescriptor file(open_private_file(path, extra_flags));
  if (!file.valid()) throw_os_failure(errno, path);
  return file;
}

void write_all(const FileDescriptor& file, std::string_view bytes, const fs::path& path) {
  while (!bytes.empty()) {
    // A write may take fewer bytes than offered: if 4 of 10 are accepted, the next round offers
    // the remaining 6.
    const ssize_t written = ::write(file.get(), bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      throw_os_failure(errno, path);
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

void sync_file(const FileDescriptor& file, const fs::path& path) {
  if (::fsync(file.get()) != 0) throw_os_failure(errno, path);
}

void sync_directory(const fs::path& directory) {
  // The parent path of a bare file name is empty, which here means the current directory.
  const FileDescriptor folder =
      open_file(directory.empty() ? fs::path(".") : directory, O_RDONLY | O_DIRECTORY);
  sync_file(folder, directory);
}

}  // namespace norimo
