// Photo files as they are uploaded: fuzzed bytes -> the type recognised from their leading
// bytes; the same bytes as a media type and as a file-name extension -> the type they name.
//
// Properties: only the four photo types are ever recognised, each only from its own signature
// (JPEG FF D8 FF, PNG's eight bytes, RIFF....WEBP, an ISO box "ftyp" at offset 4); only the
// leading kImageSniffBytes bytes count; every recognised type's extension and media type name
// it again.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "norimo/photos/image_types.h"

using norimo::ImageType;
using norimo::fuzz::require;
using norimo::fuzz::violated;

namespace {

bool has_signature(ImageType type, std::string_view bytes) {
  switch (type) {
    case ImageType::Jpeg:
      return bytes.starts_with("\xFF\xD8\xFF");
    case ImageType::Png:
      return bytes.starts_with(std::string_view("\x89PNG\r\n\x1A\n", 8));
    case ImageType::Webp:
      return bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP";
    case ImageType::Heic:
      return bytes.size() >= 12 && bytes.substr(4, 4) == "ftyp";
  }
  return false;  // not one of the four: caught by the caller
}

bool is_one_of_the_four(ImageType type) {
  return type == ImageType::Jpeg || type == ImageType::Png || type == ImageType::Webp ||
         type == ImageType::Heic;
}

void check_names(std::optional<ImageType> type, std::string_view input) {
  if (!type) return;
  require(is_one_of_the_four(*type), "a fifth type was recognised", input);
  require(norimo::image_type_from_extension(norimo::image_extension(*type)) == type,
          "a type's extension names another type", input);
  require(norimo::image_type_from_media_type(norimo::image_media_type(*type)) == type,
          "a type's media type names another type", input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = norimo::fuzz::as_text(data, size);
  const std::optional<ImageType> sniffed = norimo::sniff_image_type(bytes);
  check_names(sniffed, bytes);
  if (sniffed && !has_signature(*sniffed, bytes)) {
    violated("bytes without the type's signature were recognised as it", bytes);
  }
  require(norimo::sniff_image_type(bytes.substr(0, norimo::kImageSniffBytes)) == sniffed,
          "bytes beyond the sniffed prefix changed the type", bytes);
  check_names(norimo::image_type_from_media_type(bytes), bytes);
  check_names(norimo::image_type_from_extension(bytes), bytes);
  return 0;
}
