/*
 * Builds the tool table by running the add functions one after another over the same storage slot,
 * narrows it for read-only access and picks the matching instruction text.
 */
#include "mcp/tool_table.h"

#include "mcp/budget_tools.h"
#include "mcp/history_tools.h"
#include "mcp/item_tools.h"
#include "mcp/photo_tools.h"
#include "mcp/storage_slot.h"
#include "mcp/tool_texts.h"
#include "mcp/tools.h"

namespace norimo::mcp {

void add_tool_table(McpServer& server, ToolAccess access) {
  add_receipt_tools(server, process_storage_slot(), access);
  add_item_tools(server, process_storage_slot());
  add_photo_tools(server, process_storage_slot());
  add_history_tools(server, process_storage_slot());
  add_budget_tools(server, process_storage_slot());
  reads_open_existing_books_only(server, process_storage_slot());
  // Comes last because it filters what the server already holds; a writing tool added after it
  // would stay despite ToolAccess::ReadOnly.
  if (access == ToolAccess::ReadOnly) keep_read_only_tools(server);
}

std::string_view server_instructions(ToolAccess access) {
  return access == ToolAccess::ReadOnly ? texts::kReadOnlyInstructions : texts::kInstructions;
}

}  // namespace norimo::mcp
