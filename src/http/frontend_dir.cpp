/*
 * Picks the web UI directory by trying the sources in turn; the first that applies wins, and the
 * result is not checked for existence.
 */
#include "http/frontend_dir.h"

#include <cstdlib>

#include "norimo/platform/install_location.h"

namespace norimo::http {

std::filesystem::path resolve_frontend_dist() {
  // The null test must precede the dereference.
  if (const char* override_dir = std::getenv("NORIMO_FRONTEND_DIST");
      override_dir != nullptr && *override_dir != '\0') {
    return std::filesystem::path(override_dir);
  }
  if (const auto installed = packaged_frontend_dist()) return *installed;
  return std::filesystem::path(NORIMO_SOURCE_DIR) / "frontend" / "dist";
}

}  // namespace norimo::http
