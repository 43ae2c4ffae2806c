// Where the running program lies, and whether it runs as an installed package.
//
// An install puts the programs into <prefix>/bin and the web UI into
// <prefix>/share/norimo/frontend/dist. A program counts as packaged exactly when that web UI
// directory exists relative to its own executable; the web host then serves that directory and
// the desktop program finds norimo-mcp beside itself. In the build tree (build/bin/...) no such
// directory exists, so programs run from there are not packaged.
//
// Linux reads /proc/self/exe, macOS asks the loader; on other systems the executable is
// unknown and nothing counts as packaged. Pure look-ups, no state: any thread may call.
#pragma once

#include <filesystem>
#include <optional>

namespace norimo {

// The running program's own file, symlinks resolved; nothing when the system cannot tell.
std::optional<std::filesystem::path> running_executable();

// The web UI directory that an install places relative to `executable` (a program in bin/):
// <executable's dir>/../share/norimo/frontend/dist, normalised. Does not look at the disk.
std::filesystem::path installed_frontend_dist(const std::filesystem::path& executable);

// installed_frontend_dist(executable) when it is a directory on disk, else nothing.
std::optional<std::filesystem::path> packaged_frontend_dist(
    const std::optional<std::filesystem::path>& executable);

// packaged_frontend_dist(running_executable()).
std::optional<std::filesystem::path> packaged_frontend_dist();

// True when the running program is packaged (see above).
bool running_packaged();

}  // namespace norimo
