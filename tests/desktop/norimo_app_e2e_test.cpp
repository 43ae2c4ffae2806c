// norimo-app end to end under Xvfb: the window opens on the in-process server, the page sees
// window.norimoDesktop and saves an export through it, a screenshot is taken, and closing the
// window stops the server. The window is driven by the test automation script (see
// src/desktop/test_automation.h).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "desktop/child_process.h"
#include "norimo/model/models.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace norimo {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

using norimo::testing::read_file_text;

// Seconds since midnight of a log line's "YYYY-MM-DDTHH:MM:SS" stamp holding `piece`.
std::optional<int> log_second(const std::string& log, const std::string& piece) {
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.find(piece) == std::string::npos || line.size() < 19) continue;
    return std::stoi(line.substr(11, 2)) * 3600 + std::stoi(line.substr(14, 2)) * 60 +
           std::stoi(line.substr(17, 2));
  }
  return std::nullopt;
}

constexpr const char* kProbe = R"JS(
  const deadline = Date.now() + 30000;
  const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  while (!document.querySelector('#root *') && Date.now() < deadline) await wait(100);
  await wait(1500);  // lets the test look at the server while the window is open
  const result = {
    bridge: typeof window.norimoDesktop,
    methods: Object.keys(window.norimoDesktop || {}),
    rendered: !!document.querySelector('#root *'),
    api: (await fetch('/api/stores')).status,
    address: location.href,
  };
  result.csv = await window.norimoDesktop.save_export('csv', 'kind=items&encoding=cp932');
  result.json = await window.norimoDesktop.save_export('json');
  result.db = await window.norimoDesktop.save_export('db');
  return JSON.stringify(result);  // the members in the order the page received them
)JS";

TEST(NorimoAppE2E, WindowLoadsBridgeSavesScreenshotAndClosingStopsTheServer) {
  testing::TempDir work;
  const fs::path screenshot = fs::path(NORIMO_TEST_OUTPUT_DIR) / "norimo-app-e2e.png";
  fs::remove(screenshot);
  const fs::path export_file = work / "saved-export.json";
  const fs::path csv_file = work / "saved-items.csv";
  const Json script = {{"save", {csv_file.string(), export_file.string(), nullptr}},
                       {"dialog_log", (work / "dialogs.jsonl").string()},
                       {"probe", kProbe},
                       {"probe_out", (work / "probe.json").string()},
                       {"screenshot", screenshot.string()},
                       {"close", true}};
  std::ofstream(work / "script.json") << script.dump();

  const fs::path log_file = work / "app.log";
  testing::ChildProcess app(
      {"/usr/bin/xvfb-run", "-a", "-s", "-screen 0 1400x1000x24", NORIMO_APP_PATH},
      {{"HOME", (work / "home").string()},
       {"XDG_CONFIG_HOME", (work / "config").string()},
       {"NORIMO_DB_PATH", (work / "data/norimo.db").string()},
       {"NORIMO_LOG_LEVEL", "INFO"},
       {"NORIMO_DEV", "1"},
       {"NORIMO_DEV_ORIGINS", "http://evil.example"},
       {"NORIMO_TEST_AUTOMATION", (work / "script.json").string()}},
      log_file);
  ASSERT_TRUE(app.started());

  // While the window is open: the server answers, and the development CORS layer stays shut
  // although NORIMO_DEV asked for it.
  int port = 0;
  for (int i = 0; i < 600 && port == 0; ++i) {
    std::smatch match;
    const std::string log = read_file_text(log_file);
    if (std::regex_search(log, match,
                          std::regex(R"(starting norimo-app on http://127\.0\.0\.1:(\d+))"))) {
      port = std::stoi(match[1]);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  ASSERT_NE(port, 0) << read_file_text(log_file);
  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(5);
  httplib::Result api = testing::get_when_up(client, "/api/receipts", 100);
  ASSERT_TRUE(api) << "server not reachable";
  EXPECT_EQ(api->status, 401) << "the API answers without the access token";
  std::string token = read_file_text(work / "data/web-token");
  while (!token.empty() && token.back() == '\n') token.pop_back();
  client.set_default_headers({{"Authorization", "Bearer " + token}});
  EXPECT_EQ(client.Get("/api/receipts")->status, 200);
  auto foreign = client.Get("/api/receipts", {{"Origin", "http://evil.example"}});
  ASSERT_TRUE(foreign);
  EXPECT_FALSE(foreign->has_header("Access-Control-Allow-Origin"));

  const std::optional<int> status = app.wait(std::chrono::seconds(120));
  const std::string log = read_file_text(log_file);
  ASSERT_TRUE(status.has_value()) << "norimo-app did not end after its window closed\n" << log;
  EXPECT_EQ(*status, 0) << log;

  // The page saw the bridge and every answer reached it.
  const Json probe =
      Json::parse(Json::parse(read_file_text(work / "probe.json")).get<std::string>());
  EXPECT_EQ(probe["bridge"], "object") << probe.dump();
  EXPECT_EQ(probe["methods"], Json::array({"save_export", "attach_photo"}));
  // The window reached the API with nothing typed, and its address keeps no token.
  EXPECT_EQ(probe["api"], 200);
  EXPECT_EQ(probe["address"], "http://127.0.0.1:" + std::to_string(port) + "/");
  if (fs::exists(fs::path(NORIMO_SOURCE_DIR) / "frontend/dist/index.html")) {
    EXPECT_EQ(probe["rendered"], true) << "the web UI did not render";
  }
  EXPECT_EQ(probe["csv"].dump(),
            Json({{"ok", true}, {"path", csv_file.string()}, {"replaced", 0}}).dump());
  // An empty book: the item CSV's column names alone, in CP932 (no byte order mark).
  EXPECT_EQ(read_file_text(csv_file).substr(0, 2), "\x93\xfa");  // 日
  EXPECT_EQ(probe["json"].dump(), Json({{"ok", true}, {"path", export_file.string()}}).dump());
  EXPECT_EQ(probe["db"].dump(), R"({"ok":false,"cancelled":true})");

  const std::string exported = read_file_text(export_file);
  ASSERT_FALSE(exported.empty());
  EXPECT_EQ(exported.back(), '}');
  const Json envelope = Json::parse(exported);
  EXPECT_EQ(envelope["version"], "1");
  EXPECT_TRUE(envelope["receipts"].is_array());

  std::ifstream dialogs(work / "dialogs.jsonl");
  std::string dialog;
  std::getline(dialogs, dialog);
  const Json csv_save = Json::parse(dialog);
  EXPECT_TRUE(std::regex_match(csv_save["default_name"].get<std::string>(),
                               std::regex(R"(norimo-items-\d{8}-\d{6}\.csv)")));
  EXPECT_EQ(csv_save["filters"], Json::array({"CSV files (*.csv)", "All files (*.*)"}));
  std::getline(dialogs, dialog);
  const Json save = Json::parse(dialog);
  EXPECT_TRUE(std::regex_match(save["default_name"].get<std::string>(),
                               std::regex(R"(norimo-export-\d{8}-\d{6}\.json)")));
  EXPECT_EQ(save["filters"], Json::array({"JSON files (*.json)", "All files (*.*)"}));

  const std::string png = read_file_text(screenshot);
  ASSERT_GT(png.size(), 1000u) << "no screenshot at " << screenshot;
  EXPECT_EQ(png.substr(1, 3), "PNG");

  // Closing the window stopped the server, within the 5 seconds allowed.
  const auto closed = log_second(log, "norimo.app: window closed");
  const auto stopped = log_second(log, "norimo.app: HTTP server stopped");
  ASSERT_TRUE(closed && stopped) << log;
  EXPECT_LE((*stopped - *closed + 86400) % 86400, 5);
  EXPECT_FALSE(client.Get("/api/receipts")) << "the server still answers";

  // Run from the build tree, the program is not packaged: no first-run offer, no state file.
  EXPECT_FALSE(fs::exists(work / "home/.norimo/.app_state.json"));
  EXPECT_THAT(log, ::testing::Not(HasSubstr("ready callback failed")));
}

}  // namespace
}  // namespace norimo
