// The installed norimo-app knows it is packaged: on its first run it offers to register the
// norimo-mcp beside it with Claude Desktop, and on OK writes the configuration and the state
// file; on the next run it asks nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "desktop/child_process.h"
#include "desktop/install_support.h"
#include "norimo/model/models.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace norimo {
namespace {

namespace fs = std::filesystem;

using norimo::testing::read_file_text;

// Runs the installed app once, answering the confirmation with `answer`, and closes it as soon
// as the page has loaded and the offer has had its time.
int run_installed_app(const fs::path& prefix, const fs::path& work, const std::string& answer) {
  const Json script = {{"confirm", {answer}},
                       {"dialog_log", (work / "dialogs.jsonl").string()},
                       {"probe", "await new Promise((r) => setTimeout(r, 3000)); return 1;"},
                       {"close", true}};
  std::ofstream(work / "script.json") << script.dump();
  testing::ChildProcess app({"/usr/bin/xvfb-run", "-a", (prefix / "bin/norimo-app").string()},
                            {{"HOME", (work / "home").string()},
                             {"XDG_CONFIG_HOME", (work / "config").string()},
                             {"NORIMO_DB_PATH", (work / "data/norimo.db").string()},
                             {"NORIMO_FRONTEND_DIST", ""},
                             {"NORIMO_TEST_AUTOMATION", (work / "script.json").string()}},
                            work / "app.log");
  const auto status = app.wait(std::chrono::seconds(120));
  return status.value_or(-1);
}

TEST(InstalledNorimoApp, FirstRunOfferRegistersTheSiblingMcpOnce) {
  testing::TempDir work;
  const fs::path prefix = work / "root";
  ASSERT_TRUE(testing::install_build_into(prefix)) << read_file_text(work / "install.log");
  if (!fs::exists(prefix / "bin/norimo-mcp")) GTEST_SKIP() << "norimo-mcp is not built";

  ASSERT_EQ(run_installed_app(prefix, work.path(), "ok"), 0) << read_file_text(work / "app.log");
  const fs::path config = work / "config/Claude/claude_desktop_config.json";
  const Json written = Json::parse(read_file_text(config));
  EXPECT_EQ(written.dump(), Json({{"mcpServers",
                                   {{"norimo",
                                     {{"command", (prefix / "bin/norimo-mcp").string()},
                                      {"args", Json::array()},
                                      {"env", Json::object()}}}}}})
                                .dump());
  const Json state = Json::parse(read_file_text(work / "home/.norimo/.app_state.json"));
  EXPECT_EQ(state["claude_desktop_offered"], true);
  EXPECT_EQ(state["claude_desktop_apply_result"].dump(), R"({"ok":true,"backup_path":null})");
  const Json dialog = Json::parse(read_file_text(work / "dialogs.jsonl"));
  EXPECT_EQ(dialog["title"], "Claude Desktop に norimo を登録");
  EXPECT_THAT(dialog["message"].get<std::string>(),
              ::testing::HasSubstr("バイナリ: " + (prefix / "bin/norimo-mcp").string()));

  // Second start: already offered, no dialog.
  fs::remove(work / "dialogs.jsonl");
  ASSERT_EQ(run_installed_app(prefix, work.path(), "cancel"), 0)
      << read_file_text(work / "app.log");
  EXPECT_FALSE(fs::exists(work / "dialogs.jsonl"));
}

}  // namespace
}  // namespace norimo
