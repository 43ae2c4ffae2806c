// Small helpers shared by the tests: a file's whole content, a JSON object's member names.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "norimo/model/models.h"

namespace norimo::testing {

// The file's bytes; empty when it cannot be read.
inline std::string read_file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Member names in order: what tests of member order compare.
inline std::vector<std::string> member_names(const Json& object) {
  std::vector<std::string> names;
  for (const auto& member : object.items()) names.push_back(member.key());
  return names;
}

}  // namespace norimo::testing
