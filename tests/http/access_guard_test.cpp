// Only a caller holding the host's access token reaches the receipt book through the API; a page
// opened with the token gets the cookie that stands for it.
#include "http/access_guard.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host_fixture.h"
#include "http/access_token.h"

namespace norimo::http {
namespace {

namespace fs = std::filesystem;
using norimo::testing::RunningHost;
using norimo::testing::TempDatabase;
using norimo::testing::write_text_file;

struct Endpoint {
  std::string method;
  std::string path;
};

// Every endpoint, a few paths no route answers, and bodies that would otherwise be refused or
// change the book: a refusal must come before any of that is looked at.
const std::vector<Endpoint> ENDPOINTS = {
    {"GET", "/api/receipts"},
    {"POST", "/api/receipts"},
    {"GET", "/api/receipts/rcpt_1"},
    {"PATCH", "/api/receipts/rcpt_1"},
    {"DELETE", "/api/receipts/rcpt_1"},
    {"GET", "/api/summarize?group_by=store"},
    {"GET", "/api/summarize/reconciliation"},
    {"GET", "/api/categories"},
    {"GET", "/api/stores"},
    {"PATCH", "/api/stores/1"},
    {"DELETE", "/api/stores/1"},
    {"POST", "/api/stores/1/merge"},
    {"GET", "/api/export/db"},
    {"GET", "/api/export/json"},
    {"POST", "/api/import/db"},
    {"POST", "/api/import/json"},
    {"GET", "/api/no-such-route"},
    {"GET", "/api"},
    {"OPTIONS", "/api/receipts"},
};

// Picks the client call by method name. Anything that is not GET, POST, PATCH or DELETE falls
// through to OPTIONS, so a PUT row added to ENDPOINTS would go out as OPTIONS until it has a
// branch here.
httplib::Result send(httplib::Client& client, const Endpoint& endpoint,
                     const httplib::Headers& headers) {
  // One body serves both POST and PATCH. It carries members that different endpoints read, so the
  // same text can go to any of them.
  const std::string body = R"({"receipts": [], "patch": {"note": "x"}, "into": 2})";
  const char* path = endpoint.path.c_str();
  if (endpoint.method == "GET") return client.Get(path, headers);
  if (endpoint.method == "POST") return client.Post(path, headers, body, "application/json");
  if (endpoint.method == "PATCH") return client.Patch(path, headers, body, "application/json");
  if (endpoint.method == "DELETE") return client.Delete(path, headers);
  return client.Options(path, headers);
}

class AccessGuardTest : public ::testing::Test {
 protected:
  // Held by the fixture, so it is built before the host a test starts in its body and outlives it.
  // One test also checks its path to prove that no file was made.
  TempDatabase database;
};

TEST_F(AccessGuardTest, EveryApiRequestWithoutTheTokenIsRefusedBeforeAnythingElse) {
  RunningHost host(WebSettings{});
  const std::string port = std::to_string(host.port());
  // A freshly made token has the right shape, so a refusal here can only come from its value and
  // not from its form.
  const std::string wrong = new_access_token();
  const std::string cookie = access_cookie_name(host.port());
  // The cut token keeps 42 of the 43 characters, one short of a full one. The row for the query
  // parameter has no headers because its token is added to the path inside the loop.
  const std::vector<std::pair<std::string, httplib::Headers>> callers = {
      {"no token", {}},
      {"a wrong token", {{"Authorization", "Bearer " + wrong}}},
      {"the token under another scheme", {{"Authorization", "Basic " + host.token()}}},
      {"the token without a scheme", {{"Authorization", host.token()}}},
      {"a token cut short", {{"Authorization", "Bearer " + host.token().substr(0, 42)}}},
      {"a wrong cookie", {{"Cookie", cookie + "=" + wrong}}},
      {"the token in another port's cookie",
       {{"Cookie", access_cookie_name(host.port() + 1) + "=" + host.token()}}},
      {"the token as a query parameter", {}},
      // Checks that would otherwise answer first: a foreign Host, a foreign Origin.
      {"no token from another host", {{"Host", "evil.example:" + port}}},
      {"no token from another origin", {{"Origin", "http://evil.example"}}},
  };
  httplib::Client client = host.anonymous_client();
  for (const auto& [caller, headers] : callers) {
    // Taken by value on purpose: the path may be extended below, and the shared table must stay as
    // it is for the next caller.
    for (Endpoint endpoint : ENDPOINTS) {
      if (caller == "the token as a query parameter") {
        // A path that already has a query gets "&": "/api/summarize?group_by=store" becomes
        // "/api/summarize?group_by=store&token=...", while "/api/receipts" becomes
        // "/api/receipts?token=...".
        endpoint.path += (endpoint.path.find('?') == std::string::npos ? "?" : "&") +
                         std::string("token=") + host.token();
      }
      SCOPED_TRACE(caller + ": " + endpoint.method + " " + endpoint.path);
      const auto answer = send(client, endpoint, headers);
      // Stops the test when no answer came, since the lines below dereference the result.
      ASSERT_TRUE(answer);
      EXPECT_EQ(answer->status, 401);
      // With exceptions switched off, a body that is not JSON gives a discarded value instead of
      // throwing at the parse.
      const Json body = Json::parse(answer->body, nullptr, false);
      EXPECT_EQ(body["error"]["code"], "unauthorized");
      EXPECT_EQ(body["error"]["message"], UNAUTHORIZED_MESSAGE);
      EXPECT_EQ(answer->get_header_value("WWW-Authenticate"), "Bearer realm=\"norimo\"");
    }
  }
  // Not one of them opened (and so created) the database.
  EXPECT_FALSE(fs::exists(database.path()));
}

TEST_F(AccessGuardTest, TheTokenOpensTheApiAsHeaderOrCookie) {
  RunningHost host(WebSettings{});
  httplib::Client client = host.anonymous_client();
  const std::string cookie = access_cookie_name(host.port()) + "=" + host.token();
  // The scheme name is matched without regard to case and extra spaces around the token are
  // tolerated. The last row shows that one valid credential is enough: a wrong header does not
  // spoil a right cookie.
  const std::vector<std::pair<std::string, httplib::Headers>> callers = {
      {"bearer", {{"Authorization", "Bearer " + host.token()}}},
      {"bearer in another case, spaced", {{"Authorization", "  bearer   " + host.token() + " "}}},
      {"cookie", {{"Cookie", cookie}}},
      {"cookie among others", {{"Cookie", "theme=dark; " + cookie + "; lang=ja"}}},
      {"wrong header, right cookie",
       {{"Authorization", "Bearer " + new_access_token()}, {"Cookie", cookie}}},
  };
  for (const auto& [caller, headers] : callers) {
    SCOPED_TRACE(caller);
    const auto answer = client.Get("/api/stores", headers);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200) << answer->body;
  }
  // With the token, the other checks answer as before.
  const auto foreign = client.Get("/api/stores", {{"Authorization", "Bearer " + host.token()},
                                                  {"Origin", "http://evil.example"}});
  // 403 and not 401: the token was accepted, and the check of the Origin then refused the request.
  EXPECT_EQ(foreign->status, 403);
}

TEST_F(AccessGuardTest, AHostWithoutATokenRefusesEveryCaller) {
  // A host that was given no token opens to nobody, not to an empty credential.
  WebSettings settings;
  settings.access_token = "";
  // Port 0 asks the system for a free port, so the client below has to take the real number from
  // host.port() once the host has started.
  WebHost host("127.0.0.1", 0, settings);
  // The host runs in a thread of its own while this one sends the requests. The loop below waits
  // until it reports that it has started, because a request sent earlier could find nobody
  // listening.
  std::thread serving([&host] { host.run(); });
  while (!host.started()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  httplib::Client client("127.0.0.1", host.port());
  // Three ways to present nothing: no header at all, a Bearer scheme with no token after it, and
  // the right cookie name with an empty value.
  for (const httplib::Headers& headers :
       std::vector<httplib::Headers>{{},
                                     {{"Authorization", "Bearer "}},
                                     {{"Cookie", access_cookie_name(host.port()) + "="}}}) {
    // EXPECT lets the loop go on after a mismatch. A fatal assertion would return before the join
    // below, and destroying a thread that is still joinable ends the whole process.
    EXPECT_EQ(client.Get("/api/stores", headers)->status, 401);
  }
  // The shutdown must be asked for before the join, which otherwise would wait for a thread that
  // keeps serving.
  host.request_shutdown();
  serving.join();
}

TEST_F(AccessGuardTest, TheUiIsServedWithoutTheToken) {
  norimo::testing::TempDir dist;
  write_text_file(dist / "index.html", "<html>the page</html>");
  WebSettings settings;
  settings.frontend_dist = dist.path();
  settings.ui_present = true;
  RunningHost host(settings);
  httplib::Client client = host.anonymous_client();
  // The directory holds index.html and nothing else, so "/summary" and "/receipts/rcpt_1" show
  // that paths without a file of their own are answered with the same page.
  for (const char* path : {"/", "/summary", "/receipts/rcpt_1"}) {
    SCOPED_TRACE(path);
    const auto page = client.Get(path);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->body, "<html>the page</html>");
  }
}

TEST_F(AccessGuardTest, OpeningTheAddressWithTheTokenSetsTheCookieAndDropsTheToken) {
  RunningHost host(WebSettings{});
  httplib::Client client = host.anonymous_client();
  const auto opened = client.Get(("/summary?platform=macos-unified&token=" + host.token()).c_str());
  ASSERT_TRUE(opened);
  // The redirect itself is inspected here, so the client must not follow it. The Location keeps
  // the platform parameter and loses the token.
  EXPECT_EQ(opened->status, 303);
  EXPECT_EQ(opened->get_header_value("Location"), "/summary?platform=macos-unified");
  const std::string cookie = opened->get_header_value("Set-Cookie");
  EXPECT_EQ(cookie, access_cookie_name(host.port()) + "=" + host.token() +
                        "; HttpOnly; SameSite=Strict; Path=/");
  // Cuts the attributes off at the first semicolon. A browser sends back just the name=value pair,
  // and that pair alone must open the API.
  const std::string pair = cookie.substr(0, cookie.find(';'));
  EXPECT_EQ(client.Get("/api/stores", {{"Cookie", pair}})->status, 200);

  // A wrong token leads to the same page without a cookie; the page then says what to open.
  const auto wrong = client.Get(("/?token=" + new_access_token()).c_str());
  EXPECT_EQ(wrong->status, 303);
  EXPECT_EQ(wrong->get_header_value("Location"), "/");
  EXPECT_FALSE(wrong->has_header("Set-Cookie"));

  // Only the page's own host sets the cookie.
  const auto foreign = client.Get(("/?token=" + host.token()).c_str(), {{"Host", "evil.example"}});
  // The token is right here, so the refusal comes from the foreign Host, and no cookie may be
  // handed out along with it.
  EXPECT_EQ(foreign->status, 403);
  EXPECT_FALSE(foreign->has_header("Set-Cookie"));
}

TEST(AddressWithoutToken, KeepsEverythingButTheTokenAndStaysOnThisHost) {
  // The parameter name must match whole, so "tokens" stays, and repeated tokens all go. Empty
  // pieces between ampersands vanish: "/?a=1&&token=b&" becomes "/?a=1". Escapes such as %20 are
  // copied as they are. Browsers read a target starting with "//" or "/\" as another host, so
  // those become "/", as does one without a leading slash.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/?token=abc", "/"},
      {"/?token=", "/"},
      {"/?token", "/"},
      {"/receipts/rcpt_1?token=abc", "/receipts/rcpt_1"},
      {"/?platform=macos-unified&token=abc", "/?platform=macos-unified"},
      {"/?token=abc&platform=macos-unified&x=%20y", "/?platform=macos-unified&x=%20y"},
      {"/?token=a&token=b&tokens=c", "/?tokens=c"},
      {"/?a=1&&token=b&", "/?a=1"},
      {"//evil.example/?token=abc", "/"},
      {"/\\evil.example/?token=abc", "/"},
      {"evil.example?token=abc", "/"},
  };
  for (const auto& [target, expected] : cases) {
    SCOPED_TRACE(target);
    EXPECT_EQ(address_without_token(target), expected);
  }
}

TEST(ApiPaths, AreApiAndWhatLiesUnderIt) {
  // The bare "/api" counts as well as what follows "/api/". Comparing the prefix without the slash
  // would wrongly take in "/apiary" from the list below.
  for (const char* path : {"/api", "/api/", "/api/receipts", "/api/export/db"}) {
    EXPECT_TRUE(is_api_path(path)) << path;
  }
  for (const char* path : {"/", "/apiary", "/assets/api/x.js", "/summary", "api/receipts"}) {
    EXPECT_FALSE(is_api_path(path)) << path;
  }
}

}  // namespace
}  // namespace norimo::http
