// The assistant application's configuration file as the desktop program finds it: fuzzed file
// bytes -> reading, the preview of the change, registering norimo-mcp in it, and taking the
// registration out again.
//
// Properties, after each change: the result is {"ok": true, ...} or {"ok": false, "error"};
// the file is either byte-identical to what it was or a well-formed JSON object that holds
// every entry it held (every top-level member, and every server entry of an object
// "mcpServers", the one being written aside), and then a backup holding the previous bytes
// exists; no temporary file is left behind; the backup of the original survives the second
// change.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "desktop/desktop_integration.h"
#include "fuzz_support.h"

using norimo::Json;
using norimo::fuzz::require;
using norimo::fuzz::shown;
using norimo::fuzz::violated;
namespace integration = norimo::desktop_integration;

namespace {

const std::filesystem::path& config_dir() {
  static const std::filesystem::path dir = norimo::fuzz::scratch_dir() / "Claude";
  return dir;
}

const std::filesystem::path& config_path() {
  static const std::filesystem::path path = config_dir() / "claude_desktop_config.json";
  return path;
}

void reset_config_dir() {
  std::error_code ignored;
  std::filesystem::remove_all(config_dir(), ignored);
  std::filesystem::create_directories(config_dir());
}

bool backup_holds(std::string_view bytes) {
  const std::string prefix = config_path().filename().string() + ".bak.";
  for (const auto& entry : std::filesystem::directory_iterator(config_dir())) {
    if (entry.path().filename().string().starts_with(prefix) &&
        norimo::fuzz::read_file_bytes(entry.path()) == bytes) {
      return true;
    }
  }
  return false;
}

// Checks one change of the file from `before` (its bytes) by the operation that answered
// `result`.
void check_change(std::string_view operation, std::string_view before, const Json& result) {
  const std::string detail = std::string(operation) + "\n" + std::string(before);
  require(result.is_object() && result.value("ok", Json()).is_boolean(),
          "a result is not a result object", detail + "\n" + shown(result));
  for (const auto& entry : std::filesystem::directory_iterator(config_dir())) {
    require(entry.path().extension() != ".tmp", "a temporary file was left behind", detail);
  }
  const std::string after = norimo::fuzz::read_file_bytes(config_path());
  if (!result["ok"].get<bool>()) {
    require(result.value("error", Json()).is_object(), "a failure carries no error", detail);
    require(after == before, "a failed change changed the file", detail);
    return;
  }
  if (after == before) return;
  require(backup_holds(before), "the file changed without a backup of what it held", detail);
  const Json written = Json::parse(after, nullptr, false);
  require(written.is_object(), "the file written is not a JSON object", detail + "\n" + after);

  const Json read = integration::read_config(config_path());
  (void)read;
  const Json original = Json::parse(before, nullptr, false);
  if (!original.is_object()) return;  // nothing readable to keep: replaced as a whole
  for (const auto& [name, value] : original.items()) {
    if (name == "mcpServers") continue;
    require(written.contains(name) && written[name] == value, "a top-level entry was lost",
            detail + "\n" + after);
  }
  const auto servers = original.find("mcpServers");
  if (servers == original.end() || !servers->is_object()) return;
  const Json& written_servers = written.value("mcpServers", Json::object());
  for (const auto& [name, value] : servers->items()) {
    if (name == "norimo") continue;
    require(written_servers.contains(name) && written_servers[name] == value,
            "a server entry was lost", detail + "\n" + after);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  norimo::fuzz::silence_logging();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = norimo::fuzz::as_text(data, size);
  reset_config_dir();
  norimo::fuzz::write_file_bytes(config_path(), bytes);
  const Json desired =
      integration::desired_norimo_entry("/usr/bin/norimo-mcp", "/home/user/.norimo/norimo.db");
  try {
    const Json read = integration::read_config(config_path());
    (void)integration::diff_integration(read, desired).to_json();
    check_change("apply", bytes, integration::apply_integration(config_path(), desired));
    const std::string applied = norimo::fuzz::read_file_bytes(config_path());
    check_change("remove", applied, integration::remove_integration(config_path()));
    // Both changes usually fall within one second: the first backup must survive the second.
    if (norimo::fuzz::read_file_bytes(config_path()) != bytes) {
      require(backup_holds(bytes), "the backup of the original was lost", bytes);
    }
  } catch (const std::exception& error) {
    violated(std::string("exception escaped: ") + error.what(), bytes);
  }
  return 0;
}
