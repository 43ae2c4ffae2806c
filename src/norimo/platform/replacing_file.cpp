#include "norimo/platform/replacing_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <random>
#include <system_error>

namespace norimo {

namespace fs = std::filesystem;

namespace {

// "<dir>/.<name>.<12 hex digits>.tmp": hidden, and in the target's folder so that the rename
// stays within one file system.
fs::path temporary_name(const fs::path& target, std::uint64_t number) {
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, ".%012llx.tmp",
                static_cast<unsigned long long>(number & 0xffffffffffffULL));
  return target.parent_path() / ("." + target.filename().string() + suffix);
}

}  // namespace

ReplacingFile::ReplacingFile(fs::path target) : target_(std::move(target)) {
  std::random_device seed;
  std::mt19937_64 numbers((static_cast<std::uint64_t>(seed()) << 32) | seed());
  for (int attempt = 0;; ++attempt) {
    temporary_ = temporary_name(target_, numbers());
    try {
      file_ = open_private(temporary_, O_EXCL);
      return;
    } catch (const std::system_error& failure) {
      // Another file of that name: try another; any other failure is the target folder's.
      if (failure.code() == std::errc::file_exists && attempt < 100) continue;
      throw_os_failure(failure.code().value(), target_);
    }
  }
}

ReplacingFile::~ReplacingFile() {
  if (!temporary_gone_) ::unlink(temporary_.c_str());
}

void ReplacingFile::write(std::string_view bytes) {
  try {
    write_all(file_, bytes, target_);
  } catch (...) {
    // The file is not going to be placed; its space goes back at once.
    file_ = FileDescriptor();
    throw;
  }
}

void ReplacingFile::finish_writing() {
  if (!file_.valid()) throw_os_failure(EBADF, target_);
  // The content must be on the disk before the name points at it, and a late write error
  // shows up on close: in either case the file is not put in place.
  sync_file(file_, target_);
  file_.close(target_);
}

void ReplacingFile::commit() {
  finish_writing();
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) throw_os_failure(errno, target_);
  temporary_gone_ = true;
  sync_directory(target_.parent_path());
}

bool ReplacingFile::commit_if_absent() {
  finish_writing();
  // A hard link is made only when the name is free; the temporary name then goes.
  if (::link(temporary_.c_str(), target_.c_str()) != 0) {
    if (errno == EEXIST) {
      ::unlink(temporary_.c_str());
      temporary_gone_ = true;
      return false;
    }
    throw_os_failure(errno, target_);
  }
  ::unlink(temporary_.c_str());
  temporary_gone_ = true;
  sync_directory(target_.parent_path());
  return true;
}

void replace_file(const fs::path& target, std::string_view bytes) {
  ReplacingFile file(target);
  file.write(bytes);
  file.commit();
}

}  // namespace norimo
