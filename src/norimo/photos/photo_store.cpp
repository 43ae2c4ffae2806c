/*
 * Checks photos that arrive as bytes or as a path, stores them under a name made from their hash,
 * and finds the file a `source.image` value stands for. Each way of reading a file ends in
 * read_regular_file and then photo_from_bytes, so size and leading bytes are judged in one place.
 * is_stored_photo_name decides whether a value is looked up in the photo folder or as an absolute
 * path, and also what may be deleted.
 */
#include "norimo/photos/photo_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <system_error>

#include "norimo/photos/rendering_cache.h"
#include "norimo/platform/file_descriptor.h"
#include "norimo/platform/replacing_file.h"
#include "norimo/platform/sha256.h"

namespace norimo {
namespace {

namespace fs = std::filesystem;

// Also the index of the dot in a stored name.
constexpr std::size_t kHashHexLength = 64;

// Takes the error from errno, so call it before anything else can change errno, or set errno
// first.
[[noreturn]] void throw_errno(const std::string& what, const fs::path& path) {
  throw fs::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

// Compares whole steps: "/a/../b.jpg" has one, "/a/..b/c.jpg" has none.
bool has_dot_dot_step(const fs::path& path) {
  return std::any_of(path.begin(), path.end(), [](const fs::path& step) { return step == ".."; });
}

// realpath needs every step to exist, so a missing file or a loop of links gives nothing. It may
// write up to PATH_MAX bytes, hence the buffer's size.
std::optional<fs::path> resolved(const fs::path& path) {
  char buffer[PATH_MAX];
  if (::realpath(path.c_str(), buffer) == nullptr) return std::nullopt;
  return fs::path(buffer);
}

bool is_image_file_name(const fs::path& path) {
  std::string extension = path.extension().string();
  // The cast matters: tolower is undefined for negative values, which a plain char can hold.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static constexpr std::array<std::string_view, 6> kExtensions = {".jpg",  ".jpeg", ".png",
                                                                  ".webp", ".heic", ".heif"};
  return std::find(kExtensions.begin(), kExtensions.end(), extension) != kExtensions.end();
}

// Reads a regular file whose last step is not a symbolic link. The type is checked before the
// file is opened (so no device or FIFO is ever opened) and again on the opened file, which must
// be the one that was checked.
std::variant<Photo, PhotoProblem> read_regular_file(const fs::path& path) {
  struct stat before {};
  if (::lstat(path.c_str(), &before) != 0 || !S_ISREG(before.st_mode)) {
    return PhotoProblem::Unreadable;
  }
  if (static_cast<std::uintmax_t>(before.st_size) > kMaxPhotoBytes) return PhotoProblem::TooLarge;
  // These flags cover a file exchanged since lstat: O_NOFOLLOW fails on a symbolic link,
  // O_NONBLOCK keeps the open from waiting on a FIFO, and O_NOCTTY keeps a terminal from becoming
  // the process's own.
  FileDescriptor file(
      ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!file.valid()) return PhotoProblem::Unreadable;
  struct stat opened {};
  if (::fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
      opened.st_dev != before.st_dev || opened.st_ino != before.st_ino) {
    return PhotoProblem::Unreadable;
  }
  if (static_cast<std::uintmax_t>(opened.st_size) > kMaxPhotoBytes) return PhotoProblem::TooLarge;
  // Reading stops one chunk past the limit at most, which tells a file that grew since fstat.
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(opened.st_size));
  std::array<char, 64 * 1024> chunk{};
  // The `<=` allows one more read at exactly the limit: after 320 full chunks (20971520 bytes) it
  // finds either the end or extra bytes. With extra bytes the loop ends, and photo_from_bytes
  // answers TooLarge.
  while (bytes.size() <= kMaxPhotoBytes) {
    const ssize_t got = ::read(file.get(), chunk.data(), chunk.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return PhotoProblem::Unreadable;
    }
    if (got == 0) break;
    bytes.append(chunk.data(), static_cast<std::size_t>(got));
  }
  return photo_from_bytes(std::move(bytes));
}

// Creates the last step only; a missing parent throws. An existing folder, or a link to one, is
// accepted with the permissions it has.
void ensure_folder(const fs::path& folder) {
  if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return;
    // mkdir left EEXIST, which would hide the real reason from throw_errno: something other than a
    // folder is in the way.
    errno = ENOTDIR;
  }
  throw_errno("cannot create the photo folder", folder);
}

}  // namespace

fs::path photo_folder(const fs::path& db_path) {
  return db_path.parent_path() / "images";
}

bool is_stored_photo_name(std::string_view name) {
  // The length is tested first because name[64] is read next; it also demands at least one
  // character after the dot.
  if (name.size() <= kHashHexLength + 1 || name[kHashHexLength] != '.') return false;
  const std::string_view hash = name.substr(0, kHashHexLength);
  const bool lower_hex = std::all_of(hash.begin(), hash.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  });
  return lower_hex && image_type_from_extension(name.substr(kHashHexLength + 1)).has_value();
}

// The result has to satisfy is_stored_photo_name, or photo_path_for would not look for it in the
// folder.
std::string stored_photo_name(const Photo& photo) {
  return sha256_hex(photo.bytes) + "." + std::string(image_extension(photo.type));
}

std::variant<Photo, PhotoProblem> photo_from_bytes(std::string bytes) {
  if (bytes.size() > kMaxPhotoBytes) return PhotoProblem::TooLarge;
  // Sniffing must come before the move below, since the view points into `bytes`.
  const auto type =
      sniff_image_type(std::string_view(bytes).substr(0, std::min(bytes.size(), kImageSniffBytes)));
  if (!type) return PhotoProblem::NotAnImage;
  return Photo{*type, std::move(bytes)};
}

// Looks at the text alone, not the disk. "../a.jpg" is Relative, because that test comes first.
PhotoPathShape photo_path_shape(const fs::path& path) {
  if (!path.is_absolute()) return PhotoPathShape::Relative;
  if (has_dot_dot_step(path)) return PhotoPathShape::DotDotStep;
  return PhotoPathShape::Usable;
}

std::variant<Photo, PhotoProblem> read_photo_file(const fs::path& path) {
  // Must precede resolved(), which would fold `..` steps away and let them pass.
  if (photo_path_shape(path) != PhotoPathShape::Usable) return PhotoProblem::Unreadable;
  const auto target = resolved(path);
  if (!target) return PhotoProblem::Unreadable;
  return read_regular_file(*target);
}

std::string store_photo(const fs::path& folder, const Photo& photo) {
  const std::string name = stored_photo_name(photo);
  ensure_folder(folder);
  const fs::path target = folder / name;
  struct stat existing {};
  // The name is the content's hash, so a regular file of equal size is taken as this photo without
  // being read. One of another size, such as a cut-off copy, is written again.
  if (::lstat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) &&
      static_cast<std::size_t>(existing.st_size) == photo.bytes.size()) {
    return name;
  }
  try {
    replace_file(target, photo.bytes);
  } catch (const std::system_error& failure) {
    throw fs::filesystem_error("cannot store photo", target, failure.code());
  }
  return name;
}

// A stored name gives a path even when no such file exists; an absolute path must exist to be
// resolved.
std::optional<fs::path> photo_path_for(const fs::path& folder, std::string_view source_image) {
  if (is_stored_photo_name(source_image)) return folder / std::string(source_image);
  const fs::path named{std::string(source_image)};
  if (!named.is_absolute() || has_dot_dot_step(named)) return std::nullopt;
  return resolved(named);
}

// The type comes from the bytes read, not from the extension: PNG data in a file named .jpg loads
// as Png. The kind of problem is dropped.
std::optional<Photo> load_photo_for(const fs::path& folder, std::string_view source_image) {
  const auto path = photo_path_for(folder, source_image);
  if (!path) return std::nullopt;
  auto read = read_regular_file(*path);
  if (auto* photo = std::get_if<Photo>(&read)) return std::move(*photo);
  return std::nullopt;
}

bool has_photo_file(const fs::path& folder, std::string_view source_image) {
  const auto path = photo_path_for(folder, source_image);
  if (!path) return false;
  // Tests the resolved name, so a link a.jpg that leads to b.bin does not count.
  if (!is_stored_photo_name(source_image) && !is_image_file_name(*path)) return false;
  struct stat info {};
  return ::lstat(path->c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
         static_cast<std::uintmax_t>(info.st_size) <= kMaxPhotoBytes;
}

// The name test keeps deletion to photo names inside the folder. If unlink fails, a missing file
// included, the cached renderings stay; otherwise they are removed by the hash alone, without the
// extension.
bool remove_stored_photo(const fs::path& folder, std::string_view name) {
  if (!is_stored_photo_name(name)) return false;
  if (::unlink((folder / std::string(name)).c_str()) != 0) return false;
  remove_cached_renderings(folder, name.substr(0, kHashHexLength));
  return true;
}

}  // namespace norimo
