/*
 * Checks that an image's type is decided from its first bytes, and that types convert to and from
 * extensions and media types. The sniffing rows are built by hand, with ftyp producing the box
 * header that HEIC, AVIF and MP4 share, so that brands and box sizes can be varied one at a time.
 */
#include "norimo/photos/image_types.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace norimo {
namespace {

using namespace std::string_literals;

struct SniffCase {
  const char* name;
  std::string bytes;
  std::optional<ImageType> expected;
};

// An `ftyp` box of `size` bytes with the given major and compatible brands.
std::string ftyp(const std::string& major, const std::string& compatible, char size = 0) {
  // The fixed part is 16 bytes: size, the word ftyp, major brand and minor version, four each.
  // With "mif1heic" the box is 24 bytes long; a stated size of 20 leaves heic outside it.
  const char box_size = size != 0 ? size : static_cast<char>(16 + compatible.size());
  return "\0\0\0"s + box_size + "ftyp" + major + "\0\0\0\0"s + compatible;
}

TEST(ImageTypes, SniffsByLeadingBytesOnly) {
  // The s suffix keeps embedded NUL bytes, at which a plain literal would be cut. After 44 filler
  // bytes the heic brand ends at byte 64 and is seen; after 48 it ends at byte 68 and is not.
  const SniffCase cases[] = {
      {"jpeg", "\xFF\xD8\xFF\xE0\0\x10JFIF"s, ImageType::Jpeg},
      {"png", "\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s, ImageType::Png},
      {"webp", "RIFF\x24\0\0\0WEBPVP8 "s, ImageType::Webp},
      {"heic major brand", ftyp("heic", "mif1heic"), ImageType::Heic},
      {"heif with a heic compatible brand", ftyp("mif1", "mif1heic"), ImageType::Heic},
      {"avif is not heic", ftyp("avif", "mif1avif"), std::nullopt},
      {"mif1 without an hevc brand", ftyp("mif1", "mif1avif"), std::nullopt},
      // The brand after the box's end belongs to the next box.
      {"brand beyond the ftyp box", ftyp("mif1", "mif1heic", 20), std::nullopt},
      // A long brand list: what lies past the sniffed bytes is never looked at.
      {"hevc brand past the sniffed bytes", ftyp("mif1", std::string(48, 'x') + "heic"),
       std::nullopt},
      {"hevc brand ending at the sniffed bytes", ftyp("mif1", std::string(44, 'x') + "heic"),
       ImageType::Heic},
      {"mp4", ftyp("isom", "isomiso2"), std::nullopt},
      {"riff that is not webp", "RIFF\x24\0\0\0WAVEfmt "s, std::nullopt},
      {"text named like a photo", "root:x:0:0:root:/root:/bin/bash\n", std::nullopt},
      {"gif", "GIF89a\x01\0\x01\0"s, std::nullopt},
      {"truncated png signature", "\x89PNG\r\n"s, std::nullopt},
      {"truncated jpeg signature", "\xFF\xD8"s, std::nullopt},
      {"truncated riff", "RIFF\x24\0\0\0WE"s, std::nullopt},
      {"truncated ftyp",
       "\0\0\0\x18"
       "ftyphe"s,
       std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sniff_image_type(c.bytes), c.expected) << c.name;
  }
}

// Media types are matched without regard to case, surrounding blanks or parameters. Extensions
// must match exactly: lower case, no dot, and jpg rather than jpeg.
TEST(ImageTypes, TextsRoundTripAndParseLeniently) {
  for (ImageType type : {ImageType::Jpeg, ImageType::Png, ImageType::Webp, ImageType::Heic}) {
    EXPECT_EQ(image_type_from_extension(image_extension(type)), type);
    EXPECT_EQ(image_type_from_media_type(image_media_type(type)), type);
  }
  EXPECT_EQ(image_extension(ImageType::Jpeg), "jpg");
  EXPECT_EQ(image_media_type(ImageType::Heic), "image/heic");
  EXPECT_EQ(image_type_from_media_type("Image/PNG; charset=binary"), ImageType::Png);
  EXPECT_EQ(image_type_from_media_type(" image/webp "), ImageType::Webp);
  for (const char* refused : {"image/gif", "text/plain", "image/jpegx", "", "image/"}) {
    EXPECT_EQ(image_type_from_media_type(refused), std::nullopt) << refused;
  }
  for (const char* refused : {"jpeg", "JPG", ".jpg", "gif", ""}) {
    EXPECT_EQ(image_type_from_extension(refused), std::nullopt) << refused;
  }
}

}  // namespace
}  // namespace norimo
