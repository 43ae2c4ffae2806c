// The turn chosen for a receipt's photo: kept for that photo through edits and the trash, read
// as 0 for another photo, gone with a purge; a file of an older step gets the table.
#include "norimo/storage/photo_rotations.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "norimo/storage/receipt_history.h"
#include "support/storage_fixtures.h"

namespace norimo {
namespace {

using testing::make_receipt;
using testing::StorageFixture;

const char* const kPhotoA = "1111111111111111111111111111111111111111111111111111111111111111.jpg";
const char* const kPhotoB = "2222222222222222222222222222222222222222222222222222222222222222.png";

Receipt with_photo(std::optional<std::string> image) {
  Receipt receipt = make_receipt("みどり商店", "2024-05-01", "12:30", 480);
  if (image) receipt.source = Source{std::move(image), std::nullopt, std::nullopt};
  return receipt;
}

TEST(PhotoRotations, ATurnBelongsToThePhotoItWasChosenFor) {
  StorageFixture fixture;
  const Storage& storage = fixture.storage();
  const std::string id = storage.insert(with_photo(kPhotoA));
  EXPECT_EQ(read_photo_rotation(storage, id), 0);

  const struct {
    std::int64_t given;
    int stored;
  } turns[] = {{1, 1}, {3, 3}, {-1, 3}, {5, 1}, {4, 0}, {2, 2}};
  for (const auto& turn : turns) {
    SCOPED_TRACE(turn.given);
    EXPECT_EQ(write_photo_rotation(storage, id, turn.given), turn.stored);
    EXPECT_EQ(read_photo_rotation(storage, id), turn.stored);
  }

  // An edit that keeps the photo keeps the turn.
  Receipt edited = with_photo(kPhotoA);
  edited.note = "メモ";
  storage.update(id, edited);
  EXPECT_EQ(read_photo_rotation(storage, id), 2);
  // Another photo is upright until turned; the first one's turn comes back with it.
  storage.update(id, with_photo(kPhotoB));
  EXPECT_EQ(read_photo_rotation(storage, id), 0);
  storage.update(id, with_photo(kPhotoA));
  EXPECT_EQ(read_photo_rotation(storage, id), 2);
  // Without a photo there is nothing to turn.
  storage.update(id, with_photo(std::nullopt));
  EXPECT_EQ(read_photo_rotation(storage, id), std::nullopt);
  EXPECT_EQ(write_photo_rotation(storage, id, 1), std::nullopt);
  EXPECT_EQ(read_photo_rotation(storage, "rcpt_20240501_ffffffff"), std::nullopt);
  EXPECT_EQ(write_photo_rotation(storage, "rcpt_20240501_ffffffff", 1), std::nullopt);
  EXPECT_EQ(fixture.scalar("SELECT COUNT(*) FROM photo_rotations WHERE receipt_id LIKE '%ffff'"),
            0);
}

TEST(PhotoRotations, TheTurnSurvivesTheTrashAndGoesWithAPurge) {
  StorageFixture fixture;
  const Storage& storage = fixture.storage();
  const std::string id = storage.insert(with_photo(kPhotoA));
  ASSERT_EQ(write_photo_rotation(storage, id, 1), 1);

  ASSERT_TRUE(storage.remove(id));
  EXPECT_EQ(read_photo_rotation(storage, id), std::nullopt);
  ASSERT_TRUE(std::holds_alternative<Json>(restore_from_trash(storage, id)));
  EXPECT_EQ(read_photo_rotation(storage, id), 1);

  ASSERT_TRUE(storage.remove(id));
  ASSERT_TRUE(purge_from_trash(storage, id).has_value());
  EXPECT_EQ(fixture.scalar("SELECT COUNT(*) FROM photo_rotations"), 0);
}

TEST(PhotoRotations, AFileWithoutTheTableReadsUprightAndGetsItOnTheFirstTurn) {
  StorageFixture fixture;
  const Storage& storage = fixture.storage();
  const std::string id = storage.insert(with_photo(kPhotoA));
  // A file that claims the current step but was written without the table.
  fixture.raw().exec("DROP TABLE photo_rotations");
  EXPECT_EQ(read_photo_rotation(storage, id), 0);
  EXPECT_EQ(write_photo_rotation(storage, id, 3), 3);
  EXPECT_EQ(read_photo_rotation(storage, id), 3);
}

}  // namespace
}  // namespace norimo
