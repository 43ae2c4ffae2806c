/*
 * Adds, previews and removes one entry in another program's JSON configuration file while keeping
 * the rest of it. Reading reduces the file to an object or a corrupt marker, and the preview,
 * apply and remove steps all test for that marker before using the content. Both changing
 * operations edit the object in memory and then share one helper that makes the backup before it
 * writes. File errors raised in that helper become result objects, which the callers return
 * unchanged.
 */
#include "desktop/desktop_integration.h"

#include <openssl/rand.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string_view>
#include <system_error>
#include <vector>

#include "desktop/file_ops.h"
#include "norimo/platform/logging.h"
#include "norimo/platform/replacing_file.h"
#include "norimo/platform/time_text.h"

namespace norimo::desktop_integration {

namespace fs = std::filesystem;

namespace {

const Logger& integration_logger() {
  static const Logger instance("norimo.desktop_integration");
  return instance;
}

// Logs "desktop_integration error: <code> — <message>" at WARNING and answers
// {"ok": false, "error": {"code": code, "message": message}}.
Json error_answer(const std::string& code, const std::string& message) {
  integration_logger().warning("desktop_integration error: " + code + " \u2014 " + message);
  return Json{{"ok", false}, {"error", Json{{"code", code}, {"message", message}}}};
}

std::optional<std::string> getenv_value(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// The variable's value when set and non-empty.
std::optional<fs::path> non_empty(const EnvLookup& env, const std::string& name) {
  auto value = env(name);
  if (!value || value->empty()) return std::nullopt;
  return fs::path(*value);
}

// Also true for empty text, because the search then finds nothing.
bool only_white_space(std::string_view text) {
  return text.find_first_not_of(" \t\n\r\f\v") == std::string_view::npos;
}

bool valid_utf8(const std::string& text) {
  try {
    (void)Json(text).dump();  // the library refuses ill-formed UTF-8 while writing
    return true;
  } catch (const Json::type_error&) {
    return false;
  }
}

// Integers are tested before numbers because is_number is true for them too; swapped, 5 would be
// reported as "number".
std::string kind_name(const Json& value) {
  if (value.is_array()) return "array";
  if (value.is_string()) return "string";
  if (value.is_number_integer()) return "integer";
  if (value.is_number()) return "number";
  if (value.is_boolean()) return "boolean";
  if (value.is_null()) return "null";
  return "other";
}

// The key and the boolean must match what is_corrupt_marker looks for.
Json corrupt_marker(std::string raw) {
  return Json{{"_corrupt", true}, {"raw", std::move(raw)}};
}

// Gives two characters per byte, high half first: the byte 0xa7 becomes "a7", and 4 bytes make 8
// characters.
std::string random_hex(std::size_t bytes) {
  std::vector<unsigned char> random(bytes);
  // RAND_bytes answers 1 on success. The failure is thrown as a system_error so that
  // backup_and_write can turn it into a "write_failed" answer.
  if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1) {
    throw std::system_error(std::make_error_code(std::errc::io_error), "random bytes");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned char byte : random) {
    text += kHex[byte >> 4];
    text += kHex[byte & 0x0f];
  }
  return text;
}

// Backup then atomic write, each failure turned into its result object.
Json backup_and_write(const fs::path& path, const Json& config, bool backup,
                      std::optional<fs::path>& backup_path) {
  // The backup has to come first: a failure here returns before the configuration file is touched.
  // backup_path stays empty when no backup was asked for or there was no file to copy.
  if (backup) {
    try {
      backup_path = backup_config_file(path);
    } catch (const std::system_error& failure) {
      if (desktop::is_permission_failure(failure)) {
        return error_answer("permission_denied",
                            std::string("backup permission denied: ") + failure.what());
      }
      return error_answer("write_failed", std::string("backup failed: ") + failure.what());
    }
  }
  try {
    desktop::create_directories(path.parent_path());
    replace_file(path, serialise_config(config));
  } catch (const std::system_error& failure) {
    return error_answer(
        desktop::is_permission_failure(failure) ? "permission_denied" : "write_failed",
        failure.what());
  }
  // Null means success; the callers pass on anything else as their own answer.
  return nullptr;
}

Json path_or_null(const std::optional<fs::path>& path) {
  return path ? Json(path->string()) : Json(nullptr);
}

bool path_exists(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) return true;
  // Anything but "no such file" means something is there: let the read report the failure.
  return errno != ENOENT && errno != ENOTDIR;
}

}  // namespace

HostPlatform current_platform() {
#if defined(__APPLE__)
  return HostPlatform::MacOS;
#elif defined(_WIN32)
  return HostPlatform::Windows;
#else
  return HostPlatform::Other;
#endif
}

// Falls back from HOME to the password database and then to "/", so the result is not empty even
// for a user without an entry.
fs::path home_directory() {
  if (auto home = getenv_value("HOME"); home && !home->empty()) return fs::path(*home);
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  // getpwuid_r returns 0 with found left null when the user has no entry, so both are checked.
  // pw_dir points into buffer and is copied into the path before the buffer goes away.
  if (getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_dir != nullptr) {
    return fs::path(found->pw_dir);
  }
  return fs::path("/");
}

// Works only from its arguments, so the path for a platform other than the running one can be
// computed too.
fs::path claude_desktop_config_path_for(HostPlatform platform, const fs::path& home,
                                        const EnvLookup& env) {
  const fs::path file = fs::path("Claude") / "claude_desktop_config.json";
  switch (platform) {
    case HostPlatform::MacOS:
      return home / "Library" / "Application Support" / file;
    case HostPlatform::Windows:
      return non_empty(env, "APPDATA").value_or(home / "AppData" / "Roaming") / file;
    case HostPlatform::Other:
      break;
  }
  // With XDG_CONFIG_HOME set to /tmp/cfg the result is /tmp/cfg/Claude/claude_desktop_config.json;
  // unset or empty, it starts from .config under home.
  return non_empty(env, "XDG_CONFIG_HOME").value_or(home / ".config") / file;
}

fs::path claude_desktop_config_path() {
  return claude_desktop_config_path_for(current_platform(), home_directory(), getenv_value);
}

// Narrows the content step by step: missing, unreadable, not UTF-8, blank, not JSON, not an
// object. Failures end in a marker, never in a partly parsed value.
Json read_config(const fs::path& path) {
  if (!path_exists(path)) return Json::object();
  std::string text;
  try {
    text = desktop::read_whole_file(path);
  } catch (const std::system_error& failure) {
    integration_logger().warning("read_config: failed to read " + path.string() + ": " +
                                 failure.what());
    return corrupt_marker("");
  }
  // This must precede the branches that keep the raw text: a JSON string with ill-formed UTF-8
  // makes dump throw, so such text is dropped from the marker.
  if (!valid_utf8(text)) {
    integration_logger().warning("read_config: failed to read " + path.string() +
                                 ": the file is not UTF-8 text");
    return corrupt_marker("");
  }
  // A blank file is valid input here, although the parser would reject it.
  if (only_white_space(text)) return Json::object();
  Json parsed;
  try {
    parsed = Json::parse(text);
  } catch (const Json::exception& failure) {
    // A syntax error, or a number no double holds (out_of_range): either way unreadable.
    integration_logger().warning("read_config: invalid JSON at " + path.string() + ": " +
                                 failure.what());
    return corrupt_marker(std::move(text));
  }
  if (!parsed.is_object()) {
    integration_logger().warning("read_config: top-level value at " + path.string() + " is " +
                                 kind_name(parsed) + ", expected dict");
    return corrupt_marker(std::move(text));
  }
  return parsed;
}

// The flag must be a boolean true; a member of that name holding "true" or 1 does not count.
bool is_corrupt_marker(const Json& read_outcome) {
  if (!read_outcome.is_object()) return false;
  auto flag = read_outcome.find("_corrupt");
  return flag != read_outcome.end() && flag->is_boolean() && flag->get<bool>();
}

// Without a database path, env is still present as an empty object, and the comparison in
// diff_integration depends on that shape.
Json desired_norimo_entry(const fs::path& mcp_binary_path, const std::optional<fs::path>& db_path) {
  Json env = Json::object();
  if (db_path) env["NORIMO_DB_PATH"] = db_path->string();
  return Json{{"command", mcp_binary_path.string()}, {"args", Json::array()}, {"env", env}};
}

Json IntegrationDiff::to_json() const {
  return Json{{"action", action},
              {"before", before},
              {"after", after},
              {"config_existed", config_existed},
              {"config_corrupt", config_corrupt}};
}

IntegrationDiff diff_integration(const Json& config, const Json& desired) {
  IntegrationDiff diff;
  diff.after = desired;
  diff.before = nullptr;
  // Nothing of a corrupt file can be compared, so the preview is "add" with before left null,
  // matching apply_integration, which starts from an empty object.
  if (is_corrupt_marker(config)) {
    diff.action = "add";
    diff.config_existed = true;
    diff.config_corrupt = true;
    return diff;
  }
  // A file holding just {} therefore reports false, the same as no file at all.
  diff.config_existed = config.is_object() && !config.empty();
  if (config.is_object()) {
    auto servers = config.find("mcpServers");
    if (servers != config.end() && servers->is_object()) {
      auto entry = servers->find("norimo");
      // An entry that is not an object, such as a string, leaves before null and so leads to
      // "add", although applying overwrites it.
      if (entry != servers->end() && entry->is_object()) diff.before = *entry;
    }
  }
  if (diff.before.is_null()) {
    diff.action = "add";
  } else {
    // Member order does not count: compare as unordered JSON values.
    const nlohmann::json before_value = nlohmann::json::parse(diff.before.dump());
    // Both sides are converted through text to the sorted type, so {"command":"x","args":[]}
    // equals {"args":[],"command":"x"} and gives "noop". Array order still counts.
    const nlohmann::json desired_value = nlohmann::json::parse(desired.dump());
    diff.action = before_value == desired_value ? "noop" : "update";
  }
  return diff;
}

// Reads the file afresh instead of relying on an earlier preview, so changes made since that
// preview are carried over.
Json apply_integration(const fs::path& path, const Json& desired, bool backup) {
  const Json read = read_config(path);
  // The marker must not be edited itself, or its own members would be written to the file.
  Json config = is_corrupt_marker(read) ? Json::object() : read;

  Json servers = Json::object();
  // An mcpServers value of another type, such as an array, is not kept; an object with only the
  // new entry takes its place.
  if (auto found = config.find("mcpServers"); found != config.end() && found->is_object()) {
    servers = *found;
  }
  servers["norimo"] = desired;
  config["mcpServers"] = std::move(servers);

  std::optional<fs::path> backup_path;
  // With backup on, a file that cannot be opened for reading stops here, since copying it fails
  // before anything is written.
  if (Json failure = backup_and_write(path, config, backup, backup_path); !failure.is_null()) {
    return failure;
  }
  return Json{{"ok", true}, {"backup_path", path_or_null(backup_path)}};
}

// Unlike applying, this stops at a corrupt file, because the entry cannot be located in it and
// rewriting would lose the user's text.
Json remove_integration(const fs::path& path) {
  const Json not_needed{{"ok", true}, {"removed", false}, {"backup_path", nullptr}};
  if (!path_exists(path)) return not_needed;
  Json config = read_config(path);
  if (is_corrupt_marker(config)) {
    return error_answer("corrupt_config",
                        "claude_desktop_config.json is not valid JSON; refuse to remove blindly");
  }
  auto servers = config.find("mcpServers");
  // Only the key's presence matters, so an entry of any type is removed, including one that the
  // diff shows as null.
  if (servers == config.end() || !servers->is_object() || !servers->contains("norimo")) {
    return not_needed;
  }
  servers->erase("norimo");
  // With {"mcpServers":{"norimo":{}}} this leaves {}; with another server beside it, mcpServers
  // stays.
  if (servers->empty()) config.erase("mcpServers");

  std::optional<fs::path> backup_path;
  if (Json failure = backup_and_write(path, config, true, backup_path); !failure.is_null()) {
    return failure;
  }
  return Json{{"ok", true}, {"removed", true}, {"backup_path", path_or_null(backup_path)}};
}

std::optional<fs::path> backup_config_file(const fs::path& path) {
  if (!path_exists(path)) return std::nullopt;
  fs::path target = path;
  target +=
      ".bak." + format_time(std::chrono::system_clock::now(), "%Y%m%dT%H%M%SZ", TimeZone::Utc);
  // Two changes within one second (an apply and its undo) must not overwrite the first backup,
  // which may be the only copy of what the user had.
  std::error_code ignored;
  // symlink_status does not follow links, so a dangling link also counts as a taken name. Each
  // retry starts again from path, so suffixes do not pile up.
  while (fs::symlink_status(target, ignored).type() != fs::file_type::not_found) {
    target = path;
    target += ".bak." +
              format_time(std::chrono::system_clock::now(), "%Y%m%dT%H%M%SZ", TimeZone::Utc) + "-" +
              random_hex(4);
  }
  desktop::copy_file_with_metadata(path, target);
  return target;
}

// Every write of the configuration takes its text from here, so layout changes belong in this one
// place.
std::string serialise_config(const Json& config) {
  return config.dump(2, ' ', false) + "\n";
}

}  // namespace norimo::desktop_integration
