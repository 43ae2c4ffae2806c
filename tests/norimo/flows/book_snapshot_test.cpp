// The private snapshot readers take of the book, and the book made again when it was deleted
// while a program runs: both the owner's alone from their first byte.
#include "norimo/flows/book_snapshot.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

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

}  // namespace
}  // namespace norimo
