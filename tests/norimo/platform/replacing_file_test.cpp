/*
 * Checks that a file is replaced whole or not at all. The new bytes go to a temporary file beside
 * the target, and only a commit gives them the target's name; replace_file does it all in one
 * call. The failure tests provoke errors with missing folders, file modes and a limit on file
 * size, then check that the old content is intact and the folder lists the same names as before.
 */
#include "norimo/platform/replacing_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "support/temp_dir.h"
#include "support/test_files.h"
#include "support/unprivileged.h"

namespace norimo {
namespace {

namespace fs = std::filesystem;
using testing::read_file_text;

// Uses lstat, so a symlink is not followed and answers for itself. A path that cannot be examined
// gives 0.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

// Sorted because directory_iterator promises no order and the lists are compared whole. Names with
// a leading dot are listed too, so a hidden temporary file would show.
std::vector<std::string> names_in(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

void put(const fs::path& path, const std::string& bytes, mode_t mode) {
  // The stream is a temporary object, closed at the end of this statement, so the bytes are in the
  // file before its mode changes. The chmod then sets the exact mode whatever the umask.
  std::ofstream(path, std::ios::binary) << bytes;
  ::chmod(path.c_str(), mode);
}

class ScopedUmask {
 public:
  // One call sets the new mask and returns the old one, which is kept for the destructor.
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t old_;
};

// Lets no file of this process grow past `bytes` while it lives: a write beyond fails with
// EFBIG, as on a full disk, at a point the test chooses.
class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    // Past the limit the kernel sends SIGXFSZ, which by default ends the process. Only when it is
    // ignored does the write return with EFBIG.
    old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    // Lowers only the soft limit. The hard limit keeps its value, so an ordinary user can raise
    // the soft one again in the destructor.
    const rlimit limit{bytes, old_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // The limit is lifted before the signal handler returns, so there is no moment when a long write
  // could end the process.
  ~ScopedFileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, old_handler_);
  }
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

 private:
  rlimit old_{};
  sighandler_t old_handler_{};
};

TEST(ReplacingFile, TheNewFileIsOwnerOnlyWhateverWasThereAndWhateverTheUmask) {
  struct Case {
    const char* name;
    std::optional<mode_t> existing;  // an older file of that name, with this mode
    mode_t umask;
  };
  // The umask 0277 turns a requested 0600 into 0400, so asking for 0600 at creation is not enough.
  // The 0400 case shows that the old file is not opened for writing, which an ordinary user would
  // be denied.
  const Case cases[] = {
      {"new file", std::nullopt, 022},
      {"new file, a umask that takes the owner's bits", std::nullopt, 0277},
      {"over a file others could read", 0644, 022},
      {"over a private file", 0600, 077},
      {"over a read-only file", 0400, 022},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const fs::path target = dir / "book.json";
    if (c.existing) put(target, "old content", *c.existing);
    {
      // Covers the replacement alone; the folder and the old file are made under the usual umask.
      ScopedUmask mask(c.umask);
      replace_file(target, "new content");
    }
    EXPECT_EQ(read_file_text(target), "new content");
    EXPECT_EQ(mode_of(target), 0600u);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"book.json"});
  }
}

TEST(ReplacingFile, FailuresKeepTheOldFileAndLeaveNoTemporaryFile) {
  struct Case {
    const char* name;
    std::string target;  // relative to the test's folder
    std::function<void(const fs::path& dir)> arrange;
    std::errc expected;
  };
  const Case cases[] = {
      {"the folder is missing", "missing/book.json", [](const fs::path&) {},
       std::errc::no_such_file_or_directory},
      {"the target is a folder with files in it", "book.json",
       [](const fs::path& dir) { fs::create_directories(dir / "book.json" / "inside"); },
       std::errc::is_a_directory},
      {"the target's folder is a file", "plain/book.json",
       [](const fs::path& dir) { put(dir / "plain", "old content", 0600); },
       std::errc::not_a_directory},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    c.arrange(dir.path());
    // Listed after `arrange`, so the obstacle itself belongs to the expected names.
    const std::vector<std::string> before = names_in(dir.path());
    const fs::path target = dir.path() / c.target;
    try {
      replace_file(target, "new content");
      ADD_FAILURE() << "no failure";
    } catch (const std::system_error& failure) {
      EXPECT_EQ(failure.code(), c.expected) << failure.what();
      // The message has to start with the path the caller gave, not with that of the temporary
      // file.
      EXPECT_EQ(std::string(failure.what()).rfind(target.string() + ": ", 0), 0u) << failure.what();
    }
    EXPECT_EQ(names_in(dir.path()), before);
    // True only in the case where a file stands in the folder's place; that file must not be
    // touched either.
    if (fs::is_regular_file(dir / "plain")) {
      EXPECT_EQ(read_file_text(dir / "plain"), "old content");
    }
  }
}

TEST(ReplacingFile, AnUnwritableFolderIsRefusedAndItsFileKept) {
  testing::TempDir dir;
  const fs::path locked = dir / "locked";
  fs::create_directory(locked);
  // The file has to be there before the folder is closed. Below, 0755 on the outer folder lets
  // another user get as far as `locked`, and 0555 there stops them from creating anything in it.
  put(locked / "book.json", "old content", 0644);
  ::chmod(dir.path().c_str(), 0755);
  ::chmod(locked.c_str(), 0555);
  // Root ignores mode bits: the attempt runs as an unprivileged user.
  const auto answer = testing::run_unprivileged([&]() -> std::string {
    try {
      replace_file(locked / "book.json", "new content");
      return "written";
    } catch (const std::system_error& failure) {
      return failure.what();
    }
  });
  // No answer means the attempt could not run as another user. As root it would succeed despite
  // the modes and prove nothing.
  if (!answer) GTEST_SKIP() << "cannot drop privileges here";
  EXPECT_EQ(*answer, (locked / "book.json").string() + ": Permission denied");
  EXPECT_EQ(read_file_text(locked / "book.json"), "old content");
  EXPECT_EQ(names_in(locked), std::vector<std::string>{"book.json"});
}

// Fault injection: the disk fills up at every interesting point of the write. The old file
// must come out whole each time, and nothing else may be left in its folder.
TEST(ReplacingFile, AWriteThatFailsPartWayLeavesTheOldFileWhole) {
  const std::string old_content(3000, 'o');
  const std::string new_content(64 * 1024, 'n');
  // Fails at the first byte, after one byte, after 4096 bytes and one byte short of the full
  // 65536. The old file may exceed the limit, as it is written before the limit applies and only
  // read afterwards.
  for (const rlim_t limit : {rlim_t{0}, rlim_t{1}, rlim_t{4096}, rlim_t{new_content.size() - 1}}) {
    SCOPED_TRACE("the disk is full after " + std::to_string(limit) + " bytes");
    testing::TempDir dir;
    const fs::path target = dir / "book.json";
    put(target, old_content, 0600);
    // Carries the error out of the block, so the checks run once the limit, which binds every file
    // of the process, is lifted.
    std::optional<std::error_code> failure;
    {
      ScopedFileSizeLimit full(limit);
      try {
        replace_file(target, new_content);
      } catch (const std::system_error& error) {
        failure = error.code();
      }
    }
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(*failure, std::errc::file_too_large);
    EXPECT_EQ(read_file_text(target), old_content);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"book.json"});
  }
}

TEST(ReplacingFile, AFileNotCommittedNeverTakesTheName) {
  testing::TempDir dir;
  const fs::path target = dir / "book.json";
  put(target, "old content", 0600);
  // Declared outside the block because the path is needed after the object is gone.
  fs::path temporary;
  {
    ReplacingFile file(target);
    temporary = file.temporary_path();
    file.write("half of the new");
    // A rename works only within one file system, so the temporary file has to be in the target's
    // own folder.
    EXPECT_EQ(temporary.parent_path(), dir.path());
    // Private already while it is being written, not only after a commit.
    EXPECT_EQ(mode_of(temporary), 0600u);
    EXPECT_EQ(read_file_text(target), "old content");
  }
  // Without a commit, the destructor removes the temporary file.
  EXPECT_FALSE(fs::exists(temporary));
  EXPECT_EQ(read_file_text(target), "old content");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"book.json"});
}

TEST(ReplacingFile, CommitIfAbsentPlacesTheFileOnlyWhereNothingIs) {
  struct Case {
    const char* name;
    bool something_there;
  };
  for (const auto& c : {Case{"nothing there", false}, Case{"another file there", true}}) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const fs::path target = dir / "web-token";
    if (c.something_there) put(target, "theirs", 0600);
    ReplacingFile file(target);
    file.write("mine");
    // False means that the name was taken: the other file keeps its content and these bytes are
    // given up.
    EXPECT_EQ(file.commit_if_absent(), !c.something_there);
    EXPECT_EQ(read_file_text(target), c.something_there ? "theirs" : "mine");
    // `file` is still alive here, so the temporary name must be gone after the call itself,
    // whether it succeeded or not.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"web-token"});
  }
}

}  // namespace
}  // namespace norimo
