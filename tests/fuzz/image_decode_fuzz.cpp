// Photos as they are decoded for the view and the assistant: fuzzed bytes, taken as a photo of
// the type their leading bytes name (the first byte picks one when they name none, so that every
// decoder sees every input), -> the photo's upright size and a rendering of it.
//
// Properties: decoding never crashes, whatever the bytes; an answer is either a problem or a
// size within the pixel limit; a rendering is a JPEG or PNG (as asked) of at most the asked long
// side and never larger than the photo.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "fuzz_support.h"
#include "norimo/photos/imaging_abi.h"
#include "norimo/photos/photo_imaging.h"

using norimo::ImageType;
using norimo::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > norimo::kMaxPhotoBytes) return 0;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  const auto sniffed = norimo::sniff_image_type(
      std::string_view(bytes).substr(0, std::min(bytes.size(), norimo::kImageSniffBytes)));
  const ImageType type = sniffed.value_or(static_cast<ImageType>(data[0] % 4));
  const norimo::Photo photo{type, std::move(bytes)};

  const auto facts = norimo::photo_facts(photo);
  if (const auto* size_of = std::get_if<norimo::PhotoFacts>(&facts)) {
    require(size_of->width > 0 && size_of->height > 0, "a decoded photo has a size");
    require(static_cast<long long>(size_of->width) * size_of->height <= NORIMO_IMAGING_MAX_PIXELS,
            "the pixel limit holds");
  } else {
    require(std::get<norimo::ImagingProblem>(facts) != norimo::ImagingProblem::Unavailable,
            "the image module is loaded");
  }

  const ImageType output = data[size - 1] % 2 == 0 ? ImageType::Jpeg : ImageType::Png;
  const auto rendered = norimo::render_photo(photo, norimo::RenderSpec{64, std::nullopt, output});
  if (const auto* rendering = std::get_if<norimo::Rendering>(&rendered)) {
    require(norimo::sniff_image_type(rendering->bytes) == output, "the rendering has its type");
    require(rendering->width > 0 && rendering->height > 0, "the rendering has a size");
    require(std::max(rendering->width, rendering->height) <= 64, "the long side is kept");
  }
  return 0;
}
