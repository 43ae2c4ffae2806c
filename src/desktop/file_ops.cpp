#include "desktop/file_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "norimo/platform/private_files.h"

namespace norimo::desktop {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(int error_number, const fs::path& path) {
  throw std::system_error(error_number, std::generic_category(), path.string());
}

// Owns one open descriptor.
class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  // Closes now so that a failing close (a late write error) is reported.
  void close_checked(const fs::path& path) {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) fail(errno, path);
  }

 private:
  int fd_;
};

UniqueFd open_or_fail(const fs::path& path, int flags) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) fail(errno, path);
  return UniqueFd(fd);
}

void write_all(const UniqueFd& fd, std::string_view bytes, const fs::path& path) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd.get(), bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      fail(errno, path);
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

// A file the program writes may hold receipts or the user's settings: private from its first
// byte, whether it is new or an existing file being replaced.
UniqueFd open_private_or_fail(const fs::path& path) {
  const int fd = open_private_file(path, O_TRUNC);
  if (fd < 0) fail(errno, path);
  return UniqueFd(fd);
}

}  // namespace

std::string read_whole_file(const fs::path& path) {
  UniqueFd fd = open_or_fail(path, O_RDONLY);
  std::string content;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      fail(errno, path);
    }
    if (got == 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
  }
  return content;
}

void write_whole_file(const fs::path& path, std::string_view bytes) {
  UniqueFd fd = open_private_or_fail(path);
  write_all(fd, bytes, path);
  fd.close_checked(path);
}

void copy_file_with_metadata(const fs::path& from, const fs::path& to) {
  UniqueFd source = open_or_fail(from, O_RDONLY);
  struct stat source_stat {};
  if (::fstat(source.get(), &source_stat) != 0) fail(errno, from);

  struct stat target_stat {};
  if (::stat(to.c_str(), &target_stat) == 0 && target_stat.st_dev == source_stat.st_dev &&
      target_stat.st_ino == source_stat.st_ino) {
    fail(EINVAL, to);  // the same file: truncating it would destroy the source
  }

  UniqueFd target = open_private_or_fail(to);
  // A half-written copy is worse than none: it would pass for a complete one.
  try {
    char buffer[65536];
    for (;;) {
      const ssize_t got = ::read(source.get(), buffer, sizeof buffer);
      if (got < 0) {
        if (errno == EINTR) continue;
        fail(errno, from);
      }
      if (got == 0) break;
      write_all(target, std::string_view(buffer, static_cast<std::size_t>(got)), to);
    }
    const struct timespec times[2] = {source_stat.st_atim, source_stat.st_mtim};
    if (::futimens(target.get(), times) != 0) fail(errno, to);
    target.close_checked(to);
  } catch (...) {
    ::unlink(to.c_str());
    throw;
  }
}

void copy_file_times(const fs::path& from, const fs::path& to) {
  struct stat source_stat {};
  if (::stat(from.c_str(), &source_stat) != 0) fail(errno, from);
  const struct timespec times[2] = {source_stat.st_atim, source_stat.st_mtim};
  if (::utimensat(AT_FDCWD, to.c_str(), times, 0) != 0) fail(errno, to);
}

void create_directories(const fs::path& directory) {
  create_private_directories(directory);
}

bool is_permission_failure(const std::system_error& failure) {
  return failure.code() == std::errc::permission_denied ||
         failure.code() == std::errc::operation_not_permitted;
}

}  // namespace norimo::desktop
