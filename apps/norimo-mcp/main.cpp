// norimo-mcp: the receipt book's MCP server. An assistant application starts it and speaks MCP
// over standard input and output; it serves until standard input closes, then exits 0.
// Standard output carries MCP messages only; diagnostics go to standard error.
// `--read-only` (or NORIMO_MCP_READ_ONLY=1) serves only the tools that change nothing.
#include <csignal>
#include <iostream>
#include <variant>

#include "mcp/item_tools.h"
#include "mcp/photo_tools.h"
#include "mcp/read_only.h"
#include "mcp/server.h"
#include "mcp/storage_slot.h"
#include "mcp/tools.h"
#include "norimo/logging.h"

int main(int argc, char** argv) {
  const auto access = norimo::mcp::tool_access(argc, argv);
  if (const auto* problem = std::get_if<std::string>(&access)) {
    std::cerr << "norimo-mcp: " << *problem << "\n";
    return 2;
  }
  norimo::configure_logging();
  // A client that goes away mid-answer must not kill the process with SIGPIPE; the failed
  // write ends the loop instead.
  std::signal(SIGPIPE, SIG_IGN);
  std::ios::sync_with_stdio(false);

  norimo::mcp::McpServer server("norimo", NORIMO_VERSION);
  norimo::mcp::add_receipt_tools(server, norimo::mcp::process_storage_slot());
  norimo::mcp::add_item_tools(server, norimo::mcp::process_storage_slot());
  norimo::mcp::add_photo_tools(server, norimo::mcp::process_storage_slot());
  if (std::get<norimo::mcp::ToolAccess>(access) == norimo::mcp::ToolAccess::ReadOnly) {
    norimo::mcp::keep_read_only_tools(server);
  }
  server.serve(*std::cin.rdbuf(), std::cout);
  return 0;
}
