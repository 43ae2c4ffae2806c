/*
 * Covers how photos are kept on disk and found again. Storing names a file by its content and puts
 * it in an images folder beside the database; loading accepts either such a bare name or an
 * absolute path and looks at the content again. Listing answers from metadata alone, so it can
 * differ from what loading serves. The tests run on real files in a temporary folder, including
 * sparse files, pipes and symbolic links.
 */
#include "norimo/photos/photo_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <variant>

#include "support/photo_fixtures.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace norimo {
namespace {

namespace fs = std::filesystem;
using testing::jpeg_opening;
using testing::TempDir;
using testing::tiny_png;
using testing::write_bytes;

// Parentheses matter here: with braces this would be a two-character string made from the codes 64
// and 'a'.
const std::string kHash(64, 'a');

// The mask drops the file type and keeps the setuid, setgid and sticky bits, so a stray special
// bit fails the comparison too. If stat fails, the zeroed struct gives 0.
mode_t permission_bits(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Counts the direct entries, hidden ones included, so a leftover temporary file would show up in
// the number.
std::size_t entries_in(const fs::path& folder) {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// Goes through photo_from_bytes so that the type is sniffed as for a real photo; std::get throws
// if the bytes are refused.
Photo png_photo() {
  return std::get<Photo>(photo_from_bytes(tiny_png()));
}

TEST(PhotoStore, StoredNamesAreExactlyHashDotExtension) {
  const struct {
    std::string name;
    bool stored;
  } cases[] = {
      {kHash + ".jpg", true},
      {kHash + ".heic", true},
      {std::string(64, '0') + ".webp", true},
      {std::string(64, 'A') + ".jpg", false},  // upper-case hex is not what storing writes
      {std::string(63, 'a') + ".jpg", false},
      {std::string(65, 'a') + ".jpg", false},
      {kHash + ".jpeg", false},
      {kHash + ".gif", false},
      {kHash + ".", false},
      {kHash, false},
      {"../" + kHash + ".jpg", false},
      {"/" + kHash + ".jpg", false},
      {std::string(63, 'a') + "g.png", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_stored_photo_name(c.name), c.stored) << c.name;

  const std::string name = stored_photo_name(png_photo());
  EXPECT_TRUE(is_stored_photo_name(name)) << name;
  EXPECT_EQ(name.substr(64), ".png");
  EXPECT_EQ(stored_photo_name(png_photo()), name);
  // One more byte gives another name although the type is the same, so the name depends on the
  // content. Its first 64 characters are the hash, which is why substr(64) yields the extension.
  EXPECT_NE(stored_photo_name(Photo{ImageType::Png, tiny_png() + "x"}), name);
}

TEST(PhotoStore, StoresOwnerOnlyAtomicallyAndOnce) {
  TempDir dir;
  const fs::path folder = photo_folder(dir / "norimo.db");
  EXPECT_EQ(folder, dir / "images");

  const std::string name = store_photo(folder, png_photo());
  // store_photo made the folder itself, as the temporary directory starts without one, so the mode
  // checked here is the one it sets.
  EXPECT_EQ(permission_bits(folder), 0700u);
  EXPECT_EQ(permission_bits(folder / name), 0600u);
  EXPECT_EQ(testing::read_file_text(folder / name), tiny_png());
  // No temporary file is left beside it, and the same photo again is the same single file.
  EXPECT_EQ(store_photo(folder, png_photo()), name);
  EXPECT_EQ(entries_in(folder), 1u);

  // A damaged stored copy (another size) is replaced by the whole photo.
  write_bytes(folder / name, "partial");
  EXPECT_EQ(store_photo(folder, png_photo()), name);
  EXPECT_EQ(testing::read_file_text(folder / name), tiny_png());

  const std::string other = store_photo(folder, std::get<Photo>(photo_from_bytes(jpeg_opening())));
  EXPECT_NE(other, name);
  EXPECT_EQ(other.substr(64), ".jpg");
  EXPECT_EQ(entries_in(folder), 2u);
}

// In the first case a plain file occupies the folder's path. In the second the parent is absent,
// which shows that just the last level is created and not a whole chain of folders.
TEST(PhotoStore, StoringWhereTheFolderCannotBeMadeThrows) {
  TempDir dir;
  write_bytes(dir / "images", "a file where the folder would be");
  EXPECT_THROW(store_photo(dir / "images", png_photo()), fs::filesystem_error);
  EXPECT_THROW(store_photo(dir / "missing" / "images", png_photo()), fs::filesystem_error);
}

// The limit is inclusive: kMaxPhotoBytes passes and one byte more is TooLarge. Extensions do not
// count, as passwd.png is refused for its content. Relative paths and paths containing .. are
// Unreadable even where they lead to a good image.
TEST(PhotoStore, ReadsOnlyRealImagesWithinTheLimit) {
  TempDir dir;
  write_bytes(dir / "receipt.png", tiny_png());
  write_bytes(dir / "passwd.png", "root:x:0:0:root:/root:/bin/bash\n");
  write_bytes(dir / "empty.jpg", "");
  // Sparse files: the size counts, not the disk blocks.
  write_bytes(dir / "at-limit.png", tiny_png());
  fs::resize_file(dir / "at-limit.png", kMaxPhotoBytes);
  write_bytes(dir / "over-limit.png", tiny_png());
  fs::resize_file(dir / "over-limit.png", kMaxPhotoBytes + 1);
  fs::create_directory(dir / "folder.png");
  // Opening a pipe for reading waits for a writer, so an implementation that did so would hang
  // this test instead of failing it.
  ASSERT_EQ(::mkfifo((dir / "pipe.png").c_str(), 0600), 0);

  const struct {
    fs::path path;
    std::variant<ImageType, PhotoProblem> expected;
  } cases[] = {
      {dir / "receipt.png", ImageType::Png},
      {dir / "at-limit.png", ImageType::Png},
      {dir / "over-limit.png", PhotoProblem::TooLarge},
      {dir / "passwd.png", PhotoProblem::NotAnImage},
      {dir / "empty.jpg", PhotoProblem::NotAnImage},
      {"/etc/passwd", PhotoProblem::NotAnImage},
      {dir / "folder.png", PhotoProblem::Unreadable},
      {dir / "pipe.png", PhotoProblem::Unreadable},  // never opened, so nothing blocks
      {dir / "missing.png", PhotoProblem::Unreadable},
      {"receipt.png", PhotoProblem::Unreadable},  // relative
      {dir / ".." / dir.path().filename() / "receipt.png", PhotoProblem::Unreadable},
      {"/dev/zero", PhotoProblem::Unreadable},
  };
  for (const auto& c : cases) {
    const auto read = read_photo_file(c.path);
    if (const auto* type = std::get_if<ImageType>(&c.expected)) {
      ASSERT_TRUE(std::holds_alternative<Photo>(read)) << c.path;
      EXPECT_EQ(std::get<Photo>(read).type, *type) << c.path;
    } else {
      ASSERT_TRUE(std::holds_alternative<PhotoProblem>(read)) << c.path;
      EXPECT_EQ(std::get<PhotoProblem>(read), std::get<PhotoProblem>(c.expected)) << c.path;
    }
  }
  EXPECT_EQ(std::get<Photo>(read_photo_file(dir / "receipt.png")).bytes, tiny_png());
  // These bytes do not open like an image either, so the answer TooLarge shows that the size is
  // judged before the content.
  EXPECT_EQ(std::get<PhotoProblem>(photo_from_bytes(std::string(kMaxPhotoBytes + 1, '\xFF'))),
            PhotoProblem::TooLarge);
}

// The two accepted forms are a stored name, looked up in the folder, and an absolute path without
// .. in it. Serving reads the content, while listing looks at the name, size and kind of file. The
// two can therefore disagree: notes.jpg is listed but not served, receipt.txt is served but not
// listed. A link is listed by its target, so passwd.jpg is not.
TEST(PhotoStore, SourceImageNamesAPhotoOnlyByTheTwoRules) {
  TempDir dir;
  const fs::path folder = dir / "images";
  const std::string stored = store_photo(folder, png_photo());
  write_bytes(dir / "receipt.jpg", jpeg_opening());
  write_bytes(dir / "receipt.txt", jpeg_opening());  // an image under a name lists cannot tell
  write_bytes(dir / "notes.jpg", "not a photo at all");
  write_bytes(dir / "huge.jpg", jpeg_opening());
  fs::resize_file(dir / "huge.jpg", kMaxPhotoBytes + 1);
  fs::create_directory(dir / "album.jpg");
  ASSERT_EQ(::mkfifo((dir / "pipe.jpg").c_str(), 0600), 0);
  fs::create_symlink(dir / "receipt.jpg", dir / "link-to-image.jpg");
  fs::create_symlink(dir / "notes.jpg", dir / "link-to-text.jpg");
  fs::create_symlink("/etc/passwd", dir / "passwd.jpg");
  // A link in the photo folder under a stored name is not followed.
  const std::string planted = std::string(64, 'b') + ".jpg";
  // The target is a good image that is served under its own path, so a refusal here can only come
  // from the link.
  fs::create_symlink(dir / "receipt.jpg", folder / planted);

  const struct {
    std::string image;
    bool served;
    bool listed;  // hasPhoto, decided from metadata alone
  } cases[] = {
      {stored, true, true},
      {(dir / "receipt.jpg").string(), true, true},
      {(dir / "link-to-image.jpg").string(), true, true},
      {(dir / "receipt.txt").string(), true, false},
      {(dir / "notes.jpg").string(), false, true},
      {(dir / "link-to-text.jpg").string(), false, true},
      {(dir / "passwd.jpg").string(), false, false},
      {"/etc/passwd", false, false},
      {(dir / "huge.jpg").string(), false, false},
      {(dir / "album.jpg").string(), false, false},
      {(dir / "pipe.jpg").string(), false, false},
      {(dir / "missing.jpg").string(), false, false},
      {planted, false, false},
      {std::string(64, 'c') + ".png", false, false},  // a stored name nobody stored
      {"receipt.jpg", false, false},
      {"images/" + stored, false, false},
      {"../" + stored, false, false},
      {(folder / ".." / "receipt.jpg").string(), false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    const auto photo = load_photo_for(folder, c.image);
    EXPECT_EQ(photo.has_value(), c.served) << c.image;
    EXPECT_EQ(has_photo_file(folder, c.image), c.listed) << c.image;
  }
  EXPECT_EQ(load_photo_for(folder, stored)->bytes, tiny_png());
}

// Content is examined at each load and not just when a photo is stored. A file overwritten later
// under the same name is refused, whether it lies in the photo folder or outside it.
TEST(PhotoStore, AFileThatStopsBeingAnImageIsNoLongerServed) {
  TempDir dir;
  const fs::path folder = dir / "images";
  const std::string stored = store_photo(folder, png_photo());
  const fs::path outside = dir / "receipt.png";
  write_bytes(outside, tiny_png());
  ASSERT_TRUE(load_photo_for(folder, stored));
  ASSERT_TRUE(load_photo_for(folder, outside.string()));

  write_bytes(folder / stored, "overwritten with text");
  write_bytes(outside, "overwritten with text");
  EXPECT_FALSE(load_photo_for(folder, stored));
  EXPECT_FALSE(load_photo_for(folder, outside.string()));
}

// The result tells whether a file was really deleted, so a second removal of the same name gives
// false.
TEST(PhotoStore, RemovesOnlyStoredPhotos) {
  TempDir dir;
  const fs::path folder = dir / "images";
  const std::string stored = store_photo(folder, png_photo());
  write_bytes(dir / "receipt.png", tiny_png());
  EXPECT_FALSE(remove_stored_photo(folder, (dir / "receipt.png").string()));
  // Joined to the folder, this name would reach the receipt.png that exists one level up, so the
  // check that it is still there proves the refusal.
  EXPECT_FALSE(remove_stored_photo(folder, "../receipt.png"));
  EXPECT_TRUE(fs::exists(dir / "receipt.png"));
  EXPECT_TRUE(remove_stored_photo(folder, stored));
  EXPECT_FALSE(fs::exists(folder / stored));
  EXPECT_FALSE(remove_stored_photo(folder, stored));
}

}  // namespace
}  // namespace norimo
