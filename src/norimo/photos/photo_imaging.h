// Decoding photos: their upright size, and renderings of them (turned upright, cropped, scaled,
// encoded as JPEG or PNG) for the browser and the assistant.
//
// The image library lives in the image module (imaging_abi.h), loaded from
// <directory of the running program>/../lib/norimo/norimo-imaging.so at the first call that
// needs it and kept for the life of the process; nothing here touches it before then. A program
// whose module is missing answers ImagingProblem::Unavailable from every call.
//
// Photos are hostile input: an image of more than NORIMO_IMAGING_MAX_PIXELS is refused from its
// header before any pixel is decoded (TooManyPixels), and a file the decoder of its type does not
// take whole (truncated, damaged, not that type) is Undecodable. Nothing a photo holds can crash
// the caller; a failure of the library itself is Failed.
//
// `bbox` values of receipts are in the pixels of the upright photo, the one every viewer shows
// (EXIF orientation applied): PhotoFacts gives that size, and RenderSpec::crop is in it.
//
// Thread-safety: any thread, concurrently.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <variant>

#include "norimo/photos/photo_store.h"

namespace norimo {

enum class ImagingProblem {
  Unavailable,    // the image module could not be loaded
  Undecodable,    // not a whole, well-formed image of its type
  TooManyPixels,  // more pixels than the limit
  Failed,         // the library failed otherwise (memory, a crop outside the photo)
};

struct PhotoFacts {
  int width = 0;  // upright
  int height = 0;
  int orientation = 1;  // the EXIF orientation in the file; 1 when upright as stored
};

using PixelBox = std::array<int, 4>;  // x, y, w, h

struct RenderSpec {
  int max_side = 0;              // the long side at most this; 0 keeps the size; never enlarges
  std::optional<PixelBox> crop;  // in the upright photo, inside it
  ImageType output = ImageType::Jpeg;  // Jpeg or Png
};

struct Rendering {
  ImageType type = ImageType::Jpeg;
  std::string bytes;
  int width = 0;
  int height = 0;
};

inline constexpr int kRenderingJpegQuality = 90;

// Reads the photo's header.
std::variant<PhotoFacts, ImagingProblem> photo_facts(const Photo& photo);

// Decodes and renders the photo.
std::variant<Rendering, ImagingProblem> render_photo(const Photo& photo, const RenderSpec& spec);

// The detail the module gave for the last problem on this thread (for logs), or empty.
const std::string& last_imaging_detail();

// True when `box` lies inside a width×height image with a positive size.
bool box_inside(const PixelBox& box, int width, int height);

}  // namespace norimo
