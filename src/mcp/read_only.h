// The read-only mode of norimo-mcp, for people who let an assistant answer questions about
// their spending without letting it change anything: `norimo-mcp --read-only`, or the
// environment variable NORIMO_MCP_READ_ONLY set to 1 (also true, yes, on in any case; 0, false,
// no, off and the empty text leave it off). In that mode the server lists and serves only the
// tools whose annotations declare them read-only (readOnlyHint true); a call of any other tool
// is refused as a call of an unknown tool, before anything runs.
//
// An argument other than --read-only, or another value of the variable, is refused with a
// problem text rather than ignored: a misspelt switch must not quietly give an assistant write
// access.
//
// Pure apart from reading the process environment in tool_access(argc, argv); any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "mcp/server.h"
#include "mcp/storage_slot.h"

namespace norimo::mcp {

enum class ToolAccess { All, ReadOnly };

// The access the arguments (without the program name) and the variable's value (nullptr when
// unset) ask for, or the problem text.
std::variant<ToolAccess, std::string> tool_access(const std::vector<std::string_view>& arguments,
                                                  const char* read_only_variable);
std::variant<ToolAccess, std::string> tool_access(int argc, char** argv);

// Whether the tool's annotations declare it read-only (readOnlyHint true).
bool declared_read_only(const ToolSpec& tool);

// Runs every tool declared read-only inside a StorageSlot::Reading of `slot`: a question about
// the book never creates it, so that at a mistyped path the assistant hears that there is no
// book there instead of reading an empty one made for the occasion.
void reads_open_existing_books_only(McpServer& server, StorageSlot& slot);

// Removes every tool that is not declared read-only, and sets the process's storage slot to
// open an existing database only (storage_slot.h).
void keep_read_only_tools(McpServer& server);

}  // namespace norimo::mcp
