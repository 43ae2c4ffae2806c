// The image module (imaging_abi.h) on libvips: built as a shared object of its own and loaded
// by the photos layer at the first photo it decodes.
#include <vips/vips.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "norimo/photos/imaging_abi.h"

namespace {

bool g_ready = false;

// vips_init once per process. Only the four buffer decoders of the photo types are allowed:
// every other loader (ImageMagick, PDF, SVG, ...) is blocked, so no decoder is ever chosen by
// sniffing bytes we did not check. The operation cache is off: a cached decoder would keep a
// pointer to a caller's buffer after the call.
bool start_library() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (VIPS_INIT("norimo-imaging") != 0) return;
    vips_leak_set(FALSE);
    vips_cache_set_max(0);
    vips_cache_set_max_mem(0);
    vips_block_untrusted_set(TRUE);
    vips_operation_block_set("VipsForeignLoad", TRUE);
    for (const char* allowed : {"VipsForeignLoadJpegBuffer", "VipsForeignLoadPngBuffer",
                                "VipsForeignLoadWebpBuffer", "VipsForeignLoadHeifBuffer"}) {
      vips_operation_block_set(allowed, FALSE);
    }
    g_ready = true;
  });
  return g_ready;
}

const char* loader_name(int type) {
  switch (type) {
    case NORIMO_IMAGING_JPEG:
      return "VipsForeignLoadJpegBuffer";
    case NORIMO_IMAGING_PNG:
      return "VipsForeignLoadPngBuffer";
    case NORIMO_IMAGING_WEBP:
      return "VipsForeignLoadWebpBuffer";
    case NORIMO_IMAGING_HEIC:
      return "VipsForeignLoadHeifBuffer";
    default:
      return nullptr;
  }
}

// Takes vips' error text into the caller's buffer and clears it.
void take_detail(char* detail, std::size_t detail_size, const char* fallback) {
  if (detail == nullptr || detail_size == 0) return;
  const char* text = vips_error_buffer();
  if (text == nullptr || *text == '\0') text = fallback;
  std::snprintf(detail, detail_size, "%s", text);
  // One line is enough for a log.
  if (char* newline = std::strchr(detail, '\n')) *newline = '\0';
  vips_error_clear();
}

void set_detail(char* detail, std::size_t detail_size, const char* text) {
  if (detail != nullptr && detail_size > 0) std::snprintf(detail, detail_size, "%s", text);
}

// Owns one reference to a VipsImage.
class ImageRef {
 public:
  ImageRef() = default;
  explicit ImageRef(VipsImage* image) : image_(image) {}
  ImageRef(const ImageRef&) = delete;
  ImageRef& operator=(const ImageRef&) = delete;
  ~ImageRef() {
    if (image_ != nullptr) g_object_unref(image_);
  }
  VipsImage* get() const { return image_; }
  VipsImage** out() { return &image_; }
  void reset(VipsImage* image) {
    if (image_ != nullptr) g_object_unref(image_);
    image_ = image;
  }

 private:
  VipsImage* image_ = nullptr;
};

// The decoder of each type; they share one signature.
using BufferLoader = int (*)(void* buffer, std::size_t size, VipsImage** out, ...);

BufferLoader loader_of(int type) {
  switch (type) {
    case NORIMO_IMAGING_JPEG:
      return vips_jpegload_buffer;
    case NORIMO_IMAGING_PNG:
      return vips_pngload_buffer;
    case NORIMO_IMAGING_WEBP:
      return vips_webpload_buffer;
    case NORIMO_IMAGING_HEIC:
      return vips_heifload_buffer;
    default:
      return nullptr;
  }
}

// Opens the image with the decoder of its type; only the header is read until pixels are asked
// for. A truncated file fails instead of showing as grey.
int open_image(const void* data, std::size_t size, int type, VipsAccess access, ImageRef& image) {
  const BufferLoader load = loader_of(type);
  if (load == nullptr) return NORIMO_IMAGING_UNDECODABLE;
  const int failed = load(const_cast<void*>(data), size, image.out(), "access", access, "fail_on",
                          VIPS_FAIL_ON_TRUNCATED, nullptr);
  return failed == 0 ? NORIMO_IMAGING_OK : NORIMO_IMAGING_UNDECODABLE;
}

bool too_many_pixels(VipsImage* image) {
  const long long pixels = static_cast<long long>(vips_image_get_width(image)) *
                           static_cast<long long>(vips_image_get_height(image));
  return pixels > NORIMO_IMAGING_MAX_PIXELS;
}

int orientation_of(VipsImage* image) {
  int orientation = 1;
  if (vips_image_get_typeof(image, VIPS_META_ORIENTATION) != 0) {
    orientation = vips_image_get_orientation(image);
  }
  return orientation >= 1 && orientation <= 8 ? orientation : 1;
}

// The header check every call starts with: the type's decoder must accept the bytes and the
// image must be within the pixel limit.
int checked_header(const void* data, std::size_t size, int type, VipsAccess access, ImageRef& image,
                   char* detail, std::size_t detail_size) {
  const char* wanted = loader_name(type);
  if (wanted == nullptr) {
    set_detail(detail, detail_size, "unknown image type");
    return NORIMO_IMAGING_UNDECODABLE;
  }
  // The sniffer of the library must agree with ours, or the decoder is not the one meant.
  const char* found = vips_foreign_find_load_buffer(data, size);
  if (found == nullptr || std::strcmp(found, wanted) != 0) {
    take_detail(detail, detail_size, "the bytes are not of the declared image type");
    return NORIMO_IMAGING_UNDECODABLE;
  }
  if (open_image(data, size, type, access, image) != NORIMO_IMAGING_OK) {
    take_detail(detail, detail_size, "unreadable image header");
    return NORIMO_IMAGING_UNDECODABLE;
  }
  if (too_many_pixels(image.get())) {
    set_detail(detail, detail_size, "the image has too many pixels");
    return NORIMO_IMAGING_TOO_MANY_PIXELS;
  }
  return NORIMO_IMAGING_OK;
}

// Width and height after turning upright.
void upright_size(VipsImage* image, int* width, int* height) {
  *width = vips_image_get_width(image);
  *height = vips_image_get_height(image);
  if (vips_image_get_orientation_swap(image)) std::swap(*width, *height);
}

// Drops what must not travel with a rendering (orientation, location and other metadata) and
// keeps the colour profile.
void drop_metadata(VipsImage* image) {
  for (const char* name : {VIPS_META_EXIF_NAME, VIPS_META_XMP_NAME, VIPS_META_IPTC_NAME,
                           VIPS_META_ORIENTATION, VIPS_META_PHOTOSHOP_NAME}) {
    vips_image_remove(image, name);
  }
  // EXIF fields copied out of the block as their own items would be written back.
  gchar** fields = vips_image_get_fields(image);
  for (gchar** field = fields; field != nullptr && *field != nullptr; ++field) {
    if (std::strncmp(*field, "exif-", 5) == 0) vips_image_remove(image, *field);
  }
  g_strfreev(fields);
}

int encode(VipsImage* rendered, const NorimoImagingSpec& spec, NorimoImagingResult* result,
           char* detail, std::size_t detail_size) {
  ImageRef image;
  if (vips_copy(rendered, image.out(), nullptr) != 0) {
    take_detail(detail, detail_size, "copy failed");
    return NORIMO_IMAGING_FAILED;
  }
  drop_metadata(image.get());
  void* bytes = nullptr;
  std::size_t size = 0;
  int failed = 0;
  if (spec.output == NORIMO_IMAGING_PNG) {
    failed = vips_pngsave_buffer(image.get(), &bytes, &size, nullptr);
  } else {
    // JPEG has no transparency: transparent parts become white, as on paper.
    if (vips_image_hasalpha(image.get())) {
      ImageRef flat;
      VipsArrayDouble* white = vips_array_double_newv(1, 255.0);
      failed = vips_flatten(image.get(), flat.out(), "background", white, nullptr);
      vips_area_unref(VIPS_AREA(white));
      if (failed != 0) {
        take_detail(detail, detail_size, "flatten failed");
        return NORIMO_IMAGING_UNDECODABLE;
      }
      image.reset(flat.get());
      *flat.out() = nullptr;
    }
    const int quality = std::clamp(spec.jpeg_quality, 1, 100);
    failed = vips_jpegsave_buffer(image.get(), &bytes, &size, "Q", quality, nullptr);
  }
  if (failed != 0) {
    // Saving pulls the pixels: a file that breaks off in its middle fails here.
    take_detail(detail, detail_size, "the image could not be decoded");
    return NORIMO_IMAGING_UNDECODABLE;
  }
  result->bytes = static_cast<unsigned char*>(bytes);
  result->size = size;
  result->width = vips_image_get_width(image.get());
  result->height = vips_image_get_height(image.get());
  return NORIMO_IMAGING_OK;
}

int render_whole(const void* data, std::size_t size, const NorimoImagingSpec& spec, int width,
                 int height, ImageRef& out, char* detail, std::size_t detail_size) {
  // The thumbnail operation turns the image upright and, for JPEG and HEIC, decodes only as
  // many pixels as the size asks for (JPEG's shrink-on-load, HEIC's embedded thumbnail).
  const int target = spec.max_side > 0 ? spec.max_side : std::max(width, height);
  if (vips_thumbnail_buffer(const_cast<void*>(data), size, out.out(), target, "height", target,
                            "size", VIPS_SIZE_DOWN, "fail_on", VIPS_FAIL_ON_TRUNCATED,
                            nullptr) != 0) {
    take_detail(detail, detail_size, "the image could not be decoded");
    return NORIMO_IMAGING_UNDECODABLE;
  }
  return NORIMO_IMAGING_OK;
}

int render_crop(VipsImage* opened, const NorimoImagingSpec& spec, int width, int height,
                ImageRef& out, char* detail, std::size_t detail_size) {
  const int x = spec.crop[0], y = spec.crop[1], w = spec.crop[2], h = spec.crop[3];
  if (x < 0 || y < 0 || w <= 0 || h <= 0 || x > width - w || y > height - h) {
    set_detail(detail, detail_size, "the crop lies outside the image");
    return NORIMO_IMAGING_FAILED;
  }
  ImageRef upright;
  if (vips_autorot(opened, upright.out(), nullptr) != 0) {
    take_detail(detail, detail_size, "the image could not be turned upright");
    return NORIMO_IMAGING_UNDECODABLE;
  }
  ImageRef cropped;
  if (vips_extract_area(upright.get(), cropped.out(), x, y, w, h, nullptr) != 0) {
    take_detail(detail, detail_size, "the crop failed");
    return NORIMO_IMAGING_FAILED;
  }
  const int target = spec.max_side > 0 ? spec.max_side : std::max(w, h);
  if (vips_thumbnail_image(cropped.get(), out.out(), target, "height", target, "size",
                           VIPS_SIZE_DOWN, "no_rotate", TRUE, nullptr) != 0) {
    take_detail(detail, detail_size, "the scaling failed");
    return NORIMO_IMAGING_UNDECODABLE;
  }
  return NORIMO_IMAGING_OK;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int norimo_imaging_abi_version(void) {
  return NORIMO_IMAGING_ABI_VERSION;
}

__attribute__((visibility("default"))) int norimo_imaging_probe(const void* data, std::size_t size,
                                                                int type, NorimoImagingFacts* facts,
                                                                char* detail,
                                                                std::size_t detail_size) {
  if (!start_library()) {
    set_detail(detail, detail_size, "the image library did not start");
    return NORIMO_IMAGING_FAILED;
  }
  ImageRef image;
  const int status =
      checked_header(data, size, type, VIPS_ACCESS_SEQUENTIAL, image, detail, detail_size);
  if (status != NORIMO_IMAGING_OK) return status;
  upright_size(image.get(), &facts->width, &facts->height);
  facts->orientation = orientation_of(image.get());
  return NORIMO_IMAGING_OK;
}

__attribute__((visibility("default"))) int norimo_imaging_render(
    const void* data, std::size_t size, int type, const NorimoImagingSpec* spec,
    NorimoImagingResult* result, char* detail, std::size_t detail_size) {
  *result = NorimoImagingResult{};
  if (!start_library()) {
    set_detail(detail, detail_size, "the image library did not start");
    return NORIMO_IMAGING_FAILED;
  }
  // A crop turns the image in memory, which needs random access to its pixels.
  const VipsAccess access = spec->has_crop ? VIPS_ACCESS_RANDOM : VIPS_ACCESS_SEQUENTIAL;
  ImageRef opened;
  int status = checked_header(data, size, type, access, opened, detail, detail_size);
  if (status != NORIMO_IMAGING_OK) return status;
  int width = 0, height = 0;
  upright_size(opened.get(), &width, &height);
  ImageRef rendered;
  status = spec->has_crop
               ? render_crop(opened.get(), *spec, width, height, rendered, detail, detail_size)
               : render_whole(data, size, *spec, width, height, rendered, detail, detail_size);
  if (status != NORIMO_IMAGING_OK) return status;
  return encode(rendered.get(), *spec, result, detail, detail_size);
}

__attribute__((visibility("default"))) void norimo_imaging_free(void* bytes) {
  g_free(bytes);
}

__attribute__((visibility("default"))) void norimo_imaging_shutdown(void) {
  if (g_ready) vips_shutdown();
}

}  // extern "C"
