// Real photos for the tests of decoding and rendering, made with the image library itself (test
// code only): a picture in four coloured quarters, stored turned as a camera stores it with the
// EXIF orientation that turns it upright again; a decoder to check what a rendering shows; and
// hostile files (a decompression bomb, a truncated file).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "norimo/photos/image_types.h"

namespace norimo::testing {

// Upright, the picture is red at the top left, green at the top right, blue at the bottom left
// and white at the bottom right. `orientation` (1-8) is written into the EXIF data of a JPEG,
// and the pixels are stored so that a viewer that applies it shows the upright picture.
std::string quartered_photo(ImageType type, int width, int height, int orientation = 1);

enum class Quarter { Red, Green, Blue, White, Other };

struct DecodedPhoto {
  std::string loader;  // the library's decoder, e.g. "jpegload_buffer"
  int width = 0;
  int height = 0;
  int orientation = 1;  // from the file's metadata; 1 when none
  bool has_exif = false;
  bool has_icc = false;
  std::vector<unsigned char> rgb;  // width * height * 3

  // The colour at (fx, fy), fractions of the width and height.
  Quarter quarter_at(double fx, double fy) const;
  // True when the four quarters show as upright (red top left ... white bottom right).
  bool upright_quarters() const;
};

// Nothing when the library cannot decode the bytes.
std::optional<DecodedPhoto> decode_photo(const std::string& bytes);

// A PNG whose header declares width × height pixels of which only a few bytes exist.
std::string png_bomb(int width, int height);

}  // namespace norimo::testing
