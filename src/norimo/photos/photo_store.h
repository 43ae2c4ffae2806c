// Receipt photos on disk: the photo folder beside the database, storing a photo there, and
// which file (if any) a receipt's `source.image` names.
//
// The folder is `<directory of the database file>/images/`, created owner-only (0700) on first
// use. A stored photo is named `<SHA-256 of its bytes, 64 lower-case hex>.<jpg|png|webp|heic>`,
// so the same photo stored twice is one file. Storing writes a temporary file (0600 from its
// first byte) in the folder, syncs it, renames it into place and syncs the folder
// (replacing_file.h): a reader sees either no file or the whole photo.
//
// What `source.image` may name, tried in this order:
//   1. a stored photo's name (exactly the pattern above) in the photo folder;
//   2. an absolute path without `..` steps to an existing regular file, symbolic links
//      resolved.
// Anything else (relative paths, `..`, directories, devices, FIFOs, missing files) names no
// photo, and nothing outside these two cases is ever opened. A photo is served only when it is
// a regular file of at most kMaxPhotoBytes whose leading bytes are those of a JPEG, PNG, WebP
// or HEIC (image_types.h), checked on the opened file itself each time it is read, so a file
// that changed after it was attached is judged as it is now.
//
// has_photo_file decides without reading any photo bytes (for lists): a stored name counts when
// the file is a regular file within the size limit (it was checked when stored); an absolute
// path counts when it resolves to such a file whose name ends in an image extension (.jpg,
// .jpeg, .png, .webp, .heic, .heif, any case), since its contents are not looked at.
//
// Errors: problems of the photo are values (PhotoProblem); failures to write the folder throw
// std::filesystem::filesystem_error with nothing half written under a photo's name.
// Thread-safety: no state; any thread and process (names are content hashes, renames atomic).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "norimo/photos/image_types.h"

namespace norimo {

inline constexpr std::uintmax_t kMaxPhotoBytes = 20 * 1024 * 1024;

enum class PhotoProblem {
  Unreadable,  // missing, not a regular file, not allowed to be opened, or a read failed
  NotAnImage,  // leading bytes of no supported image type
  TooLarge,    // more than kMaxPhotoBytes
};

struct Photo {
  ImageType type = ImageType::Jpeg;
  std::string bytes;
};

std::filesystem::path photo_folder(const std::filesystem::path& db_path);

// True for exactly `<64 lower-case hex>.<jpg|png|webp|heic>`.
bool is_stored_photo_name(std::string_view name);
// The stored name of these bytes of that type.
std::string stored_photo_name(const Photo& photo);

// Whether a path may name a photo file at all: absolute, without `..` steps (the rule above).
enum class PhotoPathShape { Usable, Relative, DotDotStep };
PhotoPathShape photo_path_shape(const std::filesystem::path& path);

// Reads the file at an absolute path (symbolic links resolved) as a photo.
std::variant<Photo, PhotoProblem> read_photo_file(const std::filesystem::path& path);

// Checks `bytes` as a photo (size, then leading bytes).
std::variant<Photo, PhotoProblem> photo_from_bytes(std::string bytes);

// Stores the photo in `folder` (created 0700 when missing) and answers its stored name; a photo
// already stored under that name is not written again.
std::string store_photo(const std::filesystem::path& folder, const Photo& photo);

// The file a `source.image` value names under the rules above, or nothing. Resolves links but
// does not check the file's type or contents.
std::optional<std::filesystem::path> photo_path_for(const std::filesystem::path& folder,
                                                    std::string_view source_image);

// The servable photo a `source.image` value names, or nothing.
std::optional<Photo> load_photo_for(const std::filesystem::path& folder,
                                    std::string_view source_image);

// Whether a `source.image` value names a servable photo, decided from file metadata alone.
bool has_photo_file(const std::filesystem::path& folder, std::string_view source_image);

// Removes the stored photo of that name from `folder`, with its cached renderings
// (rendering_cache.h); other values are left alone. True when a file was removed.
bool remove_stored_photo(const std::filesystem::path& folder, std::string_view name);

}  // namespace norimo
