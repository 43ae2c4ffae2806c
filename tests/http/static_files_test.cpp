/*
 * Builds a small directory tree on disk and asks confined_file for paths into it, then checks
 * media_type_for on plain strings. Accepted requests must resolve to the real file under the root,
 * and refused ones must yield an empty optional. The tree mixes regular files, files beside the
 * root and symlinks that stay inside or lead out, so textual tricks and link tricks are both
 * covered.
 */
#include "http/static_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace norimo::http {
namespace {

namespace fs = std::filesystem;

class ConfinedFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root / "js");
    fs::create_directories(dir / "outside");
    std::ofstream(root / "app.js") << "app";
    std::ofstream(root / "js/chunk.js") << "chunk";
    std::ofstream(dir / "outside/secret.txt") << "secret";
    // This path starts with the same characters as the root, "assets", so a bare string-prefix
    // check would take it for a file inside.
    std::ofstream(dir / "assets-evil.txt") << "sibling";
    fs::create_symlink(dir / "outside/secret.txt", root / "escape.txt");
    fs::create_symlink(dir / "outside", root / "escape-dir");
    fs::create_symlink(root / "js/chunk.js", root / "inside-link.js");
  }

  testing::TempDir dir;
  fs::path root = dir / "assets";
};

TEST_F(ConfinedFileTest, ServesRegularFilesInsideTheRootOnly) {
  const std::vector<std::pair<std::string, std::string>> served = {
      {"app.js", "app.js"},
      {"/app.js", "app.js"},
      {"js/chunk.js", "js/chunk.js"},
      {"js//chunk.js", "js/chunk.js"},
      {"./js/./chunk.js", "js/chunk.js"},
      {"inside-link.js", "js/chunk.js"},
  };
  for (const auto& [request, file] : served) {
    SCOPED_TRACE(request);
    const auto found = confined_file(root, request);
    ASSERT_TRUE(found.has_value());
    // Both sides are fully resolved paths: inside-link.js must come back as js/chunk.js, not as
    // the link.
    EXPECT_EQ(*found, fs::canonical(root / file));
  }

  // "js/../app.js" stays inside the root and is refused all the same. The explicit length 11 keeps
  // the NUL and the ".png" after it.
  const std::vector<std::string> refused = {
      "",
      "js",
      "missing.js",
      "../outside/secret.txt",
      "js/../../outside/secret.txt",
      "js/../app.js",
      "..",
      "../assets-evil.txt",
      "..\\outside\\secret.txt",
      std::string("app.js\0.png", 11),
      "escape.txt",
      "escape-dir/secret.txt",
  };
  for (const auto& request : refused) {
    SCOPED_TRACE(request);
    EXPECT_FALSE(confined_file(root, request).has_value());
  }
}

TEST(MediaTypes, FollowTheExtensionInAnyCase) {
  EXPECT_EQ(media_type_for("index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(media_type_for("a/B.JS"), "application/javascript");
  EXPECT_EQ(media_type_for("style.css"), "text/css; charset=utf-8");
  EXPECT_EQ(media_type_for("font.woff2"), "font/woff2");
  EXPECT_EQ(media_type_for("data.bin"), "application/octet-stream");
  EXPECT_EQ(media_type_for("noextension"), "application/octet-stream");
}

}  // namespace
}  // namespace norimo::http
