// What each of norimo's programs says about itself: one description per program, from which
// both its `--help` text and its manual page are written, so that the two cannot drift.
//
// program_manual(program): the description of norimo-mcp, norimo-web or norimo-app (usage,
//   paragraphs, options, environment variables, files, exit status).
// help_text(manual), version_text(manual): what `--help` and `--version` print.
// man_page(manual): the manual page in troff's man macros (section 1).
// read_command_line(manual, arguments): the first thing a program does with its arguments
//   (without the program name). `--help`/`-h` and `--version`/`-V` win over everything else
//   and ask for that text; the manual's own options pass to the program; anything else is
//   refused with a one-line hint naming `--help`.
// answer_without_running(manual, command_line): prints what was asked and gives the exit
//   status, or nothing when the program is to run.
//
// Pure functions over constant data; any thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace norimo {

enum class Program { Mcp, Web, App };

struct ManualEntry {
  std::string_view name;  // an option such as "--read-only", a variable, a path
  std::string_view text;
};

struct ProgramManual {
  std::string_view program;  // "norimo-mcp"
  std::string_view summary;  // one line, no full stop
  std::string_view usage;    // the arguments after the program's name, "" when none
  std::span<const std::string_view> description;  // paragraphs
  std::span<const ManualEntry> options;           // the program's own, without help and version
  std::span<const ManualEntry> environment;
  std::span<const ManualEntry> files;
  std::span<const ManualEntry> exit_status;
};

const ProgramManual& program_manual(Program program);
std::span<const Program> every_program();

std::string help_text(const ProgramManual& manual);
std::string version_text(const ProgramManual& manual);
std::string man_page(const ProgramManual& manual);

struct CommandLine {
  enum class Ask { Run, Help, Version, Refuse };
  Ask ask = Ask::Run;
  std::vector<std::string_view> arguments;  // with Run: the program's own options, in order
  std::string problem;                      // with Refuse: one line, no line feed
};

CommandLine read_command_line(const ProgramManual& manual,
                              std::span<const std::string_view> arguments);
// The same from main()'s argc and argv.
CommandLine read_command_line(const ProgramManual& manual, int argc, char** argv);

// What main() does before anything else: for Help and Version the text on standard output and
// 0, for Refuse the problem on standard error and 2; nothing (run the program) for Run.
std::optional<int> answer_without_running(const ProgramManual& manual,
                                          const CommandLine& command_line);

}  // namespace norimo
