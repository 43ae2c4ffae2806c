// Owning an open file descriptor, and the few POSIX steps around one that norimo takes in many
// places: opening, writing every byte, syncing, closing with the close's own failure reported.
//
// Failures, as in private_files.h: std::system_error whose code is the errno value (compare with
// std::errc) and whose what() reads "<path>: <system's description>". A function that answers a
// value instead says so. No shared state; any thread.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

namespace norimo {

// Throws the failure of the convention above for `error_number` (an errno value) at `path`.
[[noreturn]] void throw_os_failure(int error_number, const std::filesystem::path& path);

// Closes its descriptor when it goes out of scope. A failing close in the destructor is lost:
// call close() where a late write error matters. Copying is refused; moving hands it over.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept;
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor();

  int get() const noexcept { return fd_; }
  bool valid() const noexcept { return fd_ >= 0; }

  // Closes now, so that a failing close (a late write error) is reported; `path` names the file
  // in the failure. The descriptor is given up either way.
  void close(const std::filesystem::path& path);
  // The same for callers that report failures as errno values: 0 when the close succeeded, else
  // its errno value. The descriptor is given up either way.
  int close_reporting_errno() noexcept;
  // Gives the descriptor up without closing it; whoever takes the answer closes it.
  int release() noexcept;

 private:
  int fd_ = -1;
};

// Opens `path` with `flags` | O_CLOEXEC, retrying when a signal interrupts the call.
FileDescriptor open_file(const std::filesystem::path& path, int flags);

// Opens `path` with open_private_file (private_files.h): 0600 before the first byte is written.
FileDescriptor open_private(const std::filesystem::path& path, int extra_flags);

// Writes all of `bytes`, going on after short writes and interruptions.
void write_all(const FileDescriptor& file, std::string_view bytes,
               const std::filesystem::path& path);

// Flushes the file's data and metadata to the disk.
void sync_file(const FileDescriptor& file, const std::filesystem::path& path);

// Flushes a directory, so that a name just created or renamed in it survives a crash.
void sync_directory(const std::filesystem::path& directory);

}  // namespace norimo
