// Where the web UI's files are: NORIMO_FRONTEND_DIST when set and non-empty; else, when the
// program runs installed, the installed web UI directory (norimo/install_location.h); else
// frontend/dist of the source tree the program was built from.
// Reads the environment and the file system; any thread.
#pragma once

#include <filesystem>

namespace norimo::http {

std::filesystem::path resolve_frontend_dist();

}  // namespace norimo::http
