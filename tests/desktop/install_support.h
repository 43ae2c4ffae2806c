// Installs the build into a temporary prefix, as `cmake --install` does for users.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace norimo::testing {

// True when `cmake --install <build dir> --prefix <prefix>` succeeded.
inline bool install_build_into(const std::filesystem::path& prefix) {
  const std::string command = std::string("'") + NORIMO_CMAKE_COMMAND + "' --install '" +
                              NORIMO_BUILD_DIR + "' --prefix '" + prefix.string() + "' > '" +
                              (prefix.parent_path() / "install.log").string() + "' 2>&1";
  return std::system(command.c_str()) == 0;
}

}  // namespace norimo::testing
