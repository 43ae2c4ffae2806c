/*
 * Checks how the programs read their command line and what texts are made from a ProgramManual.
 * read_command_line only decides what is asked for: run, help, version or refusal.
 * answer_without_running turns that into an exit code, or into nothing when the program should
 * run. The help and the manual page are compared with the description they are made from, so a new
 * option, variable or file is covered without a change here.
 */
#include "norimo/platform/program_manual.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norimo {
namespace {

TEST(ReadCommandLineTest, HelpAndVersionWinOverEverythingElse) {
  struct Case {
    const char* name;
    Program program;
    std::vector<std::string_view> arguments;
    CommandLine::Ask ask;
    std::vector<std::string_view> passed;  // with Run
  };
  // Help wins over an unknown option and over version even when it stands last, and version wins
  // over the program's own option. Otherwise an argument must be an option of that very program,
  // spelled in full: `--read-only` runs for Mcp but is refused for App, and `--readonly` is
  // refused for Mcp too.
  const std::vector<Case> cases = {
      {"nothing", Program::Web, {}, CommandLine::Ask::Run, {}},
      {"own option", Program::Mcp, {"--read-only"}, CommandLine::Ask::Run, {"--read-only"}},
      {"help", Program::Web, {"--help"}, CommandLine::Ask::Help, {}},
      {"short help", Program::App, {"-h"}, CommandLine::Ask::Help, {}},
      {"version", Program::Mcp, {"--version"}, CommandLine::Ask::Version, {}},
      {"short version", Program::Web, {"-V"}, CommandLine::Ask::Version, {}},
      {"help after an unknown option",
       Program::Web,
       {"--port=1", "--help"},
       CommandLine::Ask::Help,
       {}},
      {"help beside version", Program::Mcp, {"--version", "-h"}, CommandLine::Ask::Help, {}},
      {"version after an own option",
       Program::Mcp,
       {"--read-only", "-V"},
       CommandLine::Ask::Version,
       {}},
      {"unknown option", Program::Web, {"--port"}, CommandLine::Ask::Refuse, {}},
      {"an option of another program", Program::App, {"--read-only"}, CommandLine::Ask::Refuse, {}},
      {"a plain word", Program::Mcp, {"serve"}, CommandLine::Ask::Refuse, {}},
      {"near miss", Program::Mcp, {"--readonly"}, CommandLine::Ask::Refuse, {}},
      {"the empty argument", Program::App, {""}, CommandLine::Ask::Refuse, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandLine line = read_command_line(program_manual(c.program), c.arguments);
    EXPECT_EQ(line.ask, c.ask);
    // What `arguments` holds matters only when the program is to run; for the other answers this
    // test leaves it open.
    if (c.ask == CommandLine::Ask::Run) {
      EXPECT_EQ(line.arguments, c.passed);
    }
  }
}

TEST(ReadCommandLineTest, ARefusalIsOneLineNamingTheOptionAndHelp) {
  const CommandLine line =
      read_command_line(program_manual(Program::Web), std::vector<std::string_view>{"--po\nrt"});
  // The newline inside the option comes out as `?`, which keeps the refusal on one line.
  EXPECT_EQ(line.problem, "norimo-web: unknown option '--po?rt'; see 'norimo-web --help'");
  EXPECT_EQ(answer_without_running(program_manual(Program::Web), line), 2);
  // A default CommandLine is not a refusal: nullopt tells the caller to go on instead of exiting.
  EXPECT_EQ(answer_without_running(program_manual(Program::Web), CommandLine{}), std::nullopt);
}

TEST(ProgramManualTest, HelpAndManualPageSayTheSameThings) {
  for (const Program program : every_program()) {
    const ProgramManual& manual = program_manual(program);
    SCOPED_TRACE(std::string(manual.program));
    const std::string help = help_text(manual);
    const std::string page = man_page(manual);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // check.
    EXPECT_EQ(help.rfind("Usage: " + std::string(manual.program), 0), 0u) << help;
    EXPECT_EQ(version_text(manual), std::string(manual.program) + " " + NORIMO_VERSION + "\n");
    EXPECT_NE(page.find(".SH NAME\n"), std::string::npos);
    // Every option, variable and file of the description is in both; the help options too.
    std::vector<std::string> names = {"--help", "--version"};
    for (const auto entries : {manual.options, manual.environment, manual.files}) {
      for (const ManualEntry& entry : entries) names.emplace_back(entry.name);
    }
    // Empty lists would let the loop below pass without checking them. Options are not asserted,
    // so a program may have none of its own.
    ASSERT_FALSE(manual.environment.empty());
    ASSERT_FALSE(manual.files.empty());
    for (const std::string& name : names) {
      EXPECT_NE(help.find(name), std::string::npos) << name;
      std::string in_troff;
      // The page writes a hyphen as `\-`, so the name is escaped alike before the search: `--help`
      // is looked for as `\-\-help`.
      for (const char c : name) in_troff += c == '-' ? std::string("\\-") : std::string(1, c);
      EXPECT_NE(page.find(in_troff), std::string::npos) << name;
    }
    // Help lines fit a terminal; no page line starts a request by accident.
    std::size_t start = 0;
    while (start < help.size()) {
      // Relies on the text ending with a newline: `end` is then found for each line, and the last
      // step brings `start` to help.size(). The width is counted in bytes.
      const std::size_t end = help.find('\n', start);
      EXPECT_LE(end - start, 78u) << help.substr(start, end - start);
      start = end + 1;
    }
  }
}

TEST(ProgramManualTest, TroffEscapesWhatWouldBeRead) {
  const std::string page = man_page(program_manual(Program::Mcp));
  EXPECT_NE(page.find(".TH NORIMO\\-MCP 1"), std::string::npos);
  EXPECT_NE(page.find(".B \\-\\-read\\-only"), std::string::npos);
  // Two plain hyphens side by side would mean that some text reached the page without being
  // escaped.
  EXPECT_EQ(page.find("--"), std::string::npos);
  // Every line is either one of the man macros used or text that does not begin with a control
  // character.
  std::size_t start = 0;
  while (start < page.size()) {
    const std::size_t end = page.find('\n', start);
    const std::string line = page.substr(start, end - start);
    if (!line.empty() && line[0] == '.') {
      // A macro without arguments has no space; find then gives npos and substr keeps the whole
      // line, so a lone `.TP` is compared as it stands.
      const std::string request = line.substr(0, line.find(' '));
      EXPECT_TRUE(request == ".TH" || request == ".SH" || request == ".TP" || request == ".PP" ||
                  request == ".B" || request == ".BR" || request == ".br")
          << line;
    }
    // Troff takes a leading apostrophe for a control character just like a leading dot.
    EXPECT_NE(line.rfind('\'', 0), 0u) << line;
    start = end + 1;
  }
}

}  // namespace
}  // namespace norimo
