// The read-only mode: which switch and variable values turn it on, which are refused, and that
// a server in that mode neither lists nor runs a tool that is not declared read-only.
#include "mcp/read_only.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "mcp/tool_schema.h"

namespace norimo::mcp {
namespace {

// tool_access returns either an access level or a text that explains the refusal, and the type
// held is what tells the two apart.
TEST(ReadOnlyMode, SwitchAndVariableDecideTheAccess) {
  struct Case {
    std::vector<std::string_view> arguments;
    const char* variable;
    std::optional<ToolAccess> expected;  // nothing: refused
  };
  // Switch and variable are joined by "or": --read-only with the variable at "0" still gives
  // ReadOnly. A value that cannot be understood is refused and does not fall back to All.
  const Case cases[] = {
      {{}, nullptr, ToolAccess::All},
      {{"--read-only"}, nullptr, ToolAccess::ReadOnly},
      {{}, "1", ToolAccess::ReadOnly},
      {{}, "TRUE", ToolAccess::ReadOnly},
      {{}, "on", ToolAccess::ReadOnly},
      {{}, "0", ToolAccess::All},
      {{}, "", ToolAccess::All},
      {{"--read-only"}, "0", ToolAccess::ReadOnly},  // either one is enough
      {{"--readonly"}, nullptr, std::nullopt},       // a misspelt switch is not ignored
      {{"--read-only", "extra"}, nullptr, std::nullopt},
      {{}, "maybe", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto access = tool_access(c.arguments, c.variable);
    SCOPED_TRACE(c.variable ? c.variable : "(unset)");
    if (c.expected) {
      // The streamed message is evaluated only if the assertion fails, and then the variant holds
      // the string that std::get asks for.
      ASSERT_TRUE(std::holds_alternative<ToolAccess>(access)) << std::get<std::string>(access);
      EXPECT_EQ(std::get<ToolAccess>(access), *c.expected);
    } else {
      EXPECT_TRUE(std::holds_alternative<std::string>(access));
    }
  }
}

TEST(ReadOnlyMode, OnlyReadOnlyToolsAreListedAndServed) {
  McpServer server("t", "1");
  int writes = 0;
  for (const auto& [name, read_only] : std::vector<std::pair<std::string, bool>>{
           {"write", false}, {"read", true}, {"plain", false}}) {
    ToolSpec tool;
    tool.name = name;
    tool.input_schema = InputSchemaBuilder().build();
    // "plain" gets no annotations at all, so the test covers a missing hint as well as a false
    // one.
    if (name != "plain") tool.annotations = {{"readOnlyHint", read_only}};
    // The tool outlives this loop pass, so it keeps its own copy of the name; writes is shared by
    // reference so that the test can read it.
    tool.run = [&writes, name = name](const Json&) {
      if (name != "read") ++writes;
      return Json::object();
    };
    server.add_tool(std::move(tool));
  }
  // Called after the tools are added, since it works on those the server already has.
  keep_read_only_tools(server);
  const Json listed = *server.handle_message(
      {{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/list"}, {"params", Json::object()}});
  ASSERT_EQ(listed["result"]["tools"].size(), 1u);
  EXPECT_EQ(listed["result"]["tools"][0]["name"], "read");
  for (const char* name : {"write", "plain"}) {
    // The request has an id, so a reply is due and the optional can be dereferenced.
    const Json refused = *server.handle_message(
        {{"jsonrpc", "2.0"}, {"id", 2}, {"method", "tools/call"}, {"params", {{"name", name}}}});
    EXPECT_EQ(refused["error"]["code"], -32602) << name;
  }
  EXPECT_EQ(writes, 0);
}

}  // namespace
}  // namespace norimo::mcp
