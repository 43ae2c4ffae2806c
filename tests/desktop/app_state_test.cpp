/*
 * Checks where the desktop app state file lies, how it is read and how it is written. The reading
 * tests capture the log, since a missing file must stay silent while an unusable one is reported,
 * both giving an empty object. The writing tests compare exact bytes, member order and permission
 * bits in temporary directories.
 */
#include "desktop/app_state.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "desktop/log_capture.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace norimo::desktop {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

using norimo::testing::read_file_text;

TEST(AppStatePath, LiesBesideTheDefaultDatabase) {
  testing::TempDir home;
  // Copied into a string because setenv may invalidate the pointer that getenv returned.
  const std::string saved = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("HOME", home.path().c_str(), 1);
  EXPECT_EQ(app_state_path(), home.path() / ".norimo/.app_state.json");
  ::setenv("HOME", saved.c_str(), 1);
}

TEST(ReadAppState, MissingFileIsAnEmptyObjectWithoutWarning) {
  testing::TempDir dir;
  testing::LogCapture log;
  // The parent directory is missing too, not just the file.
  EXPECT_EQ(read_app_state(dir / "absent/.app_state.json"), Json::object());
  EXPECT_EQ(log.text(), "");
}

TEST(ReadAppState, UnusableFilesResetToDefaultsWithAWarning) {
  // `reason` is the part of the warning that tells the cases apart: text that fails to parse, or
  // valid JSON of the wrong kind.
  struct Case {
    const char* name;
    std::string bytes;
    const char* reason;
  };
  // The first text breaks off inside `true`; in the second, \xc3 opens a two-byte UTF-8 sequence
  // that \x28 cannot continue.
  const Case cases[] = {
      {"not JSON", "{\"claude_desktop_offered\": tru", "parse error"},
      {"not UTF-8", "{\"a\": \"\xc3\x28\"}", "parse error"},
      {"an array", "[true]", "(not a JSON object)"},
      {"empty", "", "parse error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const fs::path path = dir / ".app_state.json";
    // The temporary stream closes at the end of this statement, so the bytes are on file before
    // the read.
    std::ofstream(path, std::ios::binary) << c.bytes;
    testing::LogCapture log;
    EXPECT_EQ(read_app_state(path), Json::object());
    EXPECT_THAT(log.text(), HasSubstr(" WARNING norimo.app: app state file unreadable, resetting "
                                      "to defaults: " +
                                      path.string() + " ("));
    EXPECT_THAT(log.text(), HasSubstr(c.reason));
  }
}

TEST(ReadAppState, DirectoryInPlaceOfTheFileResetsToDefaults) {
  testing::TempDir dir;
  fs::create_directory(dir / ".app_state.json");
  testing::LogCapture log;
  EXPECT_EQ(read_app_state(dir / ".app_state.json"), Json::object());
  EXPECT_THAT(log.text(), HasSubstr("app state file unreadable"));
}

TEST(WriteAppState, RoundTripKeepsUnknownMembersAndLayout) {
  testing::TempDir dir;
  // The directory "new" does not exist yet, so the write has to create it.
  const fs::path path = dir / "new/.app_state.json";
  const Json state = Json::parse(
      R"({"window": {"名前": "ノリモ"}, "claude_desktop_offered": true, "claude_desktop_apply_result": {"ok": true, "backup_path": null}, "list": []})");
  write_app_state(state, path);
  EXPECT_EQ(read_file_text(path),
            "{\n"
            "  \"window\": {\n"
            "    \"名前\": \"ノリモ\"\n"
            "  },\n"
            "  \"claude_desktop_offered\": true,\n"
            "  \"claude_desktop_apply_result\": {\n"
            "    \"ok\": true,\n"
            "    \"backup_path\": null\n"
            "  },\n"
            "  \"list\": []\n"
            "}");
  // Comparing the dumps also checks the order of members.
  EXPECT_EQ(read_app_state(path).dump(), state.dump());

  // A shorter state replaces the old content completely.
  write_app_state(Json{{"a", 1}}, path);
  EXPECT_EQ(read_file_text(path), "{\n  \"a\": 1\n}");
}

// The state sits in the receipt book's directory: both are the owner's alone, under any umask,
// and a file an older version left readable is narrowed when it is written again.
TEST(WriteAppState, DirectoryAndFileArePrivate) {
  // Under 022 a plainly created file would typically end up as 0644 and a directory as 0755, so
  // the modes must be set on purpose; 077 checks the strict case.
  for (const mode_t mask : {mode_t{022}, mode_t{077}}) {
    SCOPED_TRACE(mask);
    const mode_t old_mask = ::umask(mask);
    testing::TempDir dir;
    const fs::path path = dir / "home/.norimo/.app_state.json";
    write_app_state(Json{{"a", 1}}, path);
    struct stat info {};
    ASSERT_EQ(::stat(path.parent_path().c_str(), &info), 0);
    // The mask 07777 drops the file type bits and keeps the permissions together with the set-id
    // and sticky bits.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    ::chmod(path.c_str(), 0644);
    // The file was just widened to 0644, so 0600 afterwards shows that rewriting narrows an
    // existing file.
    write_app_state(Json{{"a", 2}}, path);
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    ::umask(old_mask);
  }
}

TEST(WriteAppState, UnwritableLocationThrows) {
  testing::TempDir dir;
  // A regular file stands where the parent directory should be, which fails whatever the user's
  // rights, even for root.
  std::ofstream(dir / "file") << "x";
  EXPECT_THROW(write_app_state(Json::object(), dir / "file/.app_state.json"), std::system_error);
}

}  // namespace
}  // namespace norimo::desktop
