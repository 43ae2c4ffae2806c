// The installed layout: `cmake --install` puts the programs into bin/ and the web UI into
// share/norimo/frontend/dist, and the installed norimo-web serves that installed UI.
#include <gtest/gtest.h>
#include <httplib.h>

#include <fstream>
#include <sstream>

#include "desktop/child_process.h"
#include "desktop/install_support.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace norimo {
namespace {

namespace fs = std::filesystem;

using norimo::testing::read_file_text;

TEST(InstalledPackage, LayoutAndNorimoWebServesTheInstalledUi) {
  testing::TempDir work;
  const fs::path prefix = work / "root";
  ASSERT_TRUE(testing::install_build_into(prefix)) << read_file_text(work / "install.log");

  const fs::path dist = prefix / "share/norimo/frontend/dist";
  ASSERT_TRUE(fs::is_directory(dist));
  ASSERT_TRUE(fs::exists(prefix / "bin/norimo-web"));
  for (const char* program : {"norimo-app", "norimo-mcp"}) {
    if (fs::exists(fs::path(NORIMO_BUILD_DIR) / "bin" / program)) {
      EXPECT_TRUE(fs::exists(prefix / "bin" / program)) << program;
    }
  }
  const fs::path source_index = fs::path(NORIMO_SOURCE_DIR) / "frontend/dist/index.html";
  if (fs::exists(source_index)) {
    EXPECT_EQ(read_file_text(dist / "index.html"), read_file_text(source_index));
  }

  // A page that exists only in the installed copy proves which directory is served.
  const std::string marker =
      "<!doctype html><title>installed copy " + work.path().string() + "</title>";
  std::ofstream(dist / "index.html", std::ios::binary | std::ios::trunc) << marker;

  const int port = testing::free_loopback_port();
  testing::ChildProcess web({(prefix / "bin/norimo-web").string()},
                            {{"NORIMO_WEB_PORT", std::to_string(port)},
                             {"NORIMO_DB_PATH", (work / "data/norimo.db").string()},
                             {"NORIMO_FRONTEND_DIST", ""}},
                            work / "web.log");
  ASSERT_TRUE(web.started());
  httplib::Client client("127.0.0.1", port);
  httplib::Result page = testing::get_when_up(client, "/");
  ASSERT_TRUE(page) << read_file_text(work / "web.log");
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->body, marker);
  auto route = client.Get("/receipts/rcpt_20240101_abcdef12");
  ASSERT_TRUE(route);
  EXPECT_EQ(route->body, marker);
  // The API wants the token that the program keeps beside its database.
  EXPECT_EQ(client.Get("/api/receipts")->status, 401);
  std::string token = read_file_text(work / "data/web-token");
  while (!token.empty() && token.back() == '\n') token.pop_back();
  auto api = client.Get("/api/receipts", {{"Authorization", "Bearer " + token}});
  ASSERT_TRUE(api);
  EXPECT_EQ(api->status, 200);

  web.terminate();
  EXPECT_TRUE(web.wait(std::chrono::seconds(10)).has_value());
}

}  // namespace
}  // namespace norimo
