// norimo-mcp: the receipt book's MCP server. An assistant application starts it and speaks MCP
// over standard input and output; it serves until standard input closes, then exits 0.
// Standard output carries MCP messages only; diagnostics go to standard error.
// `--read-only` (or NORIMO_MCP_READ_ONLY=1) serves only the tools that change nothing.
// `--help` and `--version` answer at once and serve nothing; any other argument stops it with
// status 2.
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <variant>

#include "mcp/read_only.h"
#include "mcp/server.h"
#include "mcp/tool_table.h"
#include "norimo/platform/logging.h"
#include "norimo/platform/program_manual.h"

int main(int argc, char** argv) {
  const auto& manual = norimo::program_manual(norimo::Program::Mcp);
  const auto command_line = norimo::read_command_line(manual, argc, argv);
  if (const auto status = norimo::answer_without_running(manual, command_line)) return *status;
  const auto access =
      norimo::mcp::tool_access(command_line.arguments, std::getenv("NORIMO_MCP_READ_ONLY"));
  if (const auto* problem = std::get_if<std::string>(&access)) {
    std::cerr << "norimo-mcp: " << *problem << "\n";
    return 2;
  }
  norimo::configure_logging();
  // A client that goes away mid-answer must not kill the process with SIGPIPE; the failed
  // write ends the loop instead.
  std::signal(SIGPIPE, SIG_IGN);
  std::ios::sync_with_stdio(false);

  const auto tool_access = std::get<norimo::mcp::ToolAccess>(access);
  norimo::mcp::McpServer server("norimo", NORIMO_VERSION);
  // The listing a session starts with is answered from the text the build rendered; the tools
  // themselves are made at the first call.
  server.add_tools_when_needed([tool_access](norimo::mcp::McpServer& self) {
    norimo::mcp::add_tool_table(self, tool_access);
  });
  server.answer_listing_with(norimo::mcp::prepared_listing(tool_access));
  server.set_instructions(std::string(norimo::mcp::server_instructions(tool_access)));
  server.serve(*std::cin.rdbuf(), std::cout);
  return 0;
}
