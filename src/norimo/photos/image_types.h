// Photo types the receipt book keeps: recognised by their leading bytes only, never by a file
// name or a declared media type, so that a renamed text file is never taken for a photo.
//
// sniff_image_type looks at the first bytes of a file (at least kImageSniffBytes when the file
// is that long; fewer bytes simply match less) and names the type when they are those of a JPEG,
// PNG, WebP or HEIC (HEIF with HEVC brands) file. The text helpers give each type's file-name
// extension ("jpg", "png", "webp", "heic") and media type ("image/jpeg", ...); the parsers take
// a media type (parameters and case ignored) or an extension (without the dot, lower case) back.
//
// Pure functions that never fail on any input; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace norimo {

enum class ImageType { Jpeg, Png, Webp, Heic };

// How many leading bytes sniff_image_type can make use of.
inline constexpr std::size_t kImageSniffBytes = 64;

std::optional<ImageType> sniff_image_type(std::string_view leading_bytes);

std::string_view image_extension(ImageType type);
std::string_view image_media_type(ImageType type);

std::optional<ImageType> image_type_from_media_type(std::string_view media_type);
std::optional<ImageType> image_type_from_extension(std::string_view extension);

}  // namespace norimo
