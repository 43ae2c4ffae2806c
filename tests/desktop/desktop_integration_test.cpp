/*
 * Checks how a norimo entry gets into the Claude Desktop configuration file and out again, on real
 * files in temporary directories. read_config() turns what it finds into a JSON object, with a
 * marker for a broken file; diff_integration() previews a change from such an object;
 * apply_integration() and remove_integration() take the path, back the file up by default, and
 * write. Failures come back as ok false with a code, so the tests look at the answer, the file,
 * its backup and the log. One desired entry, kDesired, is shared by the tests.
 */
#include "desktop/desktop_integration.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "desktop/log_capture.h"
#include "support/temp_dir.h"
#include "support/test_files.h"
#include "support/unprivileged.h"

namespace norimo::desktop_integration {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

using norimo::testing::read_file_text;

// The stream is a temporary that closes at the end of the statement, so the bytes are on file
// before the next line reads them.
void spit(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Sorted because a directory is listed in no fixed order. Every name is returned, so a stray
// temporary file or backup shows up in the comparison.
std::vector<std::string> names_in(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

struct stat stat_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info;
}

const Json kDesired = desired_norimo_entry("/opt/norimo/bin/norimo-mcp");

// ---- Locating the file ----------------------------------------------------------------------

TEST(ClaudeDesktopConfigPath, ChosenByPlatformAndEnvironment) {
  struct Case {
    const char* name;
    HostPlatform platform;
    std::map<std::string, std::string> env;
    const char* expected;
  };
  // An empty variable counts as unset: APPDATA set to nothing gives the same path as no APPDATA.
  // macOS passes over XDG_CONFIG_HOME, and the last case passes over APPDATA.
  const Case cases[] = {
      {"macos",
       HostPlatform::MacOS,
       {{"XDG_CONFIG_HOME", "/x"}},
       "/home/u/Library/Application Support/Claude/claude_desktop_config.json"},
      {"windows appdata",
       HostPlatform::Windows,
       {{"APPDATA", "C:/Users/u/AD"}},
       "C:/Users/u/AD/Claude/claude_desktop_config.json"},
      {"windows empty appdata",
       HostPlatform::Windows,
       {{"APPDATA", ""}},
       "/home/u/AppData/Roaming/Claude/claude_desktop_config.json"},
      {"windows unset",
       HostPlatform::Windows,
       {},
       "/home/u/AppData/Roaming/Claude/claude_desktop_config.json"},
      {"xdg set",
       HostPlatform::Other,
       {{"XDG_CONFIG_HOME", "/cfg"}},
       "/cfg/Claude/claude_desktop_config.json"},
      {"xdg empty",
       HostPlatform::Other,
       {{"XDG_CONFIG_HOME", ""}},
       "/home/u/.config/Claude/claude_desktop_config.json"},
      {"xdg unset",
       HostPlatform::Other,
       {{"APPDATA", "/ignored"}},
       "/home/u/.config/Claude/claude_desktop_config.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Tells a variable that is absent from one that is empty, so that the function under test, not
    // the lookup, has to treat them alike.
    const auto env = [&](const std::string& name) -> std::optional<std::string> {
      auto found = c.env.find(name);
      if (found == c.env.end()) return std::nullopt;
      return found->second;
    };
    EXPECT_EQ(claude_desktop_config_path_for(c.platform, "/home/u", env), fs::path(c.expected));
  }
}

TEST(ClaudeDesktopConfigPath, RunningSystemUsesHomeAndXdg) {
  testing::TempDir dir;
  const char* old_home = std::getenv("HOME");
  // Copied, because the setenv() below may free or overwrite the text that getenv() points to.
  const std::string saved_home = old_home ? old_home : "";
  ::setenv("HOME", dir.path().c_str(), 1);
  ::unsetenv("XDG_CONFIG_HOME");
  // With XDG_CONFIG_HOME unset the path must hang from HOME, which is why both variables are
  // changed before the call.
  EXPECT_EQ(claude_desktop_config_path(), dir.path() / ".config/Claude/claude_desktop_config.json");
  ::setenv("HOME", saved_home.c_str(), 1);
}

// ---- Reading --------------------------------------------------------------------------------

TEST(ReadConfig, OutcomeForEveryKindOfFile) {
  struct Case {
    const char* name;
    std::optional<std::string> bytes;  // nothing: no file
    Json expected;
    const char* warning;  // expected piece of the WARNING line, or "" for none
  };
  const std::string array_text = "[1, 2]";
  // No file, an empty file and plain white space all count as an empty configuration, with no
  // warning. Any other content that is no JSON object gives the _corrupt marker with the text
  // read, so a caller can tell it from an empty file; where the bytes are not UTF-8, raw is empty.
  const Case cases[] = {
      {"missing", std::nullopt, Json::object(), ""},
      {"empty", "", Json::object(), ""},
      {"white space", " \n\t\r\n ", Json::object(), ""},
      {"object", R"({"b": 1, "a": {"x": "日本"}})", Json::parse(R"({"b": 1, "a": {"x": "日本"}})"),
       ""},
      {"invalid", "{\"a\": ", Json{{"_corrupt", true}, {"raw", "{\"a\": "}}, "invalid JSON at "},
      // Well-formed, but no double holds the number: unreadable like any other broken file.
      {"number beyond double", R"({"zoom": 1e400})",
       Json{{"_corrupt", true}, {"raw", R"({"zoom": 1e400})"}}, "invalid JSON at "},
      {"array", array_text, Json{{"_corrupt", true}, {"raw", array_text}},
       "is array, expected dict"},
      {"string", "\"x\"", Json{{"_corrupt", true}, {"raw", "\"x\""}}, "is string, expected dict"},
      {"integer", "3", Json{{"_corrupt", true}, {"raw", "3"}}, "is integer, expected dict"},
      {"number", "2.5", Json{{"_corrupt", true}, {"raw", "2.5"}}, "is number, expected dict"},
      {"boolean", "true", Json{{"_corrupt", true}, {"raw", "true"}}, "is boolean, expected dict"},
      {"null", "null", Json{{"_corrupt", true}, {"raw", "null"}}, "is null, expected dict"},
      {"not utf-8", "{\"a\": \"\xff\"}", Json{{"_corrupt", true}, {"raw", ""}},
       "read_config: failed to read "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const fs::path path = dir / "claude_desktop_config.json";
    if (c.bytes) spit(path, *c.bytes);
    // Starts after the file is written and before the read, so the text holds only what
    // read_config() logs.
    testing::LogCapture log;
    const Json outcome = read_config(path);
    EXPECT_EQ(outcome, c.expected);
    // Comparing the texts also pins the order of members: b must stay ahead of a in the object
    // case.
    EXPECT_EQ(outcome.dump(), c.expected.dump()) << "member order";
    if (*c.warning == '\0') {
      EXPECT_EQ(log.text(), "");
    } else {
      EXPECT_THAT(log.text(), HasSubstr(" WARNING norimo.desktop_integration: read_config: "));
      EXPECT_THAT(log.text(), HasSubstr(c.warning));
      EXPECT_THAT(log.text(), HasSubstr(path.string()));
    }
  }
}

TEST(ReadConfig, UnreadableFileIsCorruptWithEmptyRaw) {
  testing::TempDir dir;
  const fs::path path = dir / "claude_desktop_config.json";
  fs::create_directory(path);  // reading a directory fails at the system level
  testing::LogCapture log;
  EXPECT_EQ(read_config(path), (Json{{"_corrupt", true}, {"raw", ""}}));
  EXPECT_THAT(log.text(), HasSubstr("read_config: failed to read " + path.string() + ": "));
}

// ---- The desired entry and the preview ------------------------------------------------------

TEST(DesiredNorimoEntry, MembersInOrderWithOptionalDatabase) {
  // Texts are compared to pin the order command, args, env. Without a database path env is still
  // present, as an empty object.
  EXPECT_EQ(desired_norimo_entry("/a/norimo-mcp").dump(),
            R"({"command":"/a/norimo-mcp","args":[],"env":{}})");
  EXPECT_EQ(desired_norimo_entry("/a/norimo-mcp", fs::path("/d/r.db")).dump(),
            R"({"command":"/a/norimo-mcp","args":[],"env":{"NORIMO_DB_PATH":"/d/r.db"}})");
}

TEST(DiffIntegration, ActionBeforeAndFlags) {
  struct Case {
    const char* name;
    Json config;
    const char* action;
    Json before;
    // Expected config_existed, worked out from the object alone: false for the empty object, true
    // once it has any member or the corrupt marker.
    bool existed;
    bool corrupt;
  };
  // The same three members as kDesired in another order; it must count as equal, or the preview
  // would offer an update that changes nothing.
  const Json reordered =
      Json::parse(R"({"env": {}, "args": [], "command": "/opt/norimo/bin/norimo-mcp"})");
  const Json other_command =
      Json::parse(R"({"command": "/old/norimo-mcp", "args": [], "env": {}})");
  const Json other_args =
      Json::parse(R"({"command": "/opt/norimo/bin/norimo-mcp", "args": ["-v"], "env": {}})");
  // An old value that is no object is treated as no entry: the action is add and before is null.
  // Only an entry that is an object gives update or noop here, and then before carries it
  // unchanged.
  const Case cases[] = {
      {"corrupt", Json{{"_corrupt", true}, {"raw", "[]"}}, "add", nullptr, true, true},
      {"empty", Json::object(), "add", nullptr, false, false},
      {"other members only", Json{{"theme", "dark"}}, "add", nullptr, true, false},
      {"servers not an object", Json{{"mcpServers", Json::array()}}, "add", nullptr, true, false},
      {"entry not an object", Json{{"mcpServers", {{"norimo", "x"}}}}, "add", nullptr, true, false},
      {"same entry, other member order", Json{{"mcpServers", {{"norimo", reordered}}}}, "noop",
       reordered, true, false},
      {"other command", Json{{"mcpServers", {{"norimo", other_command}}}}, "update", other_command,
       true, false},
      {"other args", Json{{"mcpServers", {{"norimo", other_args}}}}, "update", other_args, true,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const IntegrationDiff diff = diff_integration(c.config, kDesired);
    EXPECT_EQ(diff.action, c.action);
    EXPECT_EQ(diff.before, c.before);
    EXPECT_EQ(diff.after, kDesired);
    EXPECT_EQ(diff.config_existed, c.existed);
    EXPECT_EQ(diff.config_corrupt, c.corrupt);
  }
  EXPECT_EQ(diff_integration(Json::object(), kDesired).to_json().dump(),
            R"({"action":"add","before":null,"after":)" + kDesired.dump() +
                R"(,"config_existed":false,"config_corrupt":false})");
}

// ---- Applying -------------------------------------------------------------------------------

TEST(ApplyIntegration, WithoutFileCreatesOwnerOnlyFileWithOnlyTheEntry) {
  testing::TempDir dir;
  const fs::path path = dir / "nested/Claude/claude_desktop_config.json";
  const Json result = apply_integration(path, kDesired);
  EXPECT_EQ(result.dump(), R"({"ok":true,"backup_path":null})");
  EXPECT_EQ(read_file_text(path),
            "{\n"
            "  \"mcpServers\": {\n"
            "    \"norimo\": {\n"
            "      \"command\": \"/opt/norimo/bin/norimo-mcp\",\n"
            "      \"args\": [],\n"
            "      \"env\": {}\n"
            "    }\n"
            "  }\n"
            "}\n");
  EXPECT_EQ(stat_of(path).st_mode & 07777, 0600u);
  EXPECT_EQ(names_in(path.parent_path()), std::vector<std::string>{"claude_desktop_config.json"});
}

TEST(ApplyIntegration, UpdateKeepsEveryOtherMemberInPlaceAndBacksUp) {
  testing::TempDir dir;
  const fs::path path = dir / "claude_desktop_config.json";
  // norimo stands between two other servers and mcpServers between two other members, so a rewrite
  // that removes the entry and appends it again would change the order and fail.
  const std::string original =
      R"({"globalShortcut": "Ctrl+Space", "mcpServers": {"first": {"command": "a"}, )"
      R"("norimo": {"command": "/old/norimo-mcp", "args": [], "env": {}}, "last": {"command": "日本語"}}, )"
      R"("zeta": [1, 2.5, null, {}]})";
  spit(path, original);
  ::chmod(path.c_str(), 0640);
  // An access time after every other time stamp: reading the file does not move it.
  const std::time_t recent = std::time(nullptr) + 3600;
  // Access time first, then modification time. The second is far in the past, so a backup stamped
  // with the current time would fail the check below.
  const struct timespec times[2] = {{recent, 0}, {1100000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);

  const Json result = apply_integration(path, kDesired);
  ASSERT_TRUE(result["ok"].get<bool>()) << result.dump();
  const fs::path backup = result["backup_path"].get<std::string>();
  EXPECT_EQ(backup.parent_path(), dir.path());
  // The name is the original one plus .bak. and a time stamp of eight digits, T, six digits and Z,
  // such as 20260503T090807Z.
  EXPECT_TRUE(std::regex_match(backup.filename().string(),
                               std::regex(R"(claude_desktop_config\.json\.bak\.\d{8}T\d{6}Z)")))
      << backup;
  // The backup keeps the one-line layout byte for byte, while the file itself is written anew with
  // an indent of two.
  EXPECT_EQ(read_file_text(backup), original);
  // The configuration may hold other servers' secrets: its backup is the owner's alone.
  EXPECT_EQ(stat_of(backup).st_mode & 07777, 0600u);
  EXPECT_EQ(stat_of(backup).st_mtim.tv_sec, 1100000000);
  EXPECT_EQ(stat_of(backup).st_atim.tv_sec, recent);

  EXPECT_EQ(read_file_text(path),
            "{\n"
            "  \"globalShortcut\": \"Ctrl+Space\",\n"
            "  \"mcpServers\": {\n"
            "    \"first\": {\n"
            "      \"command\": \"a\"\n"
            "    },\n"
            "    \"norimo\": {\n"
            "      \"command\": \"/opt/norimo/bin/norimo-mcp\",\n"
            "      \"args\": [],\n"
            "      \"env\": {}\n"
            "    },\n"
            "    \"last\": {\n"
            "      \"command\": \"日本語\"\n"
            "    }\n"
            "  },\n"
            "  \"zeta\": [\n"
            "    1,\n"
            "    2.5,\n"
            "    null,\n"
            "    {}\n"
            "  ]\n"
            "}\n");
}

TEST(ApplyIntegration, AddsServersAndEntryAtTheEnd) {
  testing::TempDir dir;
  const fs::path path = dir / "claude_desktop_config.json";
  spit(path, R"({"a": 1, "mcpServers": {"x": {}}, "b": 2})");
  ASSERT_TRUE(apply_integration(path, kDesired)["ok"].get<bool>());
  EXPECT_EQ(Json::parse(read_file_text(path)).dump(),
            R"({"a":1,"mcpServers":{"x":{},"norimo":)" + kDesired.dump() + R"(},"b":2})");

  spit(path, R"({"a": 1, "mcpServers": "broken"})");
  // A mcpServers that is no object cannot take an entry, so it gives way to a new one holding only
  // norimo; the member a beside it stays.
  ASSERT_TRUE(apply_integration(path, kDesired, /*backup=*/false)["ok"].get<bool>());
  EXPECT_EQ(Json::parse(read_file_text(path)).dump(),
            R"({"a":1,"mcpServers":{"norimo":)" + kDesired.dump() + "}}");
}

TEST(ApplyIntegration, CorruptFileIsReplacedAndItsTextSurvivesInTheBackup) {
  testing::TempDir dir;
  const fs::path path = dir / "claude_desktop_config.json";
  spit(path, "[\"not\", \"an object\"]");
  // The preview and the change must agree: a corrupt file is previewed as add, and applying starts
  // from an empty configuration.
  EXPECT_EQ(diff_integration(read_config(path), kDesired).action, "add");
  const Json result = apply_integration(path, kDesired);
  ASSERT_TRUE(result["ok"].get<bool>());
  EXPECT_EQ(read_file_text(result["backup_path"].get<std::string>()), "[\"not\", \"an object\"]");
  EXPECT_EQ(Json::parse(read_file_text(path)).dump(),
            R"({"mcpServers":{"norimo":)" + kDesired.dump() + "}}");
}

TEST(ApplyIntegration, WithoutBackupMakesNone) {
  testing::TempDir dir;
  const fs::path path = dir / "claude_desktop_config.json";
  spit(path, "{}");
  EXPECT_EQ(apply_integration(path, kDesired, false).dump(), R"({"ok":true,"backup_path":null})");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"claude_desktop_config.json"});
}

TEST(ApplyIntegration, OtherSystemFailuresAreWriteFailed) {
  // A directory where the file belongs: the backup cannot read it, the rename cannot replace it.
  testing::TempDir dir;
  const fs::path path = dir / "claude_desktop_config.json";
  fs::create_directories(path / "inside");
  testing::LogCapture log;

  Json result = apply_integration(path, kDesired);
  EXPECT_FALSE(result["ok"].get<bool>());
  EXPECT_EQ(result["error"]["code"], "write_failed");
  // The prefix tells which step failed: here the backup. With backups off, the next call gets as
  // far as the write and fails there under the same code.
  EXPECT_THAT(result["error"]["message"].get<std::string>(), StartsWith("backup failed: "));

  result = apply_integration(path, kDesired, false);
  EXPECT_EQ(result["error"]["code"], "write_failed");
  EXPECT_THAT(log.text(), HasSubstr(" WARNING norimo.desktop_integration: desktop_integration "
                                    "error: write_failed — "));
  // The failed write left no temporary file behind.
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"claude_desktop_config.json"});
}

// Directory without write permission. Tests run as root, which ignores mode bits, so the
// attempt runs in a child dropped to an unprivileged user.
class ReadOnlyDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    ::chmod(dir_.path().c_str(), 0755);
    config_dir_ = dir_ / "Claude";
    fs::create_directory(config_dir_);
    path_ = config_dir_ / "claude_desktop_config.json";
  }
  // Gives the write permission back, since a user other than root could not delete the files
  // inside when dir_ goes.
  void TearDown() override { ::chmod(config_dir_.c_str(), 0755); }

  // Takes the write permission away here and not in SetUp(), so a test can place its file first.
  // The result comes back from the child as text; null means that the privileges could not be
  // dropped, and the test must then skip.
  Json apply_without_privileges() {
    ::chmod(config_dir_.c_str(), 0555);
    auto answer =
        testing::run_unprivileged([&] { return apply_integration(path_, kDesired).dump(); });
    if (!answer) return nullptr;
    return Json::parse(*answer);
  }

  testing::TempDir dir_;
  fs::path config_dir_;
  fs::path path_;
};

TEST_F(ReadOnlyDirectory, ExistingFileFailsAtTheBackupAndStaysUnchanged) {
  spit(path_, R"({"keep": true})");
  ::chmod(path_.c_str(), 0644);
  // The file can be read, so the failure comes from creating the backup beside it, and its message
  // says so.
  const Json result = apply_without_privileges();
  if (result.is_null()) GTEST_SKIP() << "cannot drop privileges here";
  EXPECT_EQ(result["ok"], false);
  EXPECT_EQ(result["error"]["code"], "permission_denied");
  EXPECT_THAT(result["error"]["message"].get<std::string>(),
              StartsWith("backup permission denied: "));
  EXPECT_EQ(read_file_text(path_), R"({"keep": true})");
  EXPECT_EQ(names_in(config_dir_), std::vector<std::string>{"claude_desktop_config.json"});
}

TEST_F(ReadOnlyDirectory, MissingFileFailsAtTheWrite) {
  // With no file there is nothing to back up, so the first step to fail on the locked directory is
  // the write.
  const Json result = apply_without_privileges();
  if (result.is_null()) GTEST_SKIP() << "cannot drop privileges here";
  EXPECT_EQ(result["error"]["code"], "permission_denied");
  EXPECT_THAT(result["error"]["message"].get<std::string>(), HasSubstr("Permission denied"));
  EXPECT_TRUE(names_in(config_dir_).empty());
}

// ---- Removing -------------------------------------------------------------------------------

TEST(RemoveIntegration, DropsOnlyTheEntryAndKeepsTheRestInOrder) {
  testing::TempDir dir;
  const fs::path path = dir / "claude_desktop_config.json";
  // The entry sits in the middle, with members before and after at both levels, so a lost or moved
  // neighbour would show.
  spit(path, R"({"a": 1, "mcpServers": {"x": {}, "norimo": {}, "y": {}}, "b": 2})");
  const Json result = remove_integration(path);
  EXPECT_EQ(result["ok"], true);
  EXPECT_EQ(result["removed"], true);
  EXPECT_TRUE(fs::exists(result["backup_path"].get<std::string>()));
  EXPECT_EQ(read_file_text(path),
            "{\n  \"a\": 1,\n  \"mcpServers\": {\n    \"x\": {},\n    \"y\": {}\n  },\n"
            "  \"b\": 2\n}\n");
}

TEST(RemoveIntegration, UndoingAnApplyWithinTheSameSecondKeepsTheFirstBackup) {
  // The user's own "norimo" entry lives on only in the first backup once the apply replaced it
  // and the removal took it out.
  testing::TempDir dir;
  const fs::path path = dir / "claude_desktop_config.json";
  const std::string original = R"({"mcpServers": {"norimo": {"command": "/mine"}}})";
  spit(path, original);

  // The two calls follow at once, so their time stamps are as a rule the same. The second backup
  // must then take another name, or it would overwrite the only copy of the user's entry.
  const Json applied = apply_integration(path, kDesired);
  const Json removed = remove_integration(path);

  ASSERT_TRUE(applied["ok"].get<bool>() && removed["ok"].get<bool>()) << removed.dump();
  EXPECT_NE(applied["backup_path"], removed["backup_path"]);
  EXPECT_EQ(read_file_text(applied["backup_path"].get<std::string>()), original);
  // The suffix of eight hex digits is optional because the clock may pass to the next second
  // between the two calls.
  EXPECT_TRUE(std::regex_match(
      fs::path(removed["backup_path"].get<std::string>()).filename().string(),
      std::regex(R"(claude_desktop_config\.json\.bak\.\d{8}T\d{6}Z(-[0-9a-f]{8})?)")));
}

TEST(RemoveIntegration, LastServerTakesMcpServersAlong) {
  testing::TempDir dir;
  const fs::path path = dir / "claude_desktop_config.json";
  // norimo is the last server, so an empty mcpServers must not stay behind; only a is left.
  spit(path, R"({"a": 1, "mcpServers": {"norimo": {"command": "x"}}})");
  const Json result = remove_integration(path);
  EXPECT_EQ(result["removed"], true);
  EXPECT_EQ(read_file_text(path), "{\n  \"a\": 1\n}\n");
}

TEST(RemoveIntegration, NothingToRemoveWritesNothing) {
  const Json not_needed = Json::parse(R"({"ok":true,"removed":false,"backup_path":null})");
  struct Case {
    const char* name;
    std::optional<std::string> bytes;
  };
  // Having nothing to remove counts as success, with removed false. A mcpServers that is no object
  // also falls here: it holds no entry and is left alone.
  const Case cases[] = {{"no file", std::nullopt},
                        {"no servers", R"({"a": 1})"},
                        {"servers not an object", R"({"mcpServers": 5})"},
                        {"no entry", R"({"mcpServers": {"x": {}}})"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const fs::path path = dir / "claude_desktop_config.json";
    if (c.bytes) spit(path, *c.bytes);
    EXPECT_EQ(remove_integration(path).dump(), not_needed.dump());
    if (c.bytes) {
      // The same bytes, not just the same content: a needless rewrite would change the layout.
      EXPECT_EQ(read_file_text(path), *c.bytes);
    }
    EXPECT_EQ(names_in(dir.path()).size(), c.bytes ? 1u : 0u) << "no backup";
  }
}

TEST(RemoveIntegration, RefusesCorruptFile) {
  testing::TempDir dir;
  const fs::path path = dir / "claude_desktop_config.json";
  spit(path, "[1]");
  testing::LogCapture log;
  // Removing is stricter than applying, which replaces a corrupt file after backing it up: here
  // the file stays as it is. The message gives the file name without its directory, so the text is
  // the same in any temporary directory.
  EXPECT_EQ(remove_integration(path).dump(),
            R"({"ok":false,"error":{"code":"corrupt_config","message":"claude_desktop_config.json )"
            R"(is not valid JSON; refuse to remove blindly"}})");
  EXPECT_THAT(log.text(),
              HasSubstr("desktop_integration error: corrupt_config — claude_desktop_config.json "
                        "is not valid JSON; refuse to remove blindly\n"));
  EXPECT_EQ(read_file_text(path), "[1]");
}

// ---- The file helpers -----------------------------------------------------------------------

TEST(Backup, NoFileGivesNothing) {
  testing::TempDir dir;
  // A missing file is no error: the result is empty and nothing is created, in line with the null
  // backup_path when applying to a new path.
  EXPECT_FALSE(backup_config_file(dir / "absent.json").has_value());
  EXPECT_TRUE(names_in(dir.path()).empty());
}

}  // namespace
}  // namespace norimo::desktop_integration
