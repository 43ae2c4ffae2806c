// Small POSIX file operations for the desktop program, with the operating system's own
// failure reasons. Every failure throws std::system_error whose code is the errno value
// (compare with std::errc) and whose what() reads "<path>: <system's description>", ready to
// be shown to a user. Descriptors are closed on every path.
//
// No shared state; any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace norimo::desktop {

// The whole content of a file as bytes.
std::string read_whole_file(const std::filesystem::path& path);

// Writes `bytes` over the file in place (created when missing, else truncated first). The file
// is 0600 before the first byte is written, a replaced file included (private_files.h).
void write_whole_file(const std::filesystem::path& path, std::string_view bytes);

// Copies the bytes of `from` to `to` (replacing it; 0600 before the first byte, like
// write_whole_file), then gives `to` the access and modification times of `from`. Refuses
// (errc::invalid_argument) when both name the same file, which would otherwise truncate the
// source before it is read.
void copy_file_with_metadata(const std::filesystem::path& from, const std::filesystem::path& to);

// Gives `to` the access and modification times of `from`.
void copy_file_times(const std::filesystem::path& from, const std::filesystem::path& to);

// Creates the directory and its missing parents, each new one 0700.
void create_directories(const std::filesystem::path& directory);

// True for the failures a user fixes with permissions (EACCES, EPERM).
bool is_permission_failure(const std::system_error& failure);

}  // namespace norimo::desktop
