#include <gtest/gtest.h>

#include "desktop/window.h"

namespace norimo::desktop {
namespace {

TEST(ParseFileFilter, LabelStaysWholeAndPatternsAreSplit) {
  struct Case {
    const char* filter;
    std::vector<std::string> patterns;
  };
  const Case cases[] = {
      {"JSON files (*.json)", {"*.json"}},
      {"SQLite database (*.db)", {"*.db"}},
      {"All files (*.*)", {"*"}},
      {"Images (*.png;*.jpg)", {"*.png", "*.jpg"}},
      {"Anything", {"*"}},
      {"Empty ()", {"*"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    const ParsedFilter parsed = parse_file_filter(c.filter);
    EXPECT_EQ(parsed.name, c.filter);
    EXPECT_EQ(parsed.patterns, c.patterns);
  }
}

TEST(UrlOrigin, SchemeHostAndPortOnly) {
  EXPECT_EQ(url_origin("http://127.0.0.1:4242"), "http://127.0.0.1:4242");
  EXPECT_EQ(url_origin("http://127.0.0.1:4242/receipts/x?platform=macos-unified"),
            "http://127.0.0.1:4242");
  EXPECT_EQ(url_origin("http://127.0.0.1:4242?platform=macos-unified"), "http://127.0.0.1:4242");
  EXPECT_NE(url_origin("http://127.0.0.1:4243/"), url_origin("http://127.0.0.1:4242/"));
  EXPECT_EQ(url_origin("about:blank"), "");
}

TEST(BridgeUserScript, NamesTheChannelAndEveryMethod) {
  const std::string script = bridge_user_script({"save_export"}, "norimoDesktop");
  EXPECT_NE(script.find("window.webkit.messageHandlers[\"norimoDesktop\"]"), std::string::npos);
  EXPECT_NE(script.find("[\"save_export\"].forEach"), std::string::npos);
  EXPECT_NE(script.find("'norimoDesktop'"), std::string::npos);
}

}  // namespace
}  // namespace norimo::desktop
