#include "norimo/photos/image_types.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>

namespace norimo {
namespace {

bool starts_with_bytes(std::string_view bytes, std::string_view prefix) {
  return bytes.substr(0, prefix.size()) == prefix;
}

std::uint32_t big_endian_u32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  }
  return value;
}

// Brands of HEIF files whose pictures are HEVC coded; "mif1"/"msf1" alone are generic HEIF
// (AVIF files carry them as well), so they count only together with one of these.
bool is_hevc_brand(std::string_view brand) {
  static constexpr std::array<std::string_view, 8> kBrands = {"heic", "heix", "heim", "heis",
                                                              "hevc", "hevx", "hevm", "hevs"};
  return std::find(kBrands.begin(), kBrands.end(), brand) != kBrands.end();
}

// An ISO base media file starts with its `ftyp` box: size, "ftyp", major brand, minor version,
// then compatible brands up to the box's end.
bool is_heic(std::string_view bytes) {
  if (bytes.size() < 12 || bytes.substr(4, 4) != "ftyp") return false;
  if (is_hevc_brand(bytes.substr(8, 4))) return true;
  const std::string_view major = bytes.substr(8, 4);
  if (major != "mif1" && major != "msf1") return false;
  // Only the leading kImageSniffBytes count, so that a caller holding just those gets the same
  // answer as one holding the whole file.
  const std::size_t box_end =
      std::min<std::size_t>({big_endian_u32(bytes, 0), bytes.size(), kImageSniffBytes});
  for (std::size_t at = 16; at + 4 <= box_end; at += 4) {
    if (is_hevc_brand(bytes.substr(at, 4))) return true;
  }
  return false;
}

std::string lower_ascii(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lowered;
}

std::string_view trim_spaces(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<ImageType> sniff_image_type(std::string_view bytes) {
  if (starts_with_bytes(bytes, "\xFF\xD8\xFF")) return ImageType::Jpeg;
  if (starts_with_bytes(bytes, "\x89PNG\r\n\x1A\n")) return ImageType::Png;
  if (bytes.size() >= 12 && starts_with_bytes(bytes, "RIFF") && bytes.substr(8, 4) == "WEBP") {
    return ImageType::Webp;
  }
  if (is_heic(bytes)) return ImageType::Heic;
  return std::nullopt;
}

std::string_view image_extension(ImageType type) {
  switch (type) {
    case ImageType::Jpeg:
      return "jpg";
    case ImageType::Png:
      return "png";
    case ImageType::Webp:
      return "webp";
    case ImageType::Heic:
      return "heic";
  }
  return "";
}

std::string_view image_media_type(ImageType type) {
  switch (type) {
    case ImageType::Jpeg:
      return "image/jpeg";
    case ImageType::Png:
      return "image/png";
    case ImageType::Webp:
      return "image/webp";
    case ImageType::Heic:
      return "image/heic";
  }
  return "";
}

std::optional<ImageType> image_type_from_media_type(std::string_view media_type) {
  const std::string essence = lower_ascii(trim_spaces(media_type.substr(0, media_type.find(';'))));
  for (ImageType type : {ImageType::Jpeg, ImageType::Png, ImageType::Webp, ImageType::Heic}) {
    if (essence == image_media_type(type)) return type;
  }
  return std::nullopt;
}

std::optional<ImageType> image_type_from_extension(std::string_view extension) {
  for (ImageType type : {ImageType::Jpeg, ImageType::Png, ImageType::Webp, ImageType::Heic}) {
    if (extension == image_extension(type)) return type;
  }
  return std::nullopt;
}

}  // namespace norimo
