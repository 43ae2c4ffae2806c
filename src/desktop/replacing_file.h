// A file written under a temporary name beside its final path and put in place by a rename
// once it is complete, so that a write that fails half-way (a full disk, a database failure
// while the content is produced) leaves no file that looks complete, and an older file of that
// name stays as it was until the new one replaces it whole.
//
//   ReplacingFile file(path);   // creates "<dir>/.<name>.<random>.part"
//   file.write(bytes); ...
//   file.commit();              // closes, checks, renames over `path`
//
// Without commit() (an exception, an early return) the destructor removes the temporary file.
// Failures throw std::system_error with the errno value and "<path>: <system's description>".
// The file is created 0600 (private_files.h): what it receives is the whole receipt book.
//
// One object per file, one thread at a time.
#pragma once

#include <filesystem>
#include <string_view>

namespace norimo::desktop {

class ReplacingFile {
 public:
  explicit ReplacingFile(std::filesystem::path target);
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;
  ~ReplacingFile();

  void write(std::string_view bytes);
  void commit();

  const std::filesystem::path& temporary_path() const { return temporary_; }

 private:
  std::filesystem::path target_;
  std::filesystem::path temporary_;
  int fd_ = -1;
  bool committed_ = false;
};

}  // namespace norimo::desktop
