// The tool table is what norimo-mcp serves; README.md describes it to people. The README's tool
// table, its list of the read-only mode's tools and every tool its other tables name as "MCP
// `name`" are read here and compared with the table the program holds, so that a tool added,
// renamed, taken away or made read-only shows up as a failing test until the README says so.
#include "mcp/tool_table.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "mcp/server.h"
#include "norimo/model/group_by.h"

namespace norimo::mcp {
namespace {

std::vector<std::string> served_tool_names(ToolAccess access) {
  McpServer server("norimo", "test");
  add_tool_table(server, access);
  const auto reply = server.handle_line(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
  const Json listing = Json::parse(reply.value());
  std::vector<std::string> names;
  for (const auto& tool : listing.at("result").at("tools")) {
    names.push_back(tool.at("name").get<std::string>());
  }
  return names;
}

std::vector<std::string> readme_lines() {
  std::ifstream file(std::string(NORIMO_SOURCE_DIR) + "/README.md");
  EXPECT_TRUE(file) << "README.md not found under " << NORIMO_SOURCE_DIR;
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

// The backquoted names of `text`, in order.
std::vector<std::string> quoted_names(const std::string& text) {
  static const std::regex kQuoted("`([a-z_]+)`");
  std::vector<std::string> names;
  for (std::sregex_iterator it(text.begin(), text.end(), kQuoted), end; it != end; ++it) {
    names.push_back((*it)[1]);
  }
  return names;
}

// The first column of the table whose header row begins with "| Tool |": one name per row.
std::vector<std::string> tool_table_names(const std::vector<std::string>& lines) {
  std::vector<std::string> names;
  bool in_table = false;
  for (const auto& line : lines) {
    if (!in_table) {
      in_table = line.rfind("| Tool |", 0) == 0;
      continue;
    }
    if (line.rfind("|", 0) != 0) break;
    if (line.rfind("|---", 0) == 0) continue;
    const auto first_cell = line.substr(1, line.find('|', 1) - 1);
    const auto cell_names = quoted_names(first_cell);
    EXPECT_EQ(cell_names.size(), 1u) << "a row of the tool table names one tool: " << line;
    if (!cell_names.empty()) names.push_back(cell_names.front());
  }
  EXPECT_TRUE(in_table) << "README.md has no table headed \"| Tool |\"";
  return names;
}

// The paragraph that tells which tools the read-only mode serves: the names quoted between
// "serves only" and the end of that sentence's list ("and refuses").
std::vector<std::string> read_only_paragraph_names(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + " ";
  const auto start = text.find("lists and serves only");
  EXPECT_NE(start, std::string::npos) << "README.md no longer says what the read-only mode serves";
  if (start == std::string::npos) return {};
  const auto end = text.find("and refuses", start);
  EXPECT_NE(end, std::string::npos);
  return quoted_names(text.substr(start, end - start));
}

TEST(ToolTableReadme, ToolTableListsEveryServedToolInTheServedOrder) {
  EXPECT_EQ(tool_table_names(readme_lines()), served_tool_names(ToolAccess::All));
}

TEST(ToolTableReadme, ReadOnlyListIsTheReadOnlyTable) {
  EXPECT_EQ(read_only_paragraph_names(readme_lines()), served_tool_names(ToolAccess::ReadOnly));
}

// The sections of photos, history and budgets name their tools in rows of their own tables
// ("| MCP `get_receipt_photo` (read-only) |", "(MCP `mark_reviewed`)"): each must be served,
// and one marked read-only must be served in the read-only mode.
TEST(ToolTableReadme, ToolsNamedInOtherTablesAreServedAsDescribed) {
  const auto all = served_tool_names(ToolAccess::All);
  const auto read_only = served_tool_names(ToolAccess::ReadOnly);
  const std::set<std::string> served(all.begin(), all.end());
  const std::set<std::string> served_read_only(read_only.begin(), read_only.end());
  static const std::regex kNamed(R"((?:^\|\s*|\(|, )MCP `([a-z_]+)`( \(read-only\))?)");
  int named = 0;
  for (const auto& line : readme_lines()) {
    if (line.rfind("|", 0) != 0) continue;
    for (std::sregex_iterator it(line.begin(), line.end(), kNamed), end; it != end; ++it) {
      const std::string name = (*it)[1];
      SCOPED_TRACE(line);
      ++named;
      EXPECT_TRUE(served.count(name)) << name << " is not a tool norimo-mcp serves";
      if ((*it)[2].matched) {
        EXPECT_TRUE(served_read_only.count(name)) << name << " is not served read-only";
      }
    }
  }
  EXPECT_GT(named, 0) << "no table row of README.md names an MCP tool any more";
}

// summarize names every grouping the one reader of group_by accepts, in the parameter's text or
// (for those added since the parameter's text was fixed) in the tool's description.
TEST(ToolTable, SummarizeOffersTheGroupingsItsReaderAccepts) {
  McpServer server("norimo", "test");
  add_tool_table(server, ToolAccess::All);
  const auto reply = server.handle_line(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
  const Json listing = Json::parse(reply.value());
  for (const auto& tool : listing.at("result").at("tools")) {
    if (tool.at("name") != "summarize") continue;
    const std::string parameter =
        tool.at("inputSchema").at("properties").at("group_by").at("description");
    const std::string description = tool.at("description");
    for (const GroupByText& entry : GROUP_BY_TABLE) {
      SCOPED_TRACE(std::string(entry.text));
      const bool in_parameter =
          ("|" + parameter + "|").find("|" + std::string(entry.text) + "|") != std::string::npos;
      const bool in_description =
          description.find("\"" + std::string(entry.text) + "\"") != std::string::npos;
      EXPECT_TRUE(in_parameter || in_description) << parameter << "\n" << description;
    }
    return;
  }
  ADD_FAILURE() << "the tool table has no summarize";
}

}  // namespace
}  // namespace norimo::mcp
