/*
 * Connects the photo calls to the C functions of a shared object loaded at run time. The first
 * call of photo_facts or render_photo loads and checks that object through module(), and later
 * calls reuse the outcome. Both then turn the photo into the plain C arguments, call through the
 * loaded pointers, and turn the status back into a value or an ImagingProblem. The text that comes
 * with a failing status is kept per thread for last_imaging_detail.
 */
#include "norimo/photos/photo_imaging.h"

#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "norimo/photos/imaging_abi.h"
#include "norimo/platform/install_location.h"
#include "norimo/platform/logging.h"

namespace norimo {
namespace {

struct ImagingModule {
  NorimoImagingProbeFn probe = nullptr;
  NorimoImagingRenderFn render = nullptr;
  NorimoImagingFreeFn release = nullptr;
};

const Logger& imaging_log() {
  static const Logger logger("norimo.photos");
  return logger;
}

// Written only by problem_of, so a success leaves the earlier text in place: read it right after a
// failing status.
thread_local std::string t_last_detail;

// The module beside the running program, never one found through a search path: the loader
// must not pick up a library an environment variable points at.
std::optional<ImagingModule> load_module() {
  const auto executable = running_executable();
  if (!executable) return std::nullopt;
  // A program at /opt/norimo/bin/app gives /opt/norimo/lib/norimo/norimo-imaging.so once the ".."
  // is folded away.
  const std::filesystem::path path =
      (executable->parent_path() / ".." / "lib" / "norimo" / "norimo-imaging.so")
          .lexically_normal();
  // Never unloaded: the image library keeps threads and types for the life of the process.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    // Read once into a local because dlerror clears its message when it is called.
    const char* error = ::dlerror();
    imaging_log().error("cannot load the image module " + path.string() + ": " +
                        (error != nullptr ? error : "unknown error"));
    return std::nullopt;
  }
  const auto version =
      reinterpret_cast<NorimoImagingAbiVersionFn>(::dlsym(handle, "norimo_imaging_abi_version"));
  ImagingModule module;
  module.probe = reinterpret_cast<NorimoImagingProbeFn>(::dlsym(handle, "norimo_imaging_probe"));
  module.render = reinterpret_cast<NorimoImagingRenderFn>(::dlsym(handle, "norimo_imaging_render"));
  module.release = reinterpret_cast<NorimoImagingFreeFn>(::dlsym(handle, "norimo_imaging_free"));
  // The null test must stay ahead of the call of version(). As all three pointers are required
  // here, callers use them without a check of their own.
  if (version == nullptr || version() != NORIMO_IMAGING_ABI_VERSION || module.probe == nullptr ||
      module.render == nullptr || module.release == nullptr) {
    imaging_log().error("the image module " + path.string() + " belongs to another build");
    return std::nullopt;
  }
#if defined(__SANITIZE_ADDRESS__)
  // The leak checker stops every thread at exit and fails now and then on the library's idle
  // workers: sanitizer builds end them first (atexit runs this before the checker's own).
  static NorimoImagingShutdownFn shutdown =
      reinterpret_cast<NorimoImagingShutdownFn>(::dlsym(handle, "norimo_imaging_shutdown"));
  // atexit takes a plain function pointer, so the lambda may capture nothing; that is why shutdown
  // is static.
  if (shutdown != nullptr) std::atexit([] { shutdown(); });
#endif
  return module;
}

// Answers null when loading failed. That outcome is kept too, so a missing module is tried and
// logged once, not at each photo. The pointer stays valid because `loaded` is static and is not
// written again.
const ImagingModule* module() {
  static std::once_flag once;
  static std::optional<ImagingModule> loaded;
  std::call_once(once, [] { loaded = load_module(); });
  return loaded ? &*loaded : nullptr;
}

int abi_type(ImageType type) {
  switch (type) {
    case ImageType::Jpeg:
      return NORIMO_IMAGING_JPEG;
    case ImageType::Png:
      return NORIMO_IMAGING_PNG;
    case ImageType::Webp:
      return NORIMO_IMAGING_WEBP;
    case ImageType::Heic:
      return NORIMO_IMAGING_HEIC;
  }
  // No NorimoImagingType has this value, so the module finds no decoder for it and answers
  // NORIMO_IMAGING_UNDECODABLE.
  return -1;
}

// For failing statuses only: NORIMO_IMAGING_OK would fall into the default and become Failed.
ImagingProblem problem_of(int status, const char* detail) {
  t_last_detail = detail;
  switch (status) {
    case NORIMO_IMAGING_UNDECODABLE:
      return ImagingProblem::Undecodable;
    case NORIMO_IMAGING_TOO_MANY_PIXELS:
      return ImagingProblem::TooManyPixels;
    default:
      return ImagingProblem::Failed;
  }
}

}  // namespace

std::variant<PhotoFacts, ImagingProblem> photo_facts(const Photo& photo) {
  const ImagingModule* imaging = module();
  if (imaging == nullptr) return ImagingProblem::Unavailable;
  NorimoImagingFacts facts{};
  char detail[256] = "";
  const int status = imaging->probe(photo.bytes.data(), photo.bytes.size(), abi_type(photo.type),
                                    &facts, detail, sizeof detail);
  if (status != NORIMO_IMAGING_OK) return problem_of(status, detail);
  return PhotoFacts{facts.width, facts.height, facts.orientation};
}

// The crop is passed on unchecked; the module compares it with the upright size and a box outside
// the photo comes back as Failed.
std::variant<Rendering, ImagingProblem> render_photo(const Photo& photo, const RenderSpec& spec) {
  const ImagingModule* imaging = module();
  if (imaging == nullptr) return ImagingProblem::Unavailable;
  NorimoImagingSpec wanted{};
  wanted.max_side = spec.max_side;
  if (spec.crop) {
    wanted.has_crop = 1;
    for (std::size_t i = 0; i < 4; ++i) wanted.crop[i] = (*spec.crop)[i];
  }
  // Anything but Png becomes Jpeg, so a request for Webp yields a JPEG, and rendering.type names
  // what was really encoded.
  const ImageType output = spec.output == ImageType::Png ? ImageType::Png : ImageType::Jpeg;
  wanted.output = abi_type(output);
  wanted.jpeg_quality = kRenderingJpegQuality;
  NorimoImagingResult result{};
  char detail[256] = "";
  const int status = imaging->render(photo.bytes.data(), photo.bytes.size(), abi_type(photo.type),
                                     &wanted, &result, detail, sizeof detail);
  // No release is needed here: the module fills result.bytes only when it succeeds.
  if (status != NORIMO_IMAGING_OK) return problem_of(status, detail);
  Rendering rendering;
  rendering.type = output;
  // The copy may run out of memory. The buffer belongs to the module's allocator, so it goes back
  // through release on this way out as well.
  try {
    rendering.bytes.assign(reinterpret_cast<const char*>(result.bytes), result.size);
  } catch (...) {
    imaging->release(result.bytes);
    throw;
  }
  imaging->release(result.bytes);
  rendering.width = result.width;
  rendering.height = result.height;
  return rendering;
}

const std::string& last_imaging_detail() {
  return t_last_detail;
}

bool box_inside(const PixelBox& box, int width, int height) {
  const auto [x, y, w, h] = box;
  // Summed in 64 bits, since x = 2147483647 with w = 1 would overflow an int. In an image 100
  // wide, x = 90 with w = 10 reaches exactly 100 and fits; x = 91 does not.
  return x >= 0 && y >= 0 && w > 0 && h > 0 && static_cast<std::int64_t>(x) + w <= width &&
         static_cast<std::int64_t>(y) + h <= height;
}

}  // namespace norimo
