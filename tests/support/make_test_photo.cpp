// Writes a test photo (support/test_photos.h) for the tests written in JavaScript (browser and
// MCP SDK client), which have no HEIC encoder of their own:
//
//   make_test_photo <jpeg|png|webp|heic> <width> <height> <orientation 1-8> <output file>
//
// width and height are the upright picture's; a JPEG stores it turned by the orientation.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "support/test_photos.h"

int main(int argc, char** argv) {
  if (argc != 6) {
    std::cerr
        << "usage: make_test_photo <jpeg|png|webp|heic> <width> <height> <orientation> <out>\n";
    return 2;
  }
  const auto type =
      norimo::image_type_from_extension(argv[1] == std::string("jpeg") ? "jpg" : argv[1]);
  if (!type) {
    std::cerr << "unknown type " << argv[1] << "\n";
    return 2;
  }
  const std::string bytes = norimo::testing::quartered_photo(
      *type, std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
  std::ofstream out(argv[5], std::ios::binary | std::ios::trunc);
  out << bytes;
  return out ? 0 : 1;
}
