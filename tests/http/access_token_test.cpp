/*
 * Checks how access tokens are made, recognised, compared and kept on disk. A token is 43
 * characters of the base64url alphabet, and its file holds that text and a line feed. The file
 * tests go through load_or_create_access_token, which reuses a good file, replaces one with
 * unusable content and still gives a token when nothing can be written. They depend on
 * process-wide state, the umask and NORIMO_DB_PATH, so each test that changes one puts it back or
 * clears it before it ends.
 */
#include "http/access_token.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/test_files.h"

namespace norimo::http {
namespace {

namespace fs = std::filesystem;
using norimo::testing::read_file_text;
using norimo::testing::TempDir;

// Keeps the permission bits together with setuid, setgid and sticky, and drops the file type. A
// path that cannot be examined gives 0, which fails the comparisons with 0600 and 0700.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

TEST(AccessToken, IsFreshBase64urlOf32Bytes) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    const std::string token = new_access_token();
    EXPECT_TRUE(is_access_token(token)) << token;
    seen.insert(token);
  }
  // A set drops repeats, so 20 entries mean that no two of the 20 tokens were equal.
  EXPECT_EQ(seen.size(), 20u);
}

TEST(AccessToken, ShapeOfAToken) {
  const std::string valid = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123-_9";
  // 32 bytes are 256 bits, and at 6 bits a character that takes 43 characters without padding. The
  // altered samples below swap one character to keep this length, so that they fail on the
  // alphabet alone.
  ASSERT_EQ(valid.size(), 43u);
  const std::vector<std::pair<std::string, bool>> cases = {
      {valid, true},
      {valid.substr(1), false},
      {valid + "A", false},
      {valid.substr(1) + "=", false},
      {valid.substr(1) + "+", false},
      {valid.substr(1) + "/", false},
      {valid.substr(1) + " ", false},
      {"", false},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(is_access_token(text), expected);
  }
}

TEST(AccessToken, MatchesOnlyTheWholeTokenAndNeverAnEmptyOne) {
  const std::string token = new_access_token();
  EXPECT_TRUE(token_matches(token, token));
  EXPECT_FALSE(token_matches(token, token.substr(0, 42)));
  EXPECT_FALSE(token_matches(token, token + "x"));
  EXPECT_FALSE(token_matches(token, new_access_token()));
  EXPECT_FALSE(token_matches(token, ""));
  // Two empty strings are equal, yet must not match, or a host without a token would let in an
  // empty credential.
  EXPECT_FALSE(token_matches("", ""));
}

TEST(AccessTokenFile, IsMadeOnceKeptPrivateAndReused) {
  // A loose and a strict umask must give the same modes, so the permissions cannot be left to
  // whatever the process inherited.
  for (const mode_t mask : {mode_t{022}, mode_t{077}}) {
    SCOPED_TRACE(mask);
    const mode_t old_mask = ::umask(mask);
    TempDir dir;
    const fs::path file = access_token_path(dir / "new/place/norimo.db");
    EXPECT_EQ(file, dir / "new/place/web-token");

    const std::string token = load_or_create_access_token(file);
    EXPECT_TRUE(is_access_token(token));
    EXPECT_EQ(read_file_text(file), token + "\n");
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_EQ(mode_of(dir / "new"), 0700u);
    EXPECT_EQ(mode_of(dir / "new/place"), 0700u);
    // The second call must read the stored token back. A new one on each start would shut out
    // callers that hold the old one.
    EXPECT_EQ(load_or_create_access_token(file), token);
    // Nothing but the token is left in the directory.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "new/place"), fs::directory_iterator()),
              1);
    ::umask(old_mask);
  }
}

TEST(AccessTokenFile, IsRemadeWhenItHoldsNoToken) {
  TempDir dir;
  const fs::path file = dir / "web-token";
  const std::string kept = new_access_token();
  // A line ending after the token is tolerated, even CRLF. Two tokens run together are 86
  // characters and count as none.
  const std::vector<std::pair<std::string, bool>> contents = {
      {kept, true},
      {kept + "\r\n", true},
      {"", false},
      {"not a token\n", false},
      {kept.substr(0, 40), false},
      {kept + kept, false},
  };
  for (const auto& [content, reused] : contents) {
    SCOPED_TRACE(content);
    std::ofstream(file, std::ios::trunc | std::ios::binary) << content;
    const std::string token = load_or_create_access_token(file);
    EXPECT_TRUE(is_access_token(token));
    EXPECT_EQ(token == kept, reused);
    // Whatever the file held before, the first call must have left a usable one, so the second
    // gives the same token.
    EXPECT_EQ(load_or_create_access_token(file), token);
  }
  // A token file that others could read is narrowed rather than remade.
  ::chmod(file.c_str(), 0644);
  const std::string before = read_file_text(file);
  load_or_create_access_token(file);
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(read_file_text(file), before);
}

TEST(AccessTokenFile, AFileThatCannotBeStoredGivesATokenForThisRun) {
  TempDir dir;
  std::ofstream(dir / "plain") << "a file where a directory should be";
  const std::string token = load_or_create_access_token(dir / "plain/web-token");
  EXPECT_TRUE(is_access_token(token));
  // The parent is a plain file, so nothing can be stored beneath it, and each call makes a token
  // of its own.
  EXPECT_NE(load_or_create_access_token(dir / "plain/web-token"), token);
}

TEST(AccessTokenFile, TheHostsTokenLivesBesideItsDatabase) {
  TempDir dir;
  const fs::path db = dir / "book/norimo.db";
  ::setenv("NORIMO_DB_PATH", db.c_str(), 1);
  const std::string token = host_access_token();
  ::unsetenv("NORIMO_DB_PATH");
  // The token file is placed in the directory of NORIMO_DB_PATH, and asking for the token must not
  // create the database itself.
  EXPECT_EQ(read_file_text(dir / "book/web-token"), token + "\n");
  EXPECT_FALSE(fs::exists(db));
}

}  // namespace
}  // namespace norimo::http
