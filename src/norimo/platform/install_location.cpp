/*
 * Decides whether the program runs from an installed package by finding its own executable and
 * testing for the web UI directory at a fixed place relative to it. An unknown executable or an
 * absent directory gives an empty answer, not an exception.
 */
#include "norimo/platform/install_location.h"

#include <system_error>

#if defined(__APPLE__)
#include <mach-o/dyld.h>

#include <cstdint>
#include <vector>
#endif

namespace norimo {

namespace fs = std::filesystem;

std::optional<fs::path> running_executable() {
  std::error_code error;
#if defined(__linux__)
  fs::path resolved = fs::read_symlink("/proc/self/exe", error);
  if (error || resolved.empty()) return std::nullopt;
  return resolved;
#elif defined(__APPLE__)
  std::uint32_t size = 0;
  // Called with size 0, this fails on purpose and stores the needed buffer size in `size`.
  _NSGetExecutablePath(nullptr, &size);
  std::vector<char> buffer(size + 1, '\0');
  if (_NSGetExecutablePath(buffer.data(), &size) != 0) return std::nullopt;
  // The loader's path may contain symbolic links, which would lead the relative lookup to the
  // wrong prefix.
  fs::path resolved = fs::canonical(fs::path(buffer.data()), error);
  if (error) return std::nullopt;
  return resolved;
#else
  (void)error;
  return std::nullopt;
#endif
}

fs::path installed_frontend_dist(const fs::path& executable) {
  // For /opt/bin/app this gives /opt/share/norimo/frontend/dist; the ".." is removed textually.
  return (executable.parent_path() / ".." / "share" / "norimo" / "frontend" / "dist")
      .lexically_normal();
}

std::optional<fs::path> packaged_frontend_dist(const std::optional<fs::path>& executable) {
  if (!executable) return std::nullopt;
  fs::path dist = installed_frontend_dist(*executable);
  std::error_code error;
  if (!fs::is_directory(dist, error)) return std::nullopt;
  return dist;
}

std::optional<fs::path> packaged_frontend_dist() {
  return packaged_frontend_dist(running_executable());
}

bool running_packaged() {
  return packaged_frontend_dist().has_value();
}

}  // namespace norimo
