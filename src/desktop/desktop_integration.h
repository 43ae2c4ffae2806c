// Registration of norimo-mcp in Claude Desktop's configuration file
// (claude_desktop_config.json, entry "norimo" of "mcpServers").
//
// The unit locates the file, reads it defensively, previews the change, and writes the file
// back atomically (a new owner-only file in the same directory renamed over the old one,
// replacing_file.h) after a timestamped backup. Every other member of the file, at any level, keeps
// its value and its place; only the layout is rewritten (two-space indentation, non-ASCII
// characters as themselves, one line feed at the end).
//
// No public operation throws for a file-system failure: reading answers a read outcome,
// applying and removing answer result objects:
//   {"ok": true, "backup_path": <text|null>}                       applied
//   {"ok": true, "removed": <bool>, "backup_path": <text|null>}    removal done or not needed
//   {"ok": false, "error": {"code": ..., "message": ...}}          failure
// with the codes "write_failed", "permission_denied" and "corrupt_config". Failures and
// unreadable files are logged at WARNING through norimo.desktop_integration.
//
// No shared state; any thread. No lock is taken on the file: readers see the old or the new
// file, never a half-written one.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "norimo/model/models.h"

namespace norimo::desktop_integration {

enum class HostPlatform { MacOS, Windows, Other };
HostPlatform current_platform();

// The user's home directory: HOME when set and non-empty, else the password database.
std::filesystem::path home_directory();

// Environment look-up: the variable's value, or nothing when unset.
using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;

// The configuration file's path on `platform`:
//   macOS:   <home>/Library/Application Support/Claude/claude_desktop_config.json
//   Windows: <APPDATA, else home/AppData/Roaming>/Claude/claude_desktop_config.json
//   other:   <XDG_CONFIG_HOME, else home/.config>/Claude/claude_desktop_config.json
// An empty variable counts as unset.
std::filesystem::path claude_desktop_config_path_for(HostPlatform platform,
                                                     const std::filesystem::path& home,
                                                     const EnvLookup& env);
// The same for the running system, its home directory and environment.
std::filesystem::path claude_desktop_config_path();

// The read outcome: the configuration object; an empty object when there is no file or it
// holds only white space; or the corrupt marker {"_corrupt": true, "raw": <text>} when the
// file cannot be read (raw "", also for text that is not UTF-8), is not JSON, or holds a JSON
// value other than an object (raw: the file's text).
Json read_config(const std::filesystem::path& path);
bool is_corrupt_marker(const Json& read_outcome);

// {"command": <mcp path>, "args": [], "env": {} or {"NORIMO_DB_PATH": <db path>}}.
Json desired_norimo_entry(const std::filesystem::path& mcp_binary_path,
                          const std::optional<std::filesystem::path>& db_path = std::nullopt);

// Preview of applying `desired` to a read outcome.
struct IntegrationDiff {
  std::string action;           // "add", "update" or "noop"
  Json before;                  // the current entry "norimo" when it is an object, else null
  Json after;                   // the desired entry
  bool config_existed = false;  // the configuration has a member, or is corrupt
  bool config_corrupt = false;

  Json to_json() const;  // members in the order above
};
IntegrationDiff diff_integration(const Json& config, const Json& desired);

// Sets mcpServers.norimo to `desired` (in place when present, else last) and writes the file.
// With `backup`, an existing file is first copied to <name>.bak.<UTC YYYYMMDDTHHMMSSZ>
// ("-<8 hex>" appended when that name is taken); when that fails nothing is written. A corrupt
// file is replaced by one holding only the entry.
Json apply_integration(const std::filesystem::path& path, const Json& desired, bool backup = true);

// Takes mcpServers.norimo out again (dropping mcpServers when it becomes empty), after a
// backup. Writes nothing when there is nothing to remove; refuses a corrupt file.
Json remove_integration(const std::filesystem::path& path);

// Copies the file with its permission bits and times to the backup name and returns the
// backup's path; nothing when there is no file. Throws std::system_error.
std::optional<std::filesystem::path> backup_config_file(const std::filesystem::path& path);

// The configuration's file text: two-space indentation, non-ASCII as itself, one line feed.
std::string serialise_config(const Json& config);

}  // namespace norimo::desktop_integration
