// Tiny photos for the tests of the photo store and the front ends: a real 2x2 PNG that any
// decoder shows, and the opening of a JPEG (enough for type recognition, not for display).
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace norimo::testing {

inline std::string tiny_png() {
  static const char kBytes[] =
      "\x89\x50\x4E\x47\x0D\x0A\x1A\x0A\x00\x00\x00\x0D\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00"
      "\x00\x02\x08\x02\x00\x00\x00\xFD\xD4\x9A\x73\x00\x00\x00\x10\x49\x44\x41\x54\x78\xDA\x63"
      "\xF8\xCF\xC0\x00\x44\x0C\x10\x0A\x00\x1F\xEE\x03\xFD\x63\x5E\xBB\x5B\x00\x00\x00\x00\x49"
      "\x45\x4E\x44\xAE\x42\x60\x82";
  return std::string(kBytes, sizeof kBytes - 1);
}

inline std::string jpeg_opening() {
  static const char kBytes[] =
      "\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xFF\xD9";
  return std::string(kBytes, sizeof kBytes - 1);
}

inline void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

}  // namespace norimo::testing
