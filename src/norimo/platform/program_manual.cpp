/*
 * Keeps the constant descriptions of the three programs and turns them into text for the terminal
 * and for man. The same tables feed help_text(), man_page() and the option check in
 * read_command_line(), so an option added to a program's table is documented and accepted at once.
 * A program picks its ProgramManual with program_manual(), has its arguments read into a
 * CommandLine, and hands both to answer_without_running(), which either prints and gives an exit
 * status or lets the program go on. The manuals hold views into the tables, which live as long as
 * the process.
 */
#include "norimo/platform/program_manual.h"

#include <array>
#include <iostream>
#include <sstream>

namespace norimo {
namespace {

// ---- The three programs ----------------------------------------------------------------------

constexpr ManualEntry kDatabaseVariable{
    "NORIMO_DB_PATH", "The receipt book's database file (default ~/.norimo/norimo.db)."};
constexpr ManualEntry kLogVariable{
    "NORIMO_LOG_LEVEL",
    "DEBUG, INFO, WARNING (the default), ERROR or CRITICAL: how much is logged to standard "
    "error."};
constexpr ManualEntry kHomeVariable{"HOME", "Where the default database folder ~/.norimo lies."};
constexpr ManualEntry kDatabaseFile{
    "~/.norimo/norimo.db",
    "The receipt book (SQLite), created with its folder on first use; NORIMO_DB_PATH names "
    "another one."};
constexpr ManualEntry kPhotosFolder{
    "~/.norimo/images/",
    "Receipt photos attached through norimo, beside the database, each named by the SHA-256 of "
    "its bytes."};
constexpr ManualEntry kTokenFile{
    "~/.norimo/web-token",
    "The web host's access token, beside the database, made on its first start (mode 0600)."};
constexpr ManualEntry kSuccess{"0", "Success; for a server, it was stopped as it should be."};
constexpr ManualEntry kUsageError{"2", "An unknown option or a malformed setting; nothing ran."};

// Each array element is one paragraph, and adjacent literals join into one, so the commas alone
// separate paragraphs. If one is lost, two paragraphs merge and the last element becomes an empty
// view without a compile error. The texts carry no line feeds: wrap() breaks at blanks only, and
// troff() guards only the start of a text.
constexpr std::array<std::string_view, 3> kMcpDescription = {
    "norimo-mcp is the receipt book's MCP server. An assistant application (such as Claude "
    "Desktop) starts it and speaks the Model Context Protocol with it over standard input and "
    "output, one JSON-RPC message per line: the assistant reads receipt photos and registers, "
    "lists, searches, corrects and sums up receipts through its tools.",
    "It serves until standard input closes, then exits. Standard output carries MCP messages "
    "only; every log line goes to standard error. Both eras of the protocol are spoken on one "
    "process: the initialize handshake (2024-11-05 to 2025-11-25) and the stateless 2026-07-28.",
    "The database is not touched before the first tool call that needs it.",
};
// The name is compared whole with what the user typed, so an entry here holds exactly one
// spelling, unlike the "-h, --help" style of kCommonOptions.
constexpr std::array<ManualEntry, 1> kMcpOptions = {{
    {"--read-only",
     "Serve only the tools that change nothing (listing, reading, searching, summing up), for "
     "an assistant that may answer questions but not edit the book."},
}};
constexpr std::array<ManualEntry, 4> kMcpEnvironment = {{
    kDatabaseVariable,
    kLogVariable,
    {"NORIMO_MCP_READ_ONLY",
     "1, true, yes or on: the read-only mode, as --read-only; 0, false, no, off or empty: all "
     "tools. Any other value stops the program with status 2."},
    kHomeVariable,
}};
constexpr std::array<ManualEntry, 2> kMcpFiles = {{kDatabaseFile, kPhotosFolder}};
// The status 2 of kUsageError is the value answer_without_running() returns for a refusal; the two
// have to change together.
constexpr std::array<ManualEntry, 2> kMcpExitStatus = {{
    {"0", "Standard input closed."},
    kUsageError,
}};

constexpr std::array<std::string_view, 3> kWebDescription = {
    "norimo-web serves the receipt book's web interface and its HTTP API on 127.0.0.1 only, for "
    "a browser on the same computer.",
    "At start it prints the address to open, with the access token, on standard error; the API "
    "answers only requests that carry the token. SIGINT (Ctrl+C) and SIGTERM stop it: requests "
    "in progress finish, then it exits with status 0.",
    "An installed norimo-web serves the web interface installed beside it "
    "(/usr/share/norimo/frontend/dist).",
};
constexpr std::array<ManualEntry, 5> kWebEnvironment = {{
    {"NORIMO_WEB_PORT",
     "The port, as decimal digits (default 18765; 0 lets the system choose a free one)."},
    kDatabaseVariable,
    kLogVariable,
    {"NORIMO_FRONTEND_DIST", "A folder holding another build of the web interface to serve."},
    kHomeVariable,
}};
constexpr std::array<ManualEntry, 3> kWebFiles = {{kDatabaseFile, kTokenFile, kPhotosFolder}};
constexpr std::array<ManualEntry, 3> kWebExitStatus = {{
    kSuccess,
    {"1", "The server could not start (for one, the port is in use)."},
    kUsageError,
}};

constexpr std::array<std::string_view, 2> kAppDescription = {
    "norimo-app is the receipt book's desktop window: it runs the web host inside its own "
    "process on a free port of 127.0.0.1 and shows the web interface in a window. Closing the "
    "window stops the server and ends the program.",
    "On its first run as an installed program it offers once to enter the norimo-mcp installed "
    "beside it into Claude Desktop's configuration, after a backup of that file.",
};
constexpr std::array<ManualEntry, 3> kAppEnvironment = {{
    kDatabaseVariable,
    kLogVariable,
    kHomeVariable,
}};
constexpr std::array<ManualEntry, 4> kAppFiles = {{
    kDatabaseFile,
    kTokenFile,
    kPhotosFolder,
    {"~/.norimo/.app_state.json",
     "What the window remembers, such as the answer to the Claude Desktop offer."},
}};
constexpr std::array<ManualEntry, 3> kAppExitStatus = {{
    {"0", "The window was closed."},
    {"1", "The window or its server could not start (for one, no display)."},
    kUsageError,
}};

// The order has to follow the enumerators of Program, because program_manual() uses the
// enumerator's value as the index: Mcp is 0, Web 1, App 2. The fields are filled by position, and
// options, environment, files and exit status share one type, so swapping two of them still
// compiles. An empty {} for the options leaves a program with help and version alone.
constexpr std::array<ProgramManual, 3> kManuals = {{
    {"norimo-mcp", "MCP server of the norimo receipt book, over standard input and output",
     "[--read-only]", kMcpDescription, kMcpOptions, kMcpEnvironment, kMcpFiles, kMcpExitStatus},
    {"norimo-web",
     "web interface and HTTP API of the norimo receipt book on 127.0.0.1",
     "",
     kWebDescription,
     {},
     kWebEnvironment,
     kWebFiles,
     kWebExitStatus},
    {"norimo-app",
     "desktop window of the norimo receipt book",
     "",
     kAppDescription,
     {},
     kAppEnvironment,
     kAppFiles,
     kAppExitStatus},
}};

constexpr std::array<Program, 3> kPrograms = {Program::Mcp, Program::Web, Program::App};

// For display only: read_command_line() compares these spellings with its own literals, so an
// entry added here is shown but not recognised until it is added there too.
constexpr std::array<ManualEntry, 2> kCommonOptions = {{
    {"-h, --help", "Show this help and exit."},
    {"-V, --version", "Show the program's name and version and exit."},
}};

// ---- Rendering -------------------------------------------------------------------------------

// `text` broken into lines of at most `width` characters after `indent` blanks (a longer word
// stands on a line of its own).
void wrap(std::ostringstream& out, std::string_view text, std::size_t indent, std::size_t width) {
  // The number of bytes on the current line, indent included; 0 means that nothing has been
  // written on it yet.
  std::size_t column = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(start, end - start);
    // With indent 6 and width 78, a first word of 5 bytes brings column to 11. A next word of 66
    // still fits (11 + 1 + 66 = 78), one of 67 goes to a new line. The test for column > 0 keeps
    // an overlong word at the very start from producing an empty line before it.
    if (column > 0 && column + 1 + word.size() > width) {
      out << '\n';
      column = 0;
    }
    if (column == 0) {
      out << std::string(indent, ' ');
      column = indent;
    } else {
      out << ' ';
      ++column;
    }
    out << word;
    column += word.size();
    // Steps over the blank. After the last word end is text.size(), so start passes the size and
    // the loop ends.
    start = end + 1;
  }
  out << '\n';
}

void help_entries(std::ostringstream& out, std::string_view title,
                  std::span<const ManualEntry> entries) {
  // An empty table drops the whole section, so no title stands without entries.
  if (entries.empty()) return;
  out << '\n' << title << ":\n";
  for (const ManualEntry& entry : entries) {
    out << "  " << entry.name << '\n';
    wrap(out, entry.text, 6, 78);
  }
}

// Text for troff: a backslash printed as such, every hyphen a minus sign (options and names are
// typed as they are shown), and no line starting with a control character.
std::string troff(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    if (c == '\\') {
      escaped += "\\e";
    } else if (c == '-') {
      escaped += "\\-";
    } else {
      escaped += c;
    }
  }
  // Only the first character needs the guard, since a text is written from the start of a line and
  // holds no line feed. The zero-width \& comes before it: ".norimo" becomes "\&.norimo", which
  // troff prints instead of reading as a request.
  if (!escaped.empty() && (escaped.front() == '.' || escaped.front() == '\'')) {
    escaped.insert(0, "\\&");
  }
  return escaped;
}

// .TP takes the next line as the tag and what follows as its indented body, so name and text must
// each stand on their own line.
void man_entries(std::ostringstream& out, std::string_view title,
                 std::span<const ManualEntry> entries, bool bold) {
  if (entries.empty()) return;
  out << ".SH " << title << '\n';
  for (const ManualEntry& entry : entries) {
    out << ".TP\n" << (bold ? ".B " : "") << troff(entry.name) << '\n' << troff(entry.text) << '\n';
  }
}

// Maps ASCII letters alone, independent of the locale: "norimo-mcp" gives "NORIMO-MCP", the form
// used for the page title.
std::string upper_case(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return result;
}

// Exact comparison, with no abbreviations and no values: "--read" and "--read-only=1" both fail to
// match "--read-only".
bool is_option_of(const ProgramManual& manual, std::string_view argument) {
  for (const ManualEntry& option : manual.options) {
    if (option.name == argument) return true;
  }
  return false;
}

}  // namespace

// There is no range check, so the argument must be one of the enumerators. The reference is to
// constant data and stays valid for the life of the process.
const ProgramManual& program_manual(Program program) {
  return kManuals[static_cast<std::size_t>(program)];
}

std::span<const Program> every_program() {
  return kPrograms;
}

std::string help_text(const ProgramManual& manual) {
  std::ostringstream out;
  out << "Usage: " << manual.program;
  if (!manual.usage.empty()) out << ' ' << manual.usage;
  out << '\n';
  // The summary is stored without a full stop because the NAME section of the manual page wants
  // none; it is added here.
  wrap(out, std::string(manual.program) + ": " + std::string(manual.summary) + ".", 0, 78);
  for (const std::string_view paragraph : manual.description) {
    out << '\n';
    wrap(out, paragraph, 0, 78);
  }
  out << "\nOptions:\n";
  // The common options are turned into a span explicitly because both members of the list must
  // have one type. They come last, and since they are never empty the "Options" title needs no
  // check.
  for (const auto entries : {manual.options, std::span<const ManualEntry>(kCommonOptions)}) {
    for (const ManualEntry& entry : entries) {
      out << "  " << entry.name << '\n';
      wrap(out, entry.text, 6, 78);
    }
  }
  help_entries(out, "Environment", manual.environment);
  help_entries(out, "Files", manual.files);
  help_entries(out, "Exit status", manual.exit_status);
  out << "\nThe manual page says the same: man " << manual.program << '\n';
  return out.str();
}

// The line feed is part of the result, so the caller prints it as it is.
std::string version_text(const ProgramManual& manual) {
  return std::string(manual.program) + " " + NORIMO_VERSION + "\n";
}

// Requests count only at the start of a line, so each piece written here ends with a line feed
// before the next one begins. Paragraphs go out unwrapped, as troff fills the lines itself.
std::string man_page(const ProgramManual& manual) {
  std::ostringstream out;
  out << ".TH " << troff(upper_case(manual.program)) << " 1 \"\" \"norimo " << NORIMO_VERSION
      << "\" \"User Commands\"\n";
  // The separator "\-" between name and summary is what tools such as apropos look for. It is
  // written directly, since troff() would escape its backslash again.
  out << ".SH NAME\n" << troff(manual.program) << " \\- " << troff(manual.summary) << '\n';
  out << ".SH SYNOPSIS\n.B " << troff(manual.program) << '\n';
  if (!manual.usage.empty()) out << troff(manual.usage) << '\n';
  out << ".br\n.B " << troff(manual.program) << "\n\\-\\-help | \\-\\-version\n";
  out << ".SH DESCRIPTION\n";
  // .SH already begins a paragraph, so .PP is needed only between paragraphs.
  bool first = true;
  for (const std::string_view paragraph : manual.description) {
    if (!first) out << ".PP\n";
    out << troff(paragraph) << '\n';
    first = false;
  }
  out << ".SH OPTIONS\n";
  for (const auto entries : {manual.options, std::span<const ManualEntry>(kCommonOptions)}) {
    for (const ManualEntry& entry : entries) {
      out << ".TP\n.B " << troff(entry.name) << '\n' << troff(entry.text) << '\n';
    }
  }
  man_entries(out, "ENVIRONMENT", manual.environment, true);
  man_entries(out, "FILES", manual.files, false);
  man_entries(out, "EXIT STATUS", manual.exit_status, false);
  out << ".SH SEE ALSO\n";
  bool first_other = true;
  // The comma and line feed are written before each entry but the first, so that every .BR starts
  // a line. For norimo-mcp this gives ".BR norimo\-web (1),", then ".BR norimo\-app (1)".
  for (const Program other : kPrograms) {
    const ProgramManual& page = program_manual(other);
    if (page.program == manual.program) continue;
    out << (first_other ? "" : ",\n") << ".BR " << troff(page.program) << " (1)";
    first_other = false;
  }
  out << "\n";
  return out.str();
}

// Three passes give the precedence: "-V -h" asks for help, and "--bogus --version" for the version
// rather than a refusal. Check ask before using arguments, because a refusal keeps the options
// accepted ahead of the bad one. The views in arguments point into the caller's strings, which
// must outlive the result.
CommandLine read_command_line(const ProgramManual& manual,
                              std::span<const std::string_view> arguments) {
  CommandLine result;
  for (const std::string_view argument : arguments) {
    if (argument == "--help" || argument == "-h") {
      result.ask = CommandLine::Ask::Help;
      return result;
    }
  }
  for (const std::string_view argument : arguments) {
    if (argument == "--version" || argument == "-V") {
      result.ask = CommandLine::Ask::Version;
      return result;
    }
  }
  for (const std::string_view argument : arguments) {
    if (!is_option_of(manual, argument)) {
      result.ask = CommandLine::Ask::Refuse;
      std::string shown(argument.substr(0, 100));
      for (char& c : shown) {
        // Without the cast, a platform with signed char would see the bytes of UTF-8 letters as
        // negative and replace them too.
        if (static_cast<unsigned char>(c) < 0x20) c = '?';  // the hint stays one line
      }
      result.problem = std::string(manual.program) + ": unknown option '" + shown + "'; see '" +
                       std::string(manual.program) + " --help'";
      return result;
    }
    // Repeated options are kept as often as they were given.
    result.arguments.push_back(argument);
  }
  return result;
}

// Starts at 1 to skip the program name. The local vector may go away on return, because the result
// copies views that point into argv itself.
CommandLine read_command_line(const ProgramManual& manual, int argc, char** argv) {
  std::vector<std::string_view> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return read_command_line(manual, arguments);
}

std::optional<int> answer_without_running(const ProgramManual& manual,
                                          const CommandLine& command_line) {
  switch (command_line.ask) {
    case CommandLine::Ask::Run:
      return std::nullopt;
    case CommandLine::Ask::Help:
      std::cout << help_text(manual) << std::flush;
      return 0;
    case CommandLine::Ask::Version:
      std::cout << version_text(manual) << std::flush;
      return 0;
    case CommandLine::Ask::Refuse:
      std::cerr << command_line.problem << '\n';
      return 2;
  }
  // Reached only when ask holds none of the enumerators; it then counts as a refusal, without a
  // message.
  return 2;
}

}  // namespace norimo
