// The desktop program's own state file, ~/.norimo/.app_state.json: a JSON object that
// remembers whether the first-run offer has been made ("claude_desktop_offered") and what
// accepting it gave ("claude_desktop_apply_result"). Members this program does not know are
// carried over unchanged.
//
// Any thread; callers serialise their own read-modify-write (only the ready callback writes).
#pragma once

#include <filesystem>

#include "norimo/model/models.h"

namespace norimo::desktop {

// <home>/.norimo/.app_state.json
std::filesystem::path app_state_path();

// The state object. An empty object when the file does not exist; also, after a WARNING
// "app state file unreadable, resetting to defaults: <path> (<reason>)" through norimo.app,
// when it cannot be read, is not UTF-8, is not JSON, or holds a JSON value other than an object.
Json read_app_state(const std::filesystem::path& path = app_state_path());

// Writes the state in place (not atomically): two-space indentation, non-ASCII characters as
// themselves, no line feed at the end; creates the directory when missing.
// Throws std::system_error when the directory or the file cannot be written.
void write_app_state(const Json& state, const std::filesystem::path& path = app_state_path());

}  // namespace norimo::desktop
