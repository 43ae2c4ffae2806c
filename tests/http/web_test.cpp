/*
 * Exercises the web host from its settings up to live HTTP requests. The first tests feed
 * environment values to the parsers and to read_web_settings; the later ones hand WebSettings to a
 * WebHost or RunningHost and look at its log, its answers or its start and stop. Environment
 * variables and stderr are shared by the whole process, so variables are changed through ScopedEnv
 * and log output is captured around the construction of a host. The fixtures keep a temporary
 * database alive for as long as the host in the test body runs.
 */
#include "http/web.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>

#include <future>
#include <optional>
#include <string>
#include <vector>

#include "host_fixture.h"
#include "norimo/platform/logging.h"

namespace norimo::http {
namespace {

namespace fs = std::filesystem;
using norimo::testing::RunningHost;
using norimo::testing::write_text_file;

// The web host logs its settings at INFO; show them to this test program.
const bool logging_at_info = [] {
  // The variable is set before configure_logging runs, and both happen during static
  // initialisation, ahead of the tests that search the log for INFO lines.
  setenv("NORIMO_LOG_LEVEL", "INFO", 1);
  configure_logging();
  return true;
}();

// Sets (or with nullptr unsets) an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied before the variable is changed, because the pointer from getenv may
    // no longer be valid after setenv or unsetenv.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  // A variable that was unset before is unset again rather than left empty; parse_dev_origins and
  // parse_dev_mode accept both, but other readers could tell them apart. Nested objects for one
  // name unwind correctly because destructors run in reverse order.
  ~ScopedEnv() {
    if (old_) {
      setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  // A copy would restore the same variable a second time, possibly after another object had
  // changed it.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

TEST(DevSettings, DevelopmentModeWords) {
  // Case and surrounding whitespace do not matter, so " Yes " and "\ttrue\n" count as on. Only the
  // listed words do: "2", "y" and "enabled" look affirmative and still mean off.
  const std::vector<std::pair<const char*, bool>> cases = {
      {"1", true},      {"true", true}, {" Yes ", true},    {"ON", true},     {"\ttrue\n", true},
      {nullptr, false}, {"", false},    {"0", false},       {"false", false}, {"no", false},
      {"off", false},   {"2", false},   {"enabled", false}, {"y", false},
  };
  for (const auto& [value, expected] : cases) {
    SCOPED_TRACE(value == nullptr ? "(unset)" : value);
    EXPECT_EQ(parse_dev_mode(value), expected);
  }
}

TEST(DevSettings, AllowedOrigins) {
  using Origins = std::vector<std::string>;
  const Origins defaults = {"http://localhost:5173", "http://127.0.0.1:5173"};
  // Unset, empty and blank values fall back to the defaults. " , " is not blank, so it is split;
  // both entries are empty and dropped, which leaves an empty list instead of the defaults.
  const std::vector<std::pair<const char*, Origins>> cases = {
      {nullptr, defaults},
      {"", defaults},
      {"  \t", defaults},
      {" http://localhost:5174 , ,http://127.0.0.1:5174 ",
       {"http://localhost:5174", "http://127.0.0.1:5174"}},
      {" , ", {}},
      {"http://a.test", {"http://a.test"}},
  };
  for (const auto& [value, expected] : cases) {
    SCOPED_TRACE(value == nullptr ? "(unset)" : value);
    EXPECT_EQ(parse_dev_origins(value), expected);
  }
}

TEST(DevSettings, OriginsApplyOnlyInDevelopmentModeAndAreLogged) {
  ScopedEnv origins("NORIMO_DEV_ORIGINS", " http://localhost:5174 , ,http://127.0.0.1:5174 ");
  {
    // The inner scope puts NORIMO_DEV back before the next object sets it, and shows that the
    // origins variable has no effect while the mode is off.
    ScopedEnv dev("NORIMO_DEV", "0");
    EXPECT_TRUE(read_web_settings().allowed_origins.empty());
  }
  ScopedEnv dev("NORIMO_DEV", " Yes ");
  const WebSettings settings = read_web_settings();
  EXPECT_TRUE(settings.dev_mode);
  EXPECT_EQ(settings.allowed_origins,
            (std::vector<std::string>{"http://localhost:5174", "http://127.0.0.1:5174"}));

  ::testing::internal::CaptureStderr();
  { WebHost host("127.0.0.1", 0, settings); }
  // The host was constructed and destroyed without run(), so the expected line must come from its
  // constructor.
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find(" INFO norimo.web: CORS dev mode: allow_origins=['http://localhost:5174', "
                     "'http://127.0.0.1:5174']\n"),
            std::string::npos)
      << log;

  // This hides the first NORIMO_DEV_ORIGINS value; on destruction it restores that value, and the
  // first object then restores what was there before the test.
  ScopedEnv none("NORIMO_DEV_ORIGINS", " , ");
  ::testing::internal::CaptureStderr();
  { WebHost host("127.0.0.1", 0, read_web_settings()); }
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("CORS dev mode: allow_origins=[]\n"),
            std::string::npos);
}

TEST(WebUiDirectory, TheVariableOverridesAndPresenceIsChecked) {
  norimo::testing::TempDir dir;
  // The temporary path lives until the end of this statement, which is long enough because setenv
  // copies the string.
  ScopedEnv dist("NORIMO_FRONTEND_DIST", (dir / "dist").c_str());
  EXPECT_EQ(read_web_settings().frontend_dist, dir / "dist");
  // The directory does not exist yet, so the path is taken from the variable whether or not
  // anything is there. Each later call reads the disk anew and sees the files made in between.
  EXPECT_FALSE(read_web_settings().ui_present);

  fs::create_directories(dir / "dist/index.html");  // a directory is not the page
  EXPECT_FALSE(read_web_settings().ui_present);
  // The empty directory has to go first, since a file of the same name cannot be written over it.
  fs::remove(dir / "dist/index.html");
  write_text_file(dir / "dist/index.html", "<html></html>");
  EXPECT_TRUE(read_web_settings().ui_present);
  EXPECT_FALSE(read_web_settings().assets_present);
  fs::create_directories(dir / "dist/assets");
  EXPECT_TRUE(read_web_settings().assets_present);

  ScopedEnv empty("NORIMO_FRONTEND_DIST", "");
  // An empty variable counts as no override. The default path also ends in "dist", so the file
  // name alone proves nothing; the next check tells it apart from the overridden one.
  EXPECT_EQ(read_web_settings().frontend_dist.filename(), "dist");
  EXPECT_NE(read_web_settings().frontend_dist, dir / "dist");
}

TEST(ParsePort, DecimalDigitsOnly) {
  // The accepted range is 0 to 65535, both ends included. Signs, spaces, a hex prefix and trailing
  // letters are refused rather than skipped, so "8o" does not become 8.
  const std::vector<std::pair<std::string, std::optional<int>>> cases = {
      {"18765", 18765},        {"0", 0},
      {"65535", 65535},        {"", std::nullopt},
      {" 80", std::nullopt},   {"80 ", std::nullopt},
      {"-1", std::nullopt},    {"+80", std::nullopt},
      {"65536", std::nullopt}, {"0x50", std::nullopt},
      {"8o", std::nullopt},    {"123456", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE("'" + text + "'");
    EXPECT_EQ(parse_port(text), expected);
  }
}

// A host serving a small web UI made for the test.
class WebUiTest : public ::testing::Test {
 protected:
  // The presence flags are set by hand and must agree with the files written here, because these
  // settings do not pass through read_web_settings.
  static WebSettings ui_settings(const fs::path& dist, bool with_assets) {
    write_text_file(dist / "index.html", "<html>the page</html>");
    write_text_file(dist / "favicon.ico", "icon");
    if (with_assets) write_text_file(dist / "assets/app.js", "console.log(1)");
    WebSettings settings;
    settings.frontend_dist = dist;
    settings.ui_present = true;
    settings.assets_present = with_assets;
    return settings;
  }

  httplib::Result get(const RunningHost& host, const std::string& path) {
    httplib::Client client = host.client();
    // Without this the client could re-encode the path, and "%2e%2e" would not reach the server as
    // written.
    client.set_url_encode(false);
    return client.Get(path.c_str());
  }

  norimo::testing::TempDatabase database;
  norimo::testing::TempDir dir;
};

TEST_F(WebUiTest, ServesThePageForItsRoutesAndAssetsFromAssets) {
  // The file lies beside dist, outside the served tree, so reaching it takes a ".." path or the
  // symlink below.
  write_text_file(dir / "secret.txt", "secret");
  RunningHost host(ui_settings(dir / "dist", true));
  // The link can be made only now: ui_settings has just written assets/app.js, which brings the
  // assets directory into being.
  fs::create_symlink(dir / "secret.txt", dir / "dist/assets/escape.txt");

  struct Case {
    std::string path;
    int status;
    std::string body;  // empty: not checked
  };
  const std::string page = "<html>the page</html>";
  // The trailing slash decides: "/api" and "/assets" get the page like other client routes, while
  // "/api/" and unknown paths below either prefix are 404. The documentation paths are 404 too,
  // instead of falling through to the page.
  const std::vector<Case> cases = {
      {"/", 200, page},
      {"/receipts/x", 200, page},
      {"/?platform=macos-unified", 200, page},
      {"/api", 200, page},
      {"/favicon.ico", 200, page},
      {"/index.html", 200, page},
      {"/assets", 200, page},
      {"/assets/app.js", 200, "console.log(1)"},
      {"/assets/missing.js", 404, ""},
      {"/api/nonexistent", 404, ""},
      {"/api/", 404, ""},
      {"/openapi.json", 404, ""},
      {"/docs", 404, ""},
      {"/docs/oauth2-redirect", 404, ""},
      {"/redoc", 404, ""},
      {"/assets/../secret.txt", 404, ""},
      {"/assets/%2e%2e/secret.txt", 404, ""},
      {"/assets/%2E%2E%2Fsecret.txt", 404, ""},
      {"/assets/..%2f..%2fsecret.txt", 404, ""},
      {"/assets/escape.txt", 404, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto result = get(host, c.path);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, c.status);
    // Checked for every case, so an escaped path shows up as leaked content and not merely as a
    // wrong status.
    EXPECT_EQ(result->body.find("secret"), std::string::npos);
    if (!c.body.empty()) {
      EXPECT_EQ(result->body, c.body);
    }
    if (c.status == 404) {
      EXPECT_EQ(Json::parse(result->body, nullptr, false)["error"]["code"], "not_found");
    }
  }
  EXPECT_EQ(get(host, "/receipts")->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(get(host, "/assets/app.js")->get_header_value("Content-Type"),
            "application/javascript");
  // The page answers GET only; a POST to the same route finds nothing.
  EXPECT_EQ(host.client().Post("/receipts", "{}", "application/json")->status, 404);
}

TEST_F(WebUiTest, WithoutAssetsTheirPathsGetThePage) {
  RunningHost host(ui_settings(dir / "dist", false));
  // With assets_present false there is no asset route, so the path is treated like any other page
  // route.
  EXPECT_EQ(get(host, "/assets/app.js")->body, "<html>the page</html>");
}

TEST_F(WebUiTest, WithoutTheUiOnlyTheRootAnswersWithThePlaceholder) {
  WebSettings settings;
  settings.frontend_dist = dir / "missing";
  ::testing::internal::CaptureStderr();
  // Construction falls between the start of the capture and its reading, because the warning is
  // logged while the host comes up.
  RunningHost host(settings);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find(" WARNING norimo.web: SPA bundle not found at " + (dir / "missing").string() +
                     "; serving dev placeholder. If this is a packaged build, frontend/dist was "
                     "missing at build time.\n"),
            std::string::npos)
      << log;

  const auto root = get(host, "/");
  EXPECT_EQ(root->status, 200);
  EXPECT_EQ(root->body,
            "norimo dev server. Run the Vite dev server at http://localhost:5173 for the UI; API "
            "is at /api.");
  EXPECT_EQ(root->get_header_value("Content-Type"), "text/plain; charset=utf-8");
  // Without a bundle there is no page fallback, so a client route is 404, yet the API still works:
  // the fresh database has no categories and answers "[]".
  EXPECT_EQ(get(host, "/receipts")->status, 404);
  EXPECT_EQ(get(host, "/api/categories")->body, "[]");
}

// The loopback guard and the CORS layer, on a host without a web UI.
class GuardTest : public ::testing::Test {
 protected:
  static WebSettings with_origins(std::vector<std::string> origins) {
    WebSettings settings;
    // An empty list also turns development mode off, so the mode without origins has to be set up
    // by hand.
    settings.dev_mode = !origins.empty();
    settings.allowed_origins = std::move(origins);
    return settings;
  }
  static httplib::Result send_get(const RunningHost& host, const std::string& path,
                                  const httplib::Headers& headers) {
    return host.client().Get(path.c_str(), headers);
  }
  static void expect_forbidden(const httplib::Result& result, const std::string& code) {
    // ASSERT leaves only this helper, not the calling test, but it does keep the lines below from
    // dereferencing a failed result.
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 403);
    EXPECT_EQ(Json::parse(result->body, nullptr, false)["error"]["code"], code) << result->body;
    EXPECT_FALSE(result->has_header("Access-Control-Allow-Origin"));
  }

  norimo::testing::TempDatabase database;
};

TEST_F(GuardTest, OnlyRequestsAddressedToThisServerAreAnswered) {
  RunningHost host(WebSettings{});
  const std::string port = std::to_string(host.port());
  for (const std::string& own : std::vector<std::string>{"127.0.0.1:" + port, "localhost:" + port,
                                                         "[::1]:" + port, "LOCALHOST:" + port}) {
    SCOPED_TRACE(own);
    EXPECT_EQ(send_get(host, "/api/categories", {{"Host", own}})->status, 200);
  }
  for (const std::string& foreign : std::vector<std::string>{
           "evil.example:" + port, "evil.example", "127.0.0.1", "127.0.0.1:1", "localhost",
           "127.0.0.2:" + port, "localhost.evil.example:" + port}) {
    SCOPED_TRACE(foreign);
    expect_forbidden(send_get(host, "/api/categories", {{"Host", foreign}}), "forbidden_host");
  }
}

TEST_F(GuardTest, WithoutDevelopmentModeForeignOriginsAreRefused) {
  RunningHost host(WebSettings{});
  const std::string port = std::to_string(host.port());
  for (const std::string& own : std::vector<std::string>{
           "http://127.0.0.1:" + port, "http://localhost:" + port, "http://[::1]:" + port}) {
    SCOPED_TRACE(own);
    const auto result = send_get(host, "/api/categories", {{"Origin", own}});
    EXPECT_EQ(result->status, 200);
    // A same-origin request needs no CORS header, so it is answered without one.
    EXPECT_FALSE(result->has_header("Access-Control-Allow-Origin"));
  }
  // An origin matches as a whole: https in place of http is foreign, and the last entry begins
  // with an own origin yet continues into another host name.
  for (const std::string& foreign : std::vector<std::string>{
           "http://localhost:5173", "http://evil.example", "null", "https://127.0.0.1:" + port,
           "http://127.0.0.1:" + port + ".evil.example"}) {
    SCOPED_TRACE(foreign);
    expect_forbidden(send_get(host, "/api/categories", {{"Origin", foreign}}), "forbidden_origin");
  }
}

TEST_F(GuardTest, ACrossSiteFormPostCannotReplaceTheDatabase) {
  RunningHost host(WebSettings{});
  httplib::Client client = host.client();
  // The export serves twice: as a valid database to upload, so the refusal cannot be put down to a
  // bad file, and as the baseline for the last comparison.
  const auto first = client.Get("/api/export/db");
  ASSERT_EQ(first->status, 200);
  const httplib::MultipartFormDataItems upload = {{"file", first->body, "x.db", ""}};
  const auto refused = client.Post("/api/import/db", {{"Origin", "http://evil.example"}}, upload);
  expect_forbidden(refused, "forbidden_origin");
  // Browsers send text/plain and multipart forms across sites without a preflight, so the Origin
  // check must stop the request itself.
  const auto text_form =
      client.Post("/api/receipts", {{"Origin", "http://evil.example"}}, "{}", "text/plain");
  expect_forbidden(text_form, "forbidden_origin");
  EXPECT_EQ(client.Get("/api/export/db")->body, first->body);
}

TEST_F(GuardTest, DevelopmentModeAllowsItsOriginsOnly) {
  RunningHost host(with_origins({"http://localhost:5173", "http://127.0.0.1:5173"}));
  const auto allowed = send_get(host, "/api/categories", {{"Origin", "http://localhost:5173"}});
  EXPECT_EQ(allowed->status, 200);
  EXPECT_EQ(allowed->get_header_value("Access-Control-Allow-Origin"), "http://localhost:5173");
  // The allowed origin varies with the request, so a cache must keep separate answers for each
  // Origin.
  EXPECT_EQ(allowed->get_header_value("Vary"), "Origin");
  EXPECT_FALSE(allowed->has_header("Access-Control-Allow-Credentials"));

  httplib::Client client = host.client();
  const auto preflight = client.Options(
      "/api/receipts/rcpt_1", {{"Origin", "http://127.0.0.1:5173"},
                               {"Access-Control-Request-Method", "PATCH"},
                               {"Access-Control-Request-Headers", "content-type,x-custom"}});
  ASSERT_TRUE(preflight);
  EXPECT_EQ(preflight->status, 200);
  EXPECT_EQ(preflight->get_header_value("Access-Control-Allow-Origin"), "http://127.0.0.1:5173");
  EXPECT_NE(preflight->get_header_value("Access-Control-Allow-Methods").find("PATCH"),
            std::string::npos);
  // The requested header names come back as they were sent, including the custom one.
  EXPECT_EQ(preflight->get_header_value("Access-Control-Allow-Headers"), "content-type,x-custom");

  // Only the port differs from an allowed origin, which is enough for a refusal.
  expect_forbidden(send_get(host, "/api/categories", {{"Origin", "http://localhost:5174"}}),
                   "forbidden_origin");
  expect_forbidden(client.Options("/api/receipts", {{"Origin", "http://evil.example"},
                                                    {"Access-Control-Request-Method", "POST"}}),
                   "forbidden_origin");
}

TEST_F(GuardTest, DevelopmentModeWithoutOriginsAllowsNone) {
  WebSettings settings;
  settings.dev_mode = true;
  RunningHost host(settings);
  expect_forbidden(send_get(host, "/api/categories", {{"Origin", "http://localhost:5173"}}),
                   "forbidden_origin");
}

TEST(WebHostLifecycle, StartsStopsAndReportsBindFailures) {
  WebHost host("127.0.0.1", 0, WebSettings{});
  EXPECT_FALSE(host.started());
  EXPECT_EQ(host.port(), 0);
  // run() blocks until shutdown, so it needs a thread of its own while this one polls started().
  auto served = std::async(std::launch::async, [&] { return host.run(); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!host.started() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(host.started());
  EXPECT_GT(host.port(), 0);

  ::testing::internal::CaptureStderr();
  // The first host still holds this port, so the bind fails; run() reports that by returning false
  // and started() stays false.
  WebHost clash("127.0.0.1", host.port(), WebSettings{});
  EXPECT_FALSE(clash.run());
  ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(clash.started());

  host.request_shutdown();
  ASSERT_EQ(served.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  // A requested shutdown counts as a successful run, unlike the failed bind above.
  EXPECT_TRUE(served.get());
  EXPECT_FALSE(host.started());
}

TEST(WebHostLifecycle, AShutDownRequestedBeforeTheStartStillStopsIt) {
  WebHost host("127.0.0.1", 0, WebSettings{});
  // The request must be remembered until run() begins; if starting cleared it, run() would never
  // return and the wait below would time out.
  host.request_shutdown();
  auto served = std::async(std::launch::async, [&] { return host.run(); });
  ASSERT_EQ(served.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_TRUE(served.get());
}

}  // namespace
}  // namespace norimo::http
