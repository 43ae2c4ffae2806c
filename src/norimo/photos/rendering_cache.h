// Renderings of photos kept for the next request, in the cache folder of the photo folder
// (<photo folder>/.cache/, owner-only 0700, files 0600). A rendering is named by the original's
// SHA-256 (64 lower-case hex), the long side it was made for and its type:
// `<hash>-<max side, or "full">.<jpg|png>`. Everything in the folder can be made again from the
// originals: a missing or unreadable file is simply made again, and backups leave the folder
// out.
//
// A file is written through replace_file (replacing_file.h), so a reader sees a whole rendering
// or none. Two processes making the same rendering at once both
// write it; the second rename wins and both files are the same.
//
// Errors: reading answers nothing; writing throws std::system_error (the caller may go on
// without the cache). Thread-safety: no state; any thread and process.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "norimo/photos/image_types.h"

namespace norimo {

inline constexpr std::string_view kRenderingCacheFolderName = ".cache";

std::filesystem::path rendering_cache_folder(const std::filesystem::path& photo_folder);

// The cache file name of a rendering; `max_side` 0 is the full size.
std::string rendering_cache_name(std::string_view original_hash, int max_side, ImageType type);

// The bytes of a cached rendering, or nothing.
std::optional<std::string> read_cached_rendering(const std::filesystem::path& photo_folder,
                                                 const std::string& name);

void store_cached_rendering(const std::filesystem::path& photo_folder, const std::string& name,
                            std::string_view bytes);

// Removes every rendering of that original (after the original itself was removed).
void remove_cached_renderings(const std::filesystem::path& photo_folder,
                              std::string_view original_hash);

}  // namespace norimo
