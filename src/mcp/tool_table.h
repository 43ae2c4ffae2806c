// The tool table of norimo-mcp: every tool the program serves, for the access it runs with.
//
// add_tool_table(server, access): adds every tool of the program in the order tools/list lists
//   them, all working on the process's storage slot; with ToolAccess::ReadOnly only the tools
//   that change nothing stay. The tools that change nothing run inside a StorageSlot::Reading,
//   so that they never create a book that does not exist. README.md's tool tables are checked
//   against it (tests/mcp/tool_table_test.cpp).
// prepared_listing(access): the `result` of tools/list for that table as one line of JSON
//   text, rendered from add_tool_table by the build (tool_listing_renderer.cpp), so that a
//   start of the program answers its first listing without building every schema first.
//   Defined in the generated source that norimo_mcp_prepared holds.
//
// server_instructions(access): what `initialize` answers as instructions for that table; the
//   read-only one names only the tools that table keeps.
//
// All pure apart from the storage slot the tools will use; any thread.
#pragma once

#include <string_view>

#include "mcp/read_only.h"
#include "mcp/server.h"

namespace norimo::mcp {

void add_tool_table(McpServer& server, ToolAccess access);

std::string_view prepared_listing(ToolAccess access);

std::string_view server_instructions(ToolAccess access);

}  // namespace norimo::mcp
