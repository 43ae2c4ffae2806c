#include "desktop/replacing_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <string>
#include <system_error>

#include "norimo/platform/private_files.h"

namespace norimo::desktop {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail_at(int error_number, const fs::path& path) {
  throw std::system_error(error_number, std::generic_category(), path.string());
}

// "<dir>/.<name>.<6 hex digits>.part": hidden, and in the target's directory so that the rename
// stays within one file system.
fs::path temporary_name(const fs::path& target, std::uint32_t number) {
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, ".%06x.part", number & 0xffffffu);
  return target.parent_path() / ("." + target.filename().string() + suffix);
}

}  // namespace

ReplacingFile::ReplacingFile(fs::path target) : target_(std::move(target)) {
  std::random_device seed;
  std::minstd_rand numbers(seed());
  for (int attempt = 0; fd_ < 0; ++attempt) {
    temporary_ = temporary_name(target_, static_cast<std::uint32_t>(numbers()));
    fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, PRIVATE_FILE_MODE);
    if (fd_ >= 0) break;
    // Another file of that name: try another; any other failure is the target directory's.
    if (errno == EEXIST && attempt < 100) continue;
    if (errno == EINTR) continue;
    fail_at(errno, target_);
  }
}

ReplacingFile::~ReplacingFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_) ::unlink(temporary_.c_str());
}

void ReplacingFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      fail_at(errno, target_);
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

void ReplacingFile::commit() {
  const int fd = fd_;
  fd_ = -1;
  // A late write error shows up on close; the file is not put in place then.
  if (::close(fd) != 0) fail_at(errno, target_);
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) fail_at(errno, target_);
  committed_ = true;
}

}  // namespace norimo::desktop
