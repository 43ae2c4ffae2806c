/*
 * Decides whether tools may write and applies that to a server's tools. The decision comes from
 * the environment and the command line; the functions that act on a server share one test of a
 * tool's annotations. They reach only the tools registered or pending when they run, so they
 * belong after registration.
 */
#include "mcp/read_only.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "mcp/storage_slot.h"

namespace norimo::mcp {
namespace {

// std::tolower is defined only for unsigned char values and EOF, hence the lambda's parameter
// type.
std::string lowercase(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  return lower;
}

}  // namespace

std::variant<ToolAccess, std::string> tool_access(const std::vector<std::string_view>& arguments,
                                                  const char* read_only_variable) {
  ToolAccess access = ToolAccess::All;
  if (read_only_variable != nullptr) {
    const std::string value = lowercase(read_only_variable);
    if (value == "1" || value == "true" || value == "yes" || value == "on") {
      access = ToolAccess::ReadOnly;
    } else if (!(value.empty() || value == "0" || value == "false" || value == "no" ||
                 value == "off")) {
      return "NORIMO_MCP_READ_ONLY must be 1 or 0 (true/false, yes/no, on/off), not '" +
             std::string(read_only_variable) + "'";
    }
  }
  // The variable has been checked by now, so a bad value is refused even beside --read-only, while
  // a "0" there does not undo the switch.
  for (const std::string_view argument : arguments) {
    if (argument != "--read-only") {
      return "unknown argument '" + std::string(argument) + "' (usage: norimo-mcp [--read-only])";
    }
    access = ToolAccess::ReadOnly;
  }
  return access;
}

std::variant<ToolAccess, std::string> tool_access(int argc, char** argv) {
  std::vector<std::string_view> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return tool_access(arguments, std::getenv("NORIMO_MCP_READ_ONLY"));
}

bool declared_read_only(const ToolSpec& tool) {
  const auto hint = tool.annotations.find("readOnlyHint");
  // A missing hint, or the text "true" instead of the boolean, counts as not read-only.
  return hint != tool.annotations.end() && *hint == true;
}

void reads_open_existing_books_only(McpServer& server, StorageSlot& slot) {
  server.change_tools([&slot](ToolSpec& tool) {
    if (!declared_read_only(tool)) return;
    // The lambda takes over the old `run` before the assignment replaces it. It holds `slot` by
    // reference, so the slot must outlive the tools.
    tool.run = [&slot, run = std::move(tool.run)](const Json& arguments) {
      const StorageSlot::Reading reading(slot);
      return run(arguments);
    };
  });
}

void keep_read_only_tools(McpServer& server) {
  // Answering from a new, empty book would tell the user they spent nothing.
  process_storage_slot().open_existing_only();
  server.remove_tools_if([](const ToolSpec& tool) { return !declared_read_only(tool); });
}

}  // namespace norimo::mcp
