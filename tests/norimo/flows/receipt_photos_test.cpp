/*
 * Exercises attaching, detaching, serving and rendering receipt photos against a real book on
 * disk. The tests register a receipt through stored(), attach a picture by path or as checked
 * bytes, then read the outcome from the answer, from the receipt's source member and from the
 * files in the photo folder. Lookups answer with a variant, so a test asserts which alternative is
 * held before it reads it. Two of the tables register the same fixture receipt in each round and
 * so depend on the round deleting it at its end.
 */
#include "norimo/flows/receipt_photos.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "norimo/flows/deletion.h"
#include "norimo/flows/history.h"
#include "norimo/flows/register.h"
#include "norimo/flows/update.h"
#include "support/photo_fixtures.h"
#include "support/receipt_fixtures.h"
#include "support/storage_fixtures.h"
#include "support/test_files.h"
#include "support/test_photos.h"

namespace norimo {
namespace {

namespace fs = std::filesystem;
using testing::decode_photo;
using testing::naizei_supermarket;
using testing::naizei_with_sum_warning;
using testing::numbered_receipt;
using testing::png_bomb;
using testing::Quarter;
using testing::quartered_photo;
using testing::write_bytes;

// A real photo big enough for the boxes the tests give (they must lie inside it).
const std::string& camera_roll_png() {
  // Built once and shared by the tests, which also compare stored and served bytes with it. At 400
  // x 500 it holds the largest box used with it: [10, 20, 300, 400] ends at 310 and 420.
  static const std::string bytes = quartered_photo(ImageType::Png, 400, 500);
  return bytes;
}

// GoogleTest builds a new fixture for each test, so each one starts with its own book and its own
// camera-roll.png, and may remove or overwrite that file.
class ReceiptPhotosTest : public ::testing::Test {
 protected:
  // book is declared last but is still constructed before this body runs, so its directory can be
  // used here.
  ReceiptPhotosTest() { write_bytes(photo(), camera_roll_png()); }

  // Warnings are allowed so that the receipt with a sum warning is stored too. Content that is
  // already registered answers with existingId instead of id, which fails the check here; the
  // caller then goes on with an empty id.
  std::string stored(const Json& raw) {
    const Json result = register_one(raw, storage(), /*allow_warnings=*/true);
    EXPECT_TRUE(result.contains("id")) << result.dump();
    return result.value("id", "");
  }
  const Storage& storage() const { return book.storage(); }
  fs::path photo() const { return book.dir() / "camera-roll.png"; }
  // Does not exist until a first copy is stored, which is how the error test shows that refused
  // photos wrote nothing.
  fs::path folder() const { return photo_folder(book.path()); }
  // Gives null for a receipt without a source; the refusal checks rely on that.
  Json source_of(const std::string& id) const { return storage().get(id)["source"]; }

  testing::StorageFixture book;
};

TEST_F(ReceiptPhotosTest, AttachingStoresTheCopyAndSetsTheSourceThroughTheUpdate) {
  const std::string id = stored(naizei_with_sum_warning());
  // A box is x, y, width, height in pixels.
  const Json result =
      attach_photo_file(id, photo(), Json::parse("[10, 20, 300, 400]"), "det-1", storage());
  // Warnings the receipt already had do not keep its photo out; they are answered.
  EXPECT_EQ(result["updated"], true) << result.dump();
  EXPECT_EQ(result["warnings"].size(), 1u);
  const Json source = source_of(id);
  const std::string name = source["image"];
  EXPECT_TRUE(is_stored_photo_name(name)) << name;
  EXPECT_EQ(source["bbox"], Json::parse("[10, 20, 300, 400]"));
  EXPECT_EQ(source["detectionId"], "det-1");
  // A diff entry is the old value followed by the new one; the old one is null because the receipt
  // had no image.
  EXPECT_EQ(result["diff"]["source.image"], Json::array({nullptr, name})) << result["diff"].dump();
  EXPECT_EQ(testing::read_file_text(folder() / name), camera_roll_png());

  // The original may go away: the receipt keeps its copy. A second attach without a box keeps
  // the stored box.
  fs::remove(photo());
  // The original is gone by now, so a photo can only come from the stored copy.
  const auto served = receipt_photo(id, storage());
  ASSERT_TRUE(std::holds_alternative<Photo>(served));
  EXPECT_EQ(std::get<Photo>(served).type, ImageType::Png);
  write_bytes(photo(), camera_roll_png());
  // The same bytes get the same stored name, and a null box means "leave it", not "clear it".
  // Nothing in the source changes, hence no update and an empty diff.
  const Json again = attach_photo_file(id, photo(), nullptr, nullptr, storage());
  EXPECT_EQ(again["updated"], false);
  EXPECT_EQ(again["diff"], Json::object());
  EXPECT_EQ(source_of(id)["bbox"], Json::parse("[10, 20, 300, 400]"));
}

TEST_F(ReceiptPhotosTest, ProblemsAreAnsweredAsErrorFormsAndChangeNothing) {
  const std::string id = stored(naizei_supermarket());
  write_bytes(book.dir() / "notes.png", "plain text");
  write_bytes(book.dir() / "huge.png", camera_roll_png());
  // Growing the file leaves its PNG start intact, so the refusal comes from the size, one byte
  // over the limit, and not from the type.
  fs::resize_file(book.dir() / "huge.png", kMaxPhotoBytes + 1);
  // The last two rows are a directory and a relative path. The relative one is refused although a
  // file of that name lies in the book's directory: paths are not resolved against the book.
  const struct {
    std::string receipt_id;
    fs::path path;
    const char* code;
  } cases[] = {
      {"no-such-receipt", "/etc/passwd", "not_found"},  // the receipt is looked at first
      {id, book.dir() / "notes.png", "not_an_image"},
      {id, "/etc/passwd", "not_an_image"},
      {id, book.dir() / "huge.png", "too_large"},
      {id, book.dir() / "missing.png", "unreadable"},
      {id, book.dir().path(), "unreadable"},
      {id, "camera-roll.png", "unreadable"},
  };
  for (const auto& c : cases) {
    const Json result = attach_photo_file(c.receipt_id, c.path, nullptr, nullptr, storage());
    EXPECT_EQ(result["id"], c.receipt_id);
    EXPECT_EQ(result["updated"], false);
    EXPECT_EQ(result["error"]["code"], c.code) << result.dump();
    EXPECT_FALSE(result["error"]["message"].get<std::string>().empty());
  }
  // Checked after all the cases: none of them set a source or even created the photo folder, so a
  // refusal has to come before the first write.
  EXPECT_TRUE(source_of(id).is_null());
  EXPECT_FALSE(fs::exists(folder()));
}

TEST_F(ReceiptPhotosTest, TheServedPhotoOrWhyThereIsNone) {
  const std::string attached = stored(numbered_receipt(1));
  attach_photo_file(attached, photo(), nullptr, nullptr, storage());
  const std::string by_path = stored(numbered_receipt(2));
  const std::string by_passwd = stored(numbered_receipt(3));
  const std::string relative = stored(numbered_receipt(4));
  const std::string without = stored(numbered_receipt(5));
  // These updates bypass the attach flow, so source.image holds the path itself instead of the
  // name of a stored copy. An absolute path to an image is served; one to another kind of file, or
  // a relative one, counts as no photo.
  update_one(by_path, Json{{"source", {{"image", photo().string()}}}}, storage(), true);
  update_one(by_passwd, Json{{"source", {{"image", "/etc/passwd"}}}}, storage(), true);
  update_one(relative, Json{{"source", {{"image", "camera-roll.png"}}}}, storage(), true);

  const struct {
    std::string id;
    const char* code;  // nullptr: the photo is served
  } cases[] = {
      {attached, nullptr},    {by_path, nullptr},    {by_passwd, "no_photo"},
      {relative, "no_photo"}, {without, "no_photo"}, {"missing", "not_found"},
  };
  for (const auto& c : cases) {
    const auto answer = receipt_photo(c.id, storage());
    if (c.code == nullptr) {
      ASSERT_TRUE(std::holds_alternative<Photo>(answer)) << c.id;
      EXPECT_EQ(std::get<Photo>(answer).bytes, camera_roll_png());
    } else {
      ASSERT_TRUE(std::holds_alternative<Json>(answer)) << c.id;
      // A lookup answers the error object itself, while attaching and detaching nest it under
      // "error".
      EXPECT_EQ(std::get<Json>(answer)["code"], c.code);
    }
  }

  Json listed = storage().list({}, -1);
  // Adds hasPhoto to the listed receipts in place. It must agree with the table above: a source
  // that names something unservable does not count as a photo.
  mark_photos(listed, storage());
  for (const Json& receipt : listed) {
    const bool expected = receipt["id"] == attached || receipt["id"] == by_path;
    EXPECT_EQ(receipt["hasPhoto"], expected) << receipt["id"];
  }
}

TEST_F(ReceiptPhotosTest, DetachingKeepsTheStoredCopyWhileAnythingNamesIt) {
  const std::string first = stored(numbered_receipt(1));
  const std::string second = stored(numbered_receipt(2));
  const std::string outside = stored(numbered_receipt(3));
  attach_photo_file(first, photo(), Json::parse("[1, 2, 3, 4]"), nullptr, storage());
  attach_photo_file(second, photo(), nullptr, nullptr, storage());
  update_one(outside, Json{{"source", {{"image", photo().string()}}}}, storage(), true);
  const std::string name = source_of(first)["image"];
  // Equal bytes share one stored file, and the rest of the test is about that one file having two
  // users.
  ASSERT_EQ(source_of(second)["image"], name);

  const Json detached = detach_photo(first, storage());
  EXPECT_EQ(detached["updated"], true) << detached.dump();
  EXPECT_TRUE(source_of(first)["image"].is_null());
  // Detaching clears the image but leaves the box in the source.
  EXPECT_EQ(source_of(first)["bbox"], Json::parse("[1, 2, 3, 4]"));
  EXPECT_TRUE(fs::exists(folder() / name));

  // Detached from its last receipt, the copy stays: the receipts' earlier versions name it.
  EXPECT_EQ(detach_photo(second, storage())["updated"], true);
  EXPECT_TRUE(fs::exists(folder() / name));
  // It goes when those versions go: deleted and purged from the trash.
  for (const std::string& id : {first, second}) {
    // Deleting only moves a receipt to the trash, where its versions still name the copy, so the
    // file has to outlast both deletions.
    EXPECT_EQ(delete_one(id, storage())["deleted"], true);
    EXPECT_TRUE(fs::exists(folder() / name));
  }
  // Counts the two purged receipts. With them goes the last mention of the copy, and the file is
  // removed in the same call.
  EXPECT_EQ(empty_trash_answer(storage())["deleted"], 2);
  EXPECT_FALSE(fs::exists(folder() / name));

  EXPECT_EQ(detach_photo(outside, storage())["updated"], true);
  EXPECT_TRUE(fs::exists(photo()));  // a file of the user's is never removed

  // Detaching when there is no image is no error, just no change; only an unknown receipt answers
  // one.
  EXPECT_EQ(detach_photo(outside, storage())["updated"], false);
  EXPECT_EQ(detach_photo("missing", storage())["error"]["code"], "not_found");
}

// lstat looks at the entry itself and does not follow a link. The mask drops the file type bits: a
// regular file's 0100600 becomes 0600.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// With the error_code overload a missing .cache folder yields an empty list instead of an
// exception. Sorted because directory order is unspecified.
std::vector<fs::path> cached_files(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder / ".cache", error)) {
    files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST_F(ReceiptPhotosTest, ABoxMustLieInsideTheUprightPhoto) {
  // Stored 60 wide and 40 high, shown upright 40 wide and 60 high.
  write_bytes(book.dir() / "turned.jpg", quartered_photo(ImageType::Jpeg, 40, 60, 6));
  // Half the file is still recognised as HEIC but has no readable pixels, so its upright size
  // cannot be learned and no box can be checked against it.
  const std::string heic = quartered_photo(ImageType::Heic, 64, 48);
  write_bytes(book.dir() / "broken.heic", heic.substr(0, heic.size() / 2));
  // The edges are exact: [39, 59, 1, 1] ends at 40 and 60 and fits, while [0, 1, 40, 60] ends at
  // 61, one past the bottom. The stored size fails because its width of 60 exceeds the upright 40.
  const struct {
    const char* name;
    const char* file;
    Json bbox;
    bool attached;
  } cases[] = {
      {"the whole upright photo", "turned.jpg", Json::parse("[0, 0, 40, 60]"), true},
      {"inside", "turned.jpg", Json::parse("[39, 59, 1, 1]"), true},
      {"the stored size", "turned.jpg", Json::parse("[0, 0, 60, 40]"), false},
      {"past the bottom", "turned.jpg", Json::parse("[0, 1, 40, 60]"), false},
      {"no width", "turned.jpg", Json::parse("[0, 0, 0, 10]"), false},
      {"negative", "turned.jpg", Json::parse("[-1, 0, 10, 10]"), false},
      {"not integers", "turned.jpg", Json::parse("[0, 0, 1.5, 10]"), false},
      {"undecodable photo with a box", "broken.heic", Json::parse("[0, 0, 1, 1]"), false},
      {"undecodable photo without a box", "broken.heic", nullptr, true},
  };
  // A receipt of its own for each case: the same content registered again would come back from
  // the trash with the photo of the case before.
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = stored(numbered_receipt(++number));
    const Json result = attach_photo_file(id, book.dir() / c.file, c.bbox, nullptr, storage());
    EXPECT_EQ(result["updated"], c.attached) << result.dump();
    if (c.attached) {
      EXPECT_EQ(source_of(id)["bbox"], c.bbox);
    } else {
      // A bad box refuses the whole attach; the photo is not stored on the receipt without it.
      EXPECT_EQ(result["error"]["code"], "validation_error") << result.dump();
      EXPECT_TRUE(source_of(id).is_null());
    }
    delete_one(id, storage());
  }
}

TEST_F(ReceiptPhotosTest, TheViewIsUprightScaledAndCachedBesideTheOriginals) {
  // Originals pass through untouched only if a browser can show them and they need no turning.
  // Otherwise, or when shrunk, PNG stays PNG and the other types become JPEG.
  const struct {
    const char* name;
    ImageType type;
    int orientation;
    bool original_at_full_size;  // a browser shows it as it is
    ImageType rendered_as;
  } cases[] = {
      {"upright jpeg", ImageType::Jpeg, 1, true, ImageType::Jpeg},
      {"turned jpeg", ImageType::Jpeg, 6, false, ImageType::Jpeg},
      {"mirrored jpeg", ImageType::Jpeg, 2, false, ImageType::Jpeg},
      {"png", ImageType::Png, 1, true, ImageType::Png},
      {"webp", ImageType::Webp, 1, true, ImageType::Jpeg},
      {"heic", ImageType::Heic, 1, false, ImageType::Jpeg},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string original = quartered_photo(c.type, 64, 48, c.orientation);
    const std::string id = stored(numbered_receipt(1));
    const auto checked = photo_from_bytes(original);
    ASSERT_TRUE(std::holds_alternative<Photo>(checked));
    ASSERT_EQ(attach_photo(id, std::get<Photo>(checked), nullptr, nullptr, storage())["updated"],
              true);

    // 0 sets no limit. 16 shrinks by four, from 64 x 48 to 16 x 12. 64 equals the longer side and
    // 96 exceeds it, so neither changes the size: photos are not enlarged.
    for (const int max_side : {0, 16, 64, 96}) {
      SCOPED_TRACE(max_side);
      const auto answer = receipt_photo_view(id, max_side, storage());
      ASSERT_TRUE(std::holds_alternative<PhotoView>(answer)) << std::get<Json>(answer).dump();
      const PhotoView& view = std::get<PhotoView>(answer);
      const bool as_is = c.original_at_full_size && max_side != 16;
      EXPECT_EQ(view.bytes == original, as_is);
      EXPECT_EQ(view.type, as_is ? c.type : c.rendered_as);
      const auto shown = decode_photo(view.bytes);
      ASSERT_TRUE(shown);
      EXPECT_EQ(shown->width, max_side == 16 ? 16 : 64);
      EXPECT_EQ(shown->height, max_side == 16 ? 12 : 48);
      // The turn is applied to the pixels, so the result must not carry an orientation that would
      // make a viewer turn it again.
      EXPECT_EQ(shown->orientation, 1);
      EXPECT_TRUE(shown->upright_quarters());
      // Asked again, the same answer (from the cache when it was rendered).
      const auto again = receipt_photo_view(id, max_side, storage());
      ASSERT_TRUE(std::holds_alternative<PhotoView>(again));
      EXPECT_EQ(std::get<PhotoView>(again).bytes, view.bytes);
    }
    // Renderings go with their original.
    const std::string name = source_of(id)["image"];
    // Detaching and deleting leave the file, since the trashed receipt's earlier versions name it,
    // so it is removed directly. The name had to be read first because detaching clears it.
    // Detaching also matters for the next round: registering the same content brings this receipt
    // back from the trash.
    detach_photo(id, storage());
    delete_one(id, storage());
    remove_stored_photo(folder(), name);
    EXPECT_TRUE(cached_files(folder()).empty()) << "renderings outlived their original";
  }
}

TEST_F(ReceiptPhotosTest, RenderingsArePrivateAndMadeAgainWhenMissing) {
  const std::string id = stored(numbered_receipt(1));
  write_bytes(book.dir() / "phone.heic", quartered_photo(ImageType::Heic, 64, 48));
  ASSERT_EQ(
      attach_photo_file(id, book.dir() / "phone.heic", nullptr, nullptr, storage())["updated"],
      true);
  const auto first = receipt_photo_view(id, 32, storage());
  ASSERT_TRUE(std::holds_alternative<PhotoView>(first));
  const auto files = cached_files(folder());
  ASSERT_EQ(files.size(), 1u);
  const std::string name = source_of(id)["image"];
  // The cache name is the first 64 characters of the stored name plus the requested side, so each
  // size has its own file.
  EXPECT_EQ(files[0].filename(), name.substr(0, 64) + "-32.jpg");
  EXPECT_EQ(mode_of(folder() / ".cache"), 0700u);
  EXPECT_EQ(mode_of(files[0]), 0600u);

  // What the cache holds is what is served: a file put there stands for the rendering ...
  write_bytes(files[0], "cached bytes");
  // The text is no image, so getting it back shows that the cache was read and nothing was
  // rendered.
  const auto cached = receipt_photo_view(id, 32, storage());
  ASSERT_TRUE(std::holds_alternative<PhotoView>(cached));
  EXPECT_EQ(std::get<PhotoView>(cached).bytes, "cached bytes");
  // ... and a missing one is made again.
  fs::remove(files[0]);
  const auto remade = receipt_photo_view(id, 32, storage());
  ASSERT_TRUE(std::holds_alternative<PhotoView>(remade));
  EXPECT_EQ(std::get<PhotoView>(remade).bytes, std::get<PhotoView>(first).bytes);
  EXPECT_TRUE(fs::exists(files[0]));
}

TEST_F(ReceiptPhotosTest, PhotosThatCannotBeDecodedAnswerWhy) {
  const std::string heic = quartered_photo(ImageType::Heic, 64, 48);
  // Both byte strings pass photo_from_bytes and can be attached; the failure appears only when a
  // view needs the pixels. The second one claims 30000 x 30000, or 900 million pixels.
  const struct {
    const char* name;
    std::string bytes;
    const char* code;
  } cases[] = {
      {"truncated heic", heic.substr(0, heic.size() / 2), "undecodable"},
      {"decompression bomb", png_bomb(30000, 30000), "too_many_pixels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = stored(numbered_receipt(1));
    const auto checked = photo_from_bytes(c.bytes);
    ASSERT_TRUE(std::holds_alternative<Photo>(checked));
    attach_photo(id, std::get<Photo>(checked), nullptr, nullptr, storage());
    for (const int max_side : {0, 96}) {
      const auto view = receipt_photo_view(id, max_side, storage());
      ASSERT_TRUE(std::holds_alternative<Json>(view));
      EXPECT_EQ(std::get<Json>(view)["code"], c.code);
    }
    // Cropping is requested without a box, yet the answer is the decoding problem, not a photo
    // marked bbox_unusable.
    const auto for_assistant = receipt_photo_for_assistant(id, true, 1568, storage());
    ASSERT_TRUE(std::holds_alternative<Json>(for_assistant));
    EXPECT_EQ(std::get<Json>(for_assistant)["code"], c.code);
    // Frees the content for the next round, which registers the same receipt again.
    delete_one(id, storage());
  }
  const auto missing = receipt_photo_view("missing", 0, storage());
  ASSERT_TRUE(std::holds_alternative<Json>(missing));
  EXPECT_EQ(std::get<Json>(missing)["code"], "not_found");
  const std::string without = stored(numbered_receipt(2));
  const auto none = receipt_photo_for_assistant(without, false, 1568, storage());
  ASSERT_TRUE(std::holds_alternative<Json>(none));
  EXPECT_EQ(std::get<Json>(none)["code"], "no_photo");
}

TEST_F(ReceiptPhotosTest, TheAssistantGetsTheUprightPhotoCroppedToItsBox) {
  // Upright 80 x 120, stored turned.
  write_bytes(book.dir() / "turned.jpg", quartered_photo(ImageType::Jpeg, 80, 120, 8));
  const std::string boxed = stored(numbered_receipt(1));
  const std::string unboxed = stored(numbered_receipt(2));
  // The box covers x from 0 to 40 and y from 60 to 120 of the upright photo.
  attach_photo_file(boxed, book.dir() / "turned.jpg", Json::parse("[0, 60, 40, 60]"), nullptr,
                    storage());
  attach_photo_file(unboxed, book.dir() / "turned.jpg", nullptr, nullptr, storage());
  // The limit applies to the longer side after cropping: 80 x 120 at 64 gives 80 * 64 / 120 =
  // 42.67, rounded to 43, and the 40 x 60 crop at 30 gives 20 x 30. A missing box is reported as
  // unusable only when a crop was asked for; the whole photo is then sent.
  const struct {
    const char* name;
    std::string id;
    bool crop;
    int max_side;
    int width, height;
    bool cropped, unusable;
  } cases[] = {
      {"whole", boxed, false, 1568, 80, 120, false, false},
      {"whole scaled", boxed, false, 64, 43, 64, false, false},
      {"cropped", boxed, true, 1568, 40, 60, true, false},
      {"cropped and scaled", boxed, true, 30, 20, 30, true, false},
      {"no box to crop to", unboxed, true, 1568, 80, 120, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto answer = receipt_photo_for_assistant(c.id, c.crop, c.max_side, storage());
    ASSERT_TRUE(std::holds_alternative<AssistantPhoto>(answer)) << std::get<Json>(answer).dump();
    const AssistantPhoto& photo = std::get<AssistantPhoto>(answer);
    EXPECT_EQ(photo.original_type, ImageType::Jpeg);
    // original describes the whole upright photo, whatever was cropped or scaled afterwards.
    EXPECT_EQ(photo.original.width, 80);
    EXPECT_EQ(photo.original.height, 120);
    EXPECT_EQ(photo.cropped_to.has_value(), c.cropped);
    EXPECT_EQ(photo.bbox_unusable, c.unusable);
    const auto shown = decode_photo(photo.rendering.bytes);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->width, c.width);
    EXPECT_EQ(shown->height, c.height);
    // The reported size must match the decoded bytes, not just the request.
    EXPECT_EQ(photo.rendering.width, c.width);
    EXPECT_EQ(photo.rendering.height, c.height);
    if (c.cropped) {
      // The box is the bottom left quarter of the upright photo.
      EXPECT_EQ(shown->quarter_at(0.5, 0.5), Quarter::Blue);
    } else {
      EXPECT_TRUE(shown->upright_quarters());
    }
  }
}

}  // namespace
}  // namespace norimo
