/*
 * Checks the permission bits of what norimo creates or finds: folders 0700, files 0600. New files
 * are tried under several umasks, existing ones with modes set by chmod. The last two tests start
 * Storage without a path and tell the default place, which is tightened, from one named by
 * NORIMO_DB_PATH, which is only reported. Umask, environment and log settings belong to the whole
 * process, so scoped objects change them.
 */
#include "norimo/platform/private_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "norimo/platform/logging.h"
#include "norimo/flows/restore.h"
#include "norimo/storage/storage.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace norimo {
namespace {

namespace fs = std::filesystem;

// Follows symlinks and drops the file type bits. A path that cannot be examined gives 0, which
// matches none of the modes expected here, so a missing file fails the test.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

// The destructor puts the mask back even when an ASSERT leaves the test early. Copying is off
// because a copy would restore the mask a second time.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t old_;
};

// Sets (or with nullptr unsets) an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // Copied at once, since changing the variable can invalidate the pointer. An empty `old_`
    // later means the variable was not set at all.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// The log records written at INFO and above while the object lives.
class LogLines {
 public:
  LogLines() {
    reset_logging_for_testing();
    ::setenv("NORIMO_LOG_LEVEL", "INFO", 1);
    // The level is read here and the first configuration stays, so both the reset and the setenv
    // have to come before.
    configure_logging();
    set_log_sink_for_testing(&lines_);
  }
  ~LogLines() {
    // The logger must drop the stream before the member is destroyed.
    set_log_sink_for_testing(nullptr);
    reset_logging_for_testing();
  }
  LogLines(const LogLines&) = delete;
  LogLines& operator=(const LogLines&) = delete;

  // The lines holding `level` (e.g. " WARNING ").
  std::vector<std::string> at(const std::string& level) const {
    std::vector<std::string> found;
    // Reads a copy of all records so far, so the counts of repeated calls add up over the object's
    // life.
    std::istringstream in(lines_.str());
    for (std::string line; std::getline(in, line);) {
      if (line.find(level) != std::string::npos) found.push_back(line);
    }
    return found;
  }

 private:
  std::ostringstream lines_;
};

// Everything norimo creates for the book is the owner's alone, whatever umask the user has.
TEST(PrivateFiles, WhatNorimoCreatesIsPrivateUnderEveryUmask) {
  // A file created with 0666 would end as 0644 under 022 and as 0666 under 0; only 077 gives 0600
  // by itself.
  for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0}}) {
    SCOPED_TRACE(mask);
    ScopedUmask umask(mask);
    testing::TempDir dir;

    // Neither folder exists yet, so opening the storage has to create both levels, and each is
    // checked.
    const fs::path db = dir / "book/nested/norimo.db";
    { Storage storage(db); }
    EXPECT_EQ(mode_of(dir / "book"), 0700u);
    EXPECT_EQ(mode_of(dir / "book/nested"), 0700u);
    EXPECT_EQ(mode_of(db), 0600u);

    const fs::path restored = dir / "restored/norimo.db";
    // The block above has already closed the storage, so the bytes are not read from a database in
    // use.
    const Json result = restore_db(testing::read_file_text(db), restored, "upload.db");
    ASSERT_EQ(result["success"], true) << result.dump();
    EXPECT_EQ(mode_of(dir / "restored"), 0700u);
    EXPECT_EQ(mode_of(restored), 0600u);

    const fs::path written = dir / "export.json";
    const int fd = open_private_file(written, O_TRUNC);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(mode_of(written), 0600u);
  }
}

TEST(PrivateFiles, AnExistingFileIsMadePrivateBeforeAnythingIsWritten) {
  testing::TempDir dir;
  const fs::path path = dir / "old-export.json";
  {
    // The umask cuts the mode given to open, so the chmod below fixes it at 0644 and the test
    // starts from a readable file everywhere.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "old", 3), 3);
    ::close(fd);
    ::chmod(path.c_str(), 0644);
  }
  const int fd = open_private_file(path, O_TRUNC);
  ASSERT_GE(fd, 0);
  // Checked before anything is written: open_private_file itself must both narrow the mode and
  // empty the file.
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(fs::file_size(path), 0u);
  ::close(fd);
}

TEST(PrivateFiles, CreatingTheDatabaseFileLeavesAnExistingOneAlone) {
  testing::TempDir dir;
  const fs::path path = dir / "norimo.db";
  EXPECT_TRUE(create_private_file(path));
  EXPECT_EQ(mode_of(path), 0600u);
  ::chmod(path.c_str(), 0640);
  // False means the file was already there. Its mode of 0640 differs from the 0600 of a new file,
  // so a change by the second call would show.
  EXPECT_FALSE(create_private_file(path));
  EXPECT_EQ(mode_of(path), 0640u);
}

TEST(PrivateFiles, DirectoryCreationRefusesAFileInThePath) {
  testing::TempDir dir;
  ASSERT_TRUE(create_private_file(dir / "plain"));
  try {
    create_private_directories(dir / "plain/sub");
    ADD_FAILURE() << "a file cannot hold a directory";
  } catch (const std::system_error& failure) {
    EXPECT_EQ(failure.code(), std::errc::not_a_directory);
  }
  EXPECT_NO_THROW(create_private_directories(dir.path()));
  // An empty path is what parent_path() gives for a bare file name; it means there is nothing to
  // create.
  EXPECT_NO_THROW(create_private_directories(""));
}

// A book left readable by an older version in the default place is narrowed once, with one
// warning that says what changed.
TEST(PrivateFiles, TheDefaultPlaceIsTightenedOnceAtStart) {
  testing::TempDir home;
  // Moves the default place into the temporary folder, so the user's own book is not touched.
  const ScopedEnv home_env("HOME", home.path().c_str());
  const ScopedEnv db_env("NORIMO_DB_PATH", nullptr);
  const fs::path directory = home / ".norimo";
  const fs::path db = directory / "norimo.db";
  { Storage storage(db); }
  ::chmod(directory.c_str(), 0755);
  ::chmod(db.c_str(), 0644);

  // Starts after the first Storage, so that only the records of the starts below are counted.
  LogLines log;
  { Storage storage; }
  EXPECT_EQ(mode_of(directory), 0700u);
  EXPECT_EQ(mode_of(db), 0600u);
  const auto warnings = log.at(" WARNING ");
  // One record covers both changes, each with its old and new mode.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find(directory.string() + " 0755 -> 0700"), std::string::npos);
  EXPECT_NE(warnings[0].find(db.string() + " 0644 -> 0600"), std::string::npos);

  { Storage again; }
  // The records add up, so a count that stays at one means the second start found nothing to
  // tighten.
  EXPECT_EQ(log.at(" WARNING ").size(), 1u);
}

// A place the user chose keeps its modes; norimo only says that others can read it.
TEST(PrivateFiles, AChosenPlaceKeepsItsModes) {
  testing::TempDir dir;
  const fs::path db = dir / "shared/norimo.db";
  { Storage storage(db); }
  ::chmod((dir / "shared").c_str(), 0755);
  ::chmod(db.c_str(), 0644);
  // The variable is what makes this a chosen place; the loose modes are the same as in the test
  // before.
  const ScopedEnv db_env("NORIMO_DB_PATH", db.c_str());

  LogLines log;
  { Storage storage; }
  EXPECT_EQ(mode_of(dir / "shared"), 0755u);
  EXPECT_EQ(mode_of(db), 0644u);
  EXPECT_TRUE(log.at(" WARNING ").empty());
  const auto infos = log.at(" INFO ");
  ASSERT_FALSE(infos.empty());
  EXPECT_NE(infos[0].find("readable by other accounts"), std::string::npos);
}

}  // namespace
}  // namespace norimo
