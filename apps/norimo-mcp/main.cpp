// norimo-mcp: the receipt book's MCP server. An assistant application starts it and speaks MCP
// over standard input and output; it serves until standard input closes, then exits 0.
// Standard output carries MCP messages only; diagnostics go to standard error.
#include <csignal>
#include <iostream>

#include "mcp/photo_tools.h"
#include "mcp/server.h"
#include "mcp/storage_slot.h"
#include "mcp/tools.h"
#include "norimo/logging.h"

int main() {
  norimo::configure_logging();
  // A client that goes away mid-answer must not kill the process with SIGPIPE; the failed
  // write ends the loop instead.
  std::signal(SIGPIPE, SIG_IGN);
  std::ios::sync_with_stdio(false);

  norimo::mcp::McpServer server("norimo", NORIMO_VERSION);
  norimo::mcp::add_receipt_tools(server, norimo::mcp::process_storage_slot());
  norimo::mcp::add_photo_tools(server, norimo::mcp::process_storage_slot());
  server.serve(*std::cin.rdbuf(), std::cout);
  return 0;
}
