/*
 * Reads and writes a small JSON state object under the home directory. Reading takes a missing
 * file as an ordinary empty state, while a file that fails to read or parse goes through one
 * shared fallback that logs the reason. Callers change the object and hand it back whole, since
 * writing replaces the entire content.
 */
#include "desktop/app_state.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "desktop/desktop_integration.h"
#include "desktop/file_ops.h"
#include "norimo/platform/logging.h"

namespace norimo::desktop {

namespace fs = std::filesystem;

namespace {

const Logger& state_logger() {
  static const Logger instance("norimo.app");
  return instance;
}

Json reset_to_defaults(const fs::path& path, const std::string& reason) {
  state_logger().warning("app state file unreadable, resetting to defaults: " + path.string() +
                         " (" + reason + ")");
  return Json::object();
}

}  // namespace

fs::path app_state_path() {
  return desktop_integration::home_directory() / ".norimo" / ".app_state.json";
}

Json read_app_state(const fs::path& path) {
  struct stat info {};
  // Only a missing file or parent is quiet; another stat failure, such as EACCES, goes on to the
  // read, whose error supplies the logged reason.
  if (::stat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
    return Json::object();
  }
  std::string text;
  try {
    text = read_whole_file(path);
  } catch (const std::system_error& failure) {
    return reset_to_defaults(path, failure.what());
  }
  Json state;
  try {
    state = Json::parse(text);
  } catch (const Json::parse_error& failure) {
    return reset_to_defaults(path, failure.what());  // also catches text that is not UTF-8
  }
  // The offer keeps its flags in an object; any other value cannot hold them.
  if (!state.is_object()) return reset_to_defaults(path, "not a JSON object");
  return state;
}

void write_app_state(const Json& state, const fs::path& path) {
  desktop::create_directories(path.parent_path());
  // The text is built before the file is opened, so a throw from dump leaves the old content
  // untouched.
  write_whole_file(path, state.dump(2, ' ', false));
}

}  // namespace norimo::desktop
