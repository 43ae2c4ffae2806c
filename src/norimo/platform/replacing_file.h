// The one way norimo replaces a file whole: the new content goes to a temporary file beside the
// target, which is synced, renamed over the target and followed by a sync of the folder. A
// reader sees the old file or the new one, never a part; a write that fails half-way (a full
// disk, a failure while the content is produced) leaves the old file as it was and no
// temporary file behind; after commit() returns, the new file survives a crash.
//
//   ReplacingFile file(path);   // creates "<dir>/.<name>.<random>.tmp", 0600
//   file.write(bytes); ...
//   file.commit();              // syncs, closes, renames over `path`, syncs the folder
//
// Without commit() (an exception, an early return) the destructor removes the temporary file.
// The file is owner-only (0600) from its first byte (private_files.h): what norimo writes holds
// receipts, settings or secrets. The target's folder must exist.
//
// Failures throw std::system_error whose code is the errno value and whose what() reads
// "<target path>: <system's description>" (file_descriptor.h). One object per file, one thread
// at a time; any number of objects in parallel, also in several processes.
#pragma once

#include <filesystem>
#include <string_view>

#include "norimo/platform/file_descriptor.h"

namespace norimo {

class ReplacingFile {
 public:
  explicit ReplacingFile(std::filesystem::path target);
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;
  ~ReplacingFile();

  void write(std::string_view bytes);

  // Puts the file in place of the target, replacing what is there.
  void commit();

  // Puts the file in place only when nothing has the target's name yet: false (and the
  // temporary file removed) when something has, for instance a file another process has just
  // put there.
  bool commit_if_absent();

  const std::filesystem::path& temporary_path() const { return temporary_; }

 private:
  void finish_writing();

  std::filesystem::path target_;
  std::filesystem::path temporary_;
  FileDescriptor file_;
  bool temporary_gone_ = false;  // renamed into place or removed
};

// Replaces the file at `target` by one holding exactly `bytes`, as above.
void replace_file(const std::filesystem::path& target, std::string_view bytes);

}  // namespace norimo
