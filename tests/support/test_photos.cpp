/*
 * Makes photos in memory and decodes them again, so that tests can check orientation and colour by
 * looking at pixels. quartered_photo paints an upright picture, turns it with store_turned, tags
 * the orientation and encodes it; decode_photo turns bytes into packed RGB plus metadata, which
 * quarter_at and upright_quarters then read. Both go through start(), as libvips must be
 * initialised before its other calls. png_bomb stands apart: it assembles a PNG by hand with zlib,
 * because an encoder would need all the pixels it declares.
 */
#include "support/test_photos.h"

#include <vips/vips.h>
#include <zlib.h>

#include <cstring>
#include <stdexcept>

// The HEVC encoder that makes the HEIC test photos keeps two small blocks to the end of the
// process; they are the encoder's, not norimo's (the product only decodes).
extern "C" const char* __lsan_default_suppressions() {
  // LeakSanitizer finds this hook by its unmangled name, hence extern "C". The pattern covers
  // leaks with that library in their stack, so others are still reported.
  return "leak:libx265.so\n";
}

namespace norimo::testing {
namespace {

// The static initialiser runs once and its result is kept, so after a failed start later calls
// throw too instead of trying again.
void start() {
  static const bool started = VIPS_INIT("norimo-tests") == 0;
  if (!started) throw std::runtime_error("vips did not start");
}

// Owns one libvips reference and drops it on every way out, exceptions included. Pass &image to an
// operation only while it is null, since the operation overwrites the pointer without releasing
// what it held.
struct Image {
  VipsImage* image = nullptr;
  Image() = default;
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  ~Image() {
    if (image != nullptr) g_object_unref(image);
  }
};

void check(int failed, const char* what) {
  if (failed != 0) {
    // Copied before the clear, which empties the buffer this text comes from; without the clear,
    // the next failure would repeat this message.
    std::string detail = vips_error_buffer();
    vips_error_clear();
    throw std::runtime_error(std::string(what) + ": " + detail);
  }
}

// The stored pixels of an upright picture for each orientation: the inverse of what a viewer
// does for that orientation.
void store_turned(VipsImage* upright, int orientation, Image& stored) {
  // Holds the half-turned picture of orientations 5 and 7, which need a rotation and a flip. For
  // 5, a quarter turn takes (x, y) to (h-1-y, x) and the flip makes that (y, x). Orientations 5 to
  // 8 swap the sides: 40x20 upright is stored as 20x40.
  Image step;
  switch (orientation) {
    case 2:
      check(vips_flip(upright, &stored.image, VIPS_DIRECTION_HORIZONTAL, nullptr), "flip");
      return;
    case 3:
      check(vips_rot(upright, &stored.image, VIPS_ANGLE_D180, nullptr), "rot");
      return;
    case 4:
      check(vips_flip(upright, &stored.image, VIPS_DIRECTION_VERTICAL, nullptr), "flip");
      return;
    case 5:  // transpose
      check(vips_rot(upright, &step.image, VIPS_ANGLE_D90, nullptr), "rot");
      check(vips_flip(step.image, &stored.image, VIPS_DIRECTION_HORIZONTAL, nullptr), "flip");
      return;
    case 6:
      // 6 and 8 are the pair that is easy to mix up: a viewer turns 6 by 90 degrees clockwise, so
      // the pixels are stored turned by 270, and the other way round for 8.
      check(vips_rot(upright, &stored.image, VIPS_ANGLE_D270, nullptr), "rot");
      return;
    case 7:  // transverse
      check(vips_rot(upright, &step.image, VIPS_ANGLE_D90, nullptr), "rot");
      check(vips_flip(step.image, &stored.image, VIPS_DIRECTION_VERTICAL, nullptr), "flip");
      return;
    case 8:
      check(vips_rot(upright, &stored.image, VIPS_ANGLE_D90, nullptr), "rot");
      return;
    default:
      check(vips_copy(upright, &stored.image, nullptr), "copy");
      return;
  }
}

// A PNG chunk is length, type, data and CRC. The length counts the data alone, while the CRC
// covers type and data, which is why those two are joined first. Numbers go out high byte first:
// 13 becomes 00 00 00 0D.
void append_chunk(std::string& png, const char* type, const std::string& data) {
  const auto be32 = [&](unsigned long value) {
    for (int shift = 24; shift >= 0; shift -= 8) png += static_cast<char>((value >> shift) & 0xFF);
  };
  be32(data.size());
  const std::string typed = std::string(type, 4) + data;
  png += typed;
  be32(crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size())));
}

}  // namespace

std::string quartered_photo(ImageType type, int width, int height, int orientation) {
  start();
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      unsigned char* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 3];
      // Integer halves: with a width of 5, columns 0 and 1 are left and 2 to 4 right. Red is lit
      // in two opposite quarters, green in the right half and blue in the lower half, so the
      // bottom right has all three and is white.
      const bool right = x >= width / 2, bottom = y >= height / 2;
      const unsigned char r = (!right && !bottom) || (right && bottom) ? 255 : 0;
      const unsigned char g = (right && !bottom) || (right && bottom) ? 255 : 0;
      const unsigned char b = (!right && bottom) || (right && bottom) ? 255 : 0;
      p[0] = r;
      p[1] = g;
      p[2] = b;
    }
  }
  Image upright;
  upright.image = vips_image_new_from_memory_copy(pixels.data(), pixels.size(), width, height, 3,
                                                  VIPS_FORMAT_UCHAR);
  if (upright.image == nullptr) throw std::runtime_error("vips_image_new_from_memory_copy");
  Image stored;
  store_turned(upright.image, orientation, stored);
  if (orientation != 1) vips_image_set_int(stored.image, VIPS_META_ORIENTATION, orientation);
  void* bytes = nullptr;
  std::size_t size = 0;
  switch (type) {
    case ImageType::Jpeg:
      check(vips_jpegsave_buffer(stored.image, &bytes, &size, "Q", 95, nullptr), "jpegsave");
      break;
    case ImageType::Png:
      check(vips_pngsave_buffer(stored.image, &bytes, &size, nullptr), "pngsave");
      break;
    case ImageType::Webp:
      // Lossless keeps the four colours exact; the JPEG and HEIC settings let them drift a little,
      // which the limits in quarter_at allow for.
      check(vips_webpsave_buffer(stored.image, &bytes, &size, "lossless", TRUE, nullptr),
            "webpsave");
      break;
    case ImageType::Heic:
      check(vips_heifsave_buffer(stored.image, &bytes, &size, "Q", 90, "compression",
                                 VIPS_FOREIGN_HEIF_COMPRESSION_HEVC, nullptr),
            "heifsave");
      break;
  }
  // The encoder allocated the buffer with GLib, so it is copied out and given back with g_free.
  std::string encoded(static_cast<const char*>(bytes), size);
  g_free(bytes);
  return encoded;
}

// fx and fy must be at least 0 and below 1: at width 40, 0.25 reads column 10, but 1.0 would give
// column 40, past the last one.
Quarter DecodedPhoto::quarter_at(double fx, double fy) const {
  const int x = static_cast<int>(fx * width), y = static_cast<int>(fy * height);
  const unsigned char* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
  // Values from 75 to 180 are neither high nor low, so a blurred edge gives Other. (250, 8, 12) is
  // Red; clear yellow, (255, 255, 0), is Other as well.
  const auto high = [](unsigned char v) { return v > 180; };
  const auto low = [](unsigned char v) { return v < 75; };
  if (high(p[0]) && low(p[1]) && low(p[2])) return Quarter::Red;
  if (low(p[0]) && high(p[1]) && low(p[2])) return Quarter::Green;
  if (low(p[0]) && low(p[1]) && high(p[2])) return Quarter::Blue;
  if (high(p[0]) && high(p[1]) && high(p[2])) return Quarter::White;
  return Quarter::Other;
}

bool DecodedPhoto::upright_quarters() const {
  // Samples the middle of each quarter, far from the edges where lossy coding mixes colours. A
  // JPEG stored for orientation 6 has green at its top left, so its raw pixels fail here.
  return quarter_at(0.25, 0.25) == Quarter::Red && quarter_at(0.75, 0.25) == Quarter::Green &&
         quarter_at(0.25, 0.75) == Quarter::Blue && quarter_at(0.75, 0.75) == Quarter::White;
}

std::optional<DecodedPhoto> decode_photo(const std::string& bytes) {
  start();
  Image image;
  // libvips reads from the caller's bytes without copying them; they stay valid because the pixels
  // are fetched before this function returns.
  image.image = vips_image_new_from_buffer(bytes.data(), bytes.size(), "", nullptr);
  if (image.image == nullptr) {
    vips_error_clear();
    return std::nullopt;
  }
  DecodedPhoto decoded;
  const char* loader = nullptr;
  if (vips_image_get_string(image.image, "vips-loader", &loader) == 0) decoded.loader = loader;
  decoded.width = vips_image_get_width(image.image);
  decoded.height = vips_image_get_height(image.image);
  // A type of 0 means the field is absent, and the default of 1 then stays.
  if (vips_image_get_typeof(image.image, VIPS_META_ORIENTATION) != 0) {
    decoded.orientation = vips_image_get_orientation(image.image);
  }
  decoded.has_exif = vips_image_get_typeof(image.image, VIPS_META_EXIF_NAME) != 0;
  decoded.has_icc = vips_image_get_typeof(image.image, VIPS_META_ICC_NAME) != 0;
  Image rgb;
  if (vips_colourspace(image.image, &rgb.image, VIPS_INTERPRETATION_sRGB, nullptr) != 0) {
    vips_error_clear();
    return std::nullopt;
  }
  Image three;
  // Drops an alpha band, so that rgb has the three bytes per pixel quarter_at counts on.
  if (vips_extract_band(rgb.image, &three.image, 0, "n", 3, nullptr) != 0) {
    vips_error_clear();
    return std::nullopt;
  }
  Image bytes8;
  if (vips_cast(three.image, &bytes8.image, VIPS_FORMAT_UCHAR, nullptr) != 0) {
    vips_error_clear();
    return std::nullopt;
  }
  std::size_t size = 0;
  // libvips works on demand: the steps above mostly set up the pipeline and the pixels are
  // computed here, so damaged pixel data may only show up at this point.
  void* memory = vips_image_write_to_memory(bytes8.image, &size);
  if (memory == nullptr) {
    vips_error_clear();
    return std::nullopt;
  }
  decoded.rgb.assign(static_cast<unsigned char*>(memory),
                     static_cast<unsigned char*>(memory) + size);
  g_free(memory);
  return decoded;
}

std::string png_bomb(int width, int height) {
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string header;
  for (const unsigned long value :
       {static_cast<unsigned long>(width), static_cast<unsigned long>(height)}) {
    for (int shift = 24; shift >= 0; shift -= 8)
      header += static_cast<char>((value >> shift) & 0xFF);
  }
  // The explicit length keeps the zero bytes, at the first of which a plain C string would end.
  // With two 4-byte sizes the header comes to 13 bytes.
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, no interlace
  append_chunk(png, "IHDR", header);
  // The first row of zeros, compressed: a real start of the pixel data.
  std::string row(static_cast<std::size_t>(width) * 3 + 1, '\0');
  // Starts as the worst-case size; compress replaces it with the real one, to which packed is then
  // cut. The row is one filter byte plus three bytes per pixel, so 20000x20000 declares about 1.2
  // GB of pixels while only 60001 bytes are packed.
  uLongf packed_size = compressBound(static_cast<uLong>(row.size()));
  std::string packed(packed_size, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
           reinterpret_cast<const Bytef*>(row.data()), static_cast<uLong>(row.size()));
  packed.resize(packed_size);
  append_chunk(png, "IDAT", packed);
  append_chunk(png, "IEND", "");
  return png;
}

}  // namespace norimo::testing
