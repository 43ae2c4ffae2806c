#include "norimo/flows/receipt_photos.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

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

namespace norimo {
namespace {

namespace fs = std::filesystem;
using testing::naizei_supermarket;
using testing::naizei_with_sum_warning;
using testing::numbered_receipt;
using testing::tiny_png;
using testing::write_bytes;

class ReceiptPhotosTest : public ::testing::Test {
 protected:
  ReceiptPhotosTest() { write_bytes(photo(), tiny_png()); }

  std::string stored(const Json& raw) {
    const Json result = register_one(raw, storage(), /*allow_warnings=*/true);
    EXPECT_TRUE(result.contains("id")) << result.dump();
    return result.value("id", "");
  }
  const Storage& storage() const { return book.storage(); }
  fs::path photo() const { return book.dir() / "camera-roll.png"; }
  fs::path folder() const { return photo_folder(book.path()); }
  Json source_of(const std::string& id) const { return storage().get(id)["source"]; }

  testing::StorageFixture book;
};

TEST_F(ReceiptPhotosTest, AttachingStoresTheCopyAndSetsTheSourceThroughTheUpdate) {
  const std::string id = stored(naizei_with_sum_warning());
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
  EXPECT_EQ(result["diff"]["source.image"], Json::array({nullptr, name})) << result["diff"].dump();
  EXPECT_EQ(testing::read_file_text(folder() / name), tiny_png());

  // The original may go away: the receipt keeps its copy. A second attach without a box keeps
  // the stored box.
  fs::remove(photo());
  const auto served = receipt_photo(id, storage());
  ASSERT_TRUE(std::holds_alternative<Photo>(served));
  EXPECT_EQ(std::get<Photo>(served).type, ImageType::Png);
  write_bytes(photo(), tiny_png());
  const Json again = attach_photo_file(id, photo(), nullptr, nullptr, storage());
  EXPECT_EQ(again["updated"], false);
  EXPECT_EQ(again["diff"], Json::object());
  EXPECT_EQ(source_of(id)["bbox"], Json::parse("[10, 20, 300, 400]"));
}

TEST_F(ReceiptPhotosTest, ProblemsAreAnsweredAsErrorFormsAndChangeNothing) {
  const std::string id = stored(naizei_supermarket());
  write_bytes(book.dir() / "notes.png", "plain text");
  write_bytes(book.dir() / "huge.png", tiny_png());
  fs::resize_file(book.dir() / "huge.png", kMaxPhotoBytes + 1);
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
      EXPECT_EQ(std::get<Photo>(answer).bytes, tiny_png());
    } else {
      ASSERT_TRUE(std::holds_alternative<Json>(answer)) << c.id;
      EXPECT_EQ(std::get<Json>(answer)["code"], c.code);
    }
  }

  Json listed = storage().list({}, -1);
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
  ASSERT_EQ(source_of(second)["image"], name);

  const Json detached = detach_photo(first, storage());
  EXPECT_EQ(detached["updated"], true) << detached.dump();
  EXPECT_TRUE(source_of(first)["image"].is_null());
  EXPECT_EQ(source_of(first)["bbox"], Json::parse("[1, 2, 3, 4]"));
  EXPECT_TRUE(fs::exists(folder() / name));

  // Detached from its last receipt, the copy stays: the receipts' earlier versions name it.
  EXPECT_EQ(detach_photo(second, storage())["updated"], true);
  EXPECT_TRUE(fs::exists(folder() / name));
  // It goes when those versions go: deleted and purged from the trash.
  for (const std::string& id : {first, second}) {
    EXPECT_EQ(delete_one(id, storage())["deleted"], true);
    EXPECT_TRUE(fs::exists(folder() / name));
  }
  EXPECT_EQ(empty_trash_answer(storage())["deleted"], 2);
  EXPECT_FALSE(fs::exists(folder() / name));

  EXPECT_EQ(detach_photo(outside, storage())["updated"], true);
  EXPECT_TRUE(fs::exists(photo()));  // a file of the user's is never removed

  EXPECT_EQ(detach_photo(outside, storage())["updated"], false);
  EXPECT_EQ(detach_photo("missing", storage())["error"]["code"], "not_found");
}

}  // namespace
}  // namespace norimo
