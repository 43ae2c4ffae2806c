// The C interface between the photos layer and its image module, a shared object of this build
// (norimo-imaging.so) that holds the image library and is loaded at the first photo that has to
// be decoded. Programs that never decode a photo (an MCP session that only reads receipts)
// therefore never load the image library and the many shared libraries it depends on.
//
// Only C types cross it, so that the module's C++ runtime and the program's (which may be linked
// in statically) never share an object. Every call is thread-safe and never throws; a failure
// is a nonzero NorimoImagingStatus with a short English detail in the caller's buffer.
//
// The module decodes only the four photo types the receipt book keeps, each with its own decoder
// (never one picked by sniffing), refuses images of more than kNorimoImagingMaxPixels before any
// pixel is decoded, and treats a truncated file as undecodable.
#pragma once

#include <stddef.h>
#include <stdint.h>

extern "C" {

// Raised whenever the structures or the meaning of a call change.
#define NORIMO_IMAGING_ABI_VERSION 1

// 100 megapixels: the largest phone cameras write about 50; a decoded image of this size takes
// about 300 MB, the most one rendering may hold.
#define NORIMO_IMAGING_MAX_PIXELS 100000000LL

enum NorimoImagingType {
  NORIMO_IMAGING_JPEG = 0,
  NORIMO_IMAGING_PNG = 1,
  NORIMO_IMAGING_WEBP = 2,
  NORIMO_IMAGING_HEIC = 3,
};

enum NorimoImagingStatus {
  NORIMO_IMAGING_OK = 0,
  NORIMO_IMAGING_UNDECODABLE = 1,      // not a well-formed image of the given type
  NORIMO_IMAGING_TOO_MANY_PIXELS = 2,  // beyond NORIMO_IMAGING_MAX_PIXELS
  NORIMO_IMAGING_FAILED = 3,           // the library failed for another reason (memory, ...)
};

struct NorimoImagingFacts {
  int32_t width;  // of the upright image
  int32_t height;
  int32_t orientation;  // the EXIF orientation the file carries (1 when none)
};

struct NorimoImagingSpec {
  int32_t max_side;      // the long side of the result at most this (0: the full size); never
                         // enlarged
  int32_t has_crop;      // nonzero: keep only crop[] of the upright image
  int32_t crop[4];       // x, y, w, h in the upright image's pixels, inside it
  int32_t output;        // NORIMO_IMAGING_JPEG or NORIMO_IMAGING_PNG
  int32_t jpeg_quality;  // 1-100
};

struct NorimoImagingResult {
  unsigned char* bytes;  // owned by the module: release with norimo_imaging_free
  size_t size;
  int32_t width;
  int32_t height;
};

typedef int (*NorimoImagingAbiVersionFn)(void);
// Reads the header only.
typedef int (*NorimoImagingProbeFn)(const void* data, size_t size, int type,
                                    struct NorimoImagingFacts* facts, char* detail,
                                    size_t detail_size);
// Decodes, turns upright, crops, scales and encodes; the result carries no EXIF, XMP or IPTC
// data (no orientation, no location) but keeps the colour profile.
typedef int (*NorimoImagingRenderFn)(const void* data, size_t size, int type,
                                     const struct NorimoImagingSpec* spec,
                                     struct NorimoImagingResult* result, char* detail,
                                     size_t detail_size);
typedef void (*NorimoImagingFreeFn)(void* bytes);
// Ends the library's worker threads; nothing may be decoded afterwards. Only for the end of a
// process under the leak checker, which cannot stop idle workers at exit.
typedef void (*NorimoImagingShutdownFn)(void);

}  // extern "C"
