/*
 * Stores, finds and deletes finished renderings as plain files in a cache folder below the photo
 * folder. The file name carries the original's hash and the requested size, so a lookup is one
 * open and a removal is a scan for a name prefix. Reading treats trouble as a miss, whereas
 * storing throws, and the folder is first created when something is stored.
 */
#include "norimo/photos/rendering_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

#include "norimo/platform/file_descriptor.h"
#include "norimo/platform/private_files.h"
#include "norimo/platform/replacing_file.h"

namespace norimo {
namespace {

namespace fs = std::filesystem;

// Renderings are far below the photo limit; a bigger file is not one of ours.
constexpr off_t kMaxRenderingBytes = 64 * 1024 * 1024;

// Takes the reason from errno, so it must be called before another system call can overwrite it.
[[noreturn]] void throw_cache_error(const std::string& what, const fs::path& path) {
  throw fs::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

void ensure_cache_folder(const fs::path& folder) {
  if (::mkdir(folder.parent_path().c_str(), PRIVATE_DIRECTORY_MODE) != 0 && errno != EEXIST) {
    throw_cache_error("cannot create the photo folder", folder.parent_path());
  }
  if (::mkdir(folder.c_str(), PRIVATE_DIRECTORY_MODE) != 0 && errno != EEXIST) {
    throw_cache_error("cannot create the rendering cache", folder);
  }
  // EEXIST says only that something has this name. lstat does not follow links, so a symbolic link
  // called .cache is refused even if it leads to a folder.
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    errno = ENOTDIR;
    throw_cache_error("the rendering cache is not a folder", folder);
  }
}

}  // namespace

fs::path rendering_cache_folder(const fs::path& photo_folder) {
  return photo_folder / std::string(kRenderingCacheFolderName);
}

// A side of 800 gives "<hash>-800.<extension>"; zero or a negative side gives
// "<hash>-full.<extension>".
std::string rendering_cache_name(std::string_view original_hash, int max_side, ImageType type) {
  return std::string(original_hash) + "-" +
         (max_side > 0 ? std::to_string(max_side) : std::string("full")) + "." +
         std::string(image_extension(type));
}

std::optional<std::string> read_cached_rendering(const fs::path& photo_folder,
                                                 const std::string& name) {
  const fs::path path = rendering_cache_folder(photo_folder) / name;
  // O_NOFOLLOW refuses a symbolic link as the last path part, and O_NONBLOCK keeps the open from
  // hanging on a FIFO before fstat can reject it.
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0 ||
      info.st_size > kMaxRenderingBytes) {
    return std::nullopt;
  }
  std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = ::read(file.get(), bytes.data() + done, bytes.size() - done);
    if (got < 0 && errno == EINTR) continue;
    // An end of file here means the file is shorter than fstat reported; a partial picture counts
    // as a miss.
    if (got <= 0) return std::nullopt;
    done += static_cast<std::size_t>(got);
  }
  return bytes;
}

void store_cached_rendering(const fs::path& photo_folder, const std::string& name,
                            std::string_view bytes) {
  const fs::path folder = rendering_cache_folder(photo_folder);
  ensure_cache_folder(folder);
  replace_file(folder / name, bytes);
}

void remove_cached_renderings(const fs::path& photo_folder, std::string_view original_hash) {
  if (original_hash.empty()) return;
  std::error_code error;
  // The dash makes the whole hash match, so "ab" does not take "abc-full" with it.
  const std::string prefix = std::string(original_hash) + "-";
  // A missing folder sets `error`, which ends the loop at once without throwing.
  for (fs::directory_iterator it(rendering_cache_folder(photo_folder), error), end;
       !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.compare(0, prefix.size(), prefix) == 0) ::unlink(it->path().c_str());
  }
}

}  // namespace norimo
