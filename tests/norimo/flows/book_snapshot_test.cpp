// The private snapshot readers take of the book, and the book made again when it was deleted
// while a program runs: both the owner's alone from their first byte.
#include "norimo/flows/book_snapshot.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <string>

#include "support/storage_fixtures.h"

namespace norimo {
namespace {

using testing::make_receipt;
using testing::StorageFixture;

mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST(BookSnapshot, IsAPrivateCopyRemovedWithItsOwner) {
  const mode_t umask_before = ::umask(022);
  StorageFixture book;
  book.storage().insert(make_receipt("まるやま", "2024-05-01", "10:00", 300));
  std::filesystem::path copy;
  {
    const DatabaseSnapshot snapshot = snapshot_book(book.storage());
    copy = snapshot.path();
    EXPECT_EQ(copy.parent_path(), book.path().parent_path());
    EXPECT_EQ(mode_of(copy), 0600u);
    EXPECT_EQ(open_snapshot(snapshot).count(), 1);
    book.storage().insert(make_receipt("後から", "2024-05-02", "10:00", 400));
    EXPECT_EQ(open_snapshot(snapshot).count(), 1);  // one moment of the book
  }
  EXPECT_FALSE(std::filesystem::exists(copy));
  ::umask(umask_before);
}

TEST(BookSnapshot, ABookDeletedWhileInUseIsMadeAgainPrivate) {
  const mode_t umask_before = ::umask(022);
  StorageFixture book;
  book.storage().insert(make_receipt("まるやま", "2024-05-01", "10:00", 300));
  std::filesystem::remove(book.path());
  EXPECT_EQ(book.storage().count(), 0);
  EXPECT_EQ(mode_of(book.path()), 0600u);
  book.storage().insert(make_receipt("まるやま", "2024-05-01", "10:00", 300));
  EXPECT_EQ(book.storage().count(), 1);
  ::umask(umask_before);
}

// A program killed while it exported leaves its snapshot, a whole copy of the book; the next
// sweep removes it, while the snapshot a living reader holds, and every other file, stay.
TEST(BookSnapshot, ASweepRemovesOnlyTheCopiesOfProgramsThatAreGone) {
  StorageFixture book;
  book.storage().insert(make_receipt("まるやま", "2024-05-01", "10:00", 300));
  int channel[2];
  ASSERT_EQ(::pipe(channel), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const DatabaseSnapshot snapshot = snapshot_book(book.storage());
    const std::string name = snapshot.path().string();
    if (::write(channel[1], name.data(), name.size()) < 0) ::_exit(1);
    ::raise(SIGKILL);  // no destructor runs, as when the program is killed
  }
  ::close(channel[1]);
  std::string abandoned(4096, '\0');
  const ssize_t length = ::read(channel[0], abandoned.data(), abandoned.size());
  ::close(channel[0]);
  ASSERT_GT(length, 0);
  abandoned.resize(static_cast<std::size_t>(length));
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(std::filesystem::exists(abandoned));

  const std::filesystem::path unrelated = book.path().string() + ".snapshot-notes.txt";
  std::ofstream(unrelated) << "not a snapshot";
  const DatabaseSnapshot living = snapshot_book(book.storage());
  EXPECT_EQ(sweep_abandoned_snapshots(book.path()), 1);
  EXPECT_FALSE(std::filesystem::exists(abandoned));
  EXPECT_TRUE(std::filesystem::exists(living.path()));
  EXPECT_EQ(open_snapshot(living).count(), 1);
  EXPECT_TRUE(std::filesystem::exists(unrelated));
  EXPECT_EQ(book.storage().count(), 1);
  EXPECT_EQ(sweep_abandoned_snapshots(book.path()), 0);
}

}  // namespace
}  // namespace norimo
