/*
 * Checks the content tag of a stored receipt and the conditional writes built on it. The fixture
 * registers receipts in a temporary database and computes tags from what storage returns at that
 * moment. The tests then take a tag, change the receipt, and try to write or delete with the old
 * tag. The condition is tested at two levels: update_one and delete_one answer a refusal as JSON,
 * while Storage throws ReceiptChanged.
 */
#include "norimo/model/receipt_tag.h"

#include <gtest/gtest.h>

#include <string>

#include "norimo/flows/deletion.h"
#include "norimo/flows/register.h"
#include "norimo/storage/storage.h"
#include "norimo/flows/update.h"
#include "support/receipt_fixtures.h"
#include "support/temp_dir.h"

namespace norimo {
namespace {

using testing::gaizei_drugstore;
using testing::naizei_supermarket;

class ReceiptTagTest : public ::testing::Test {
 protected:
  // Registers a receipt and returns its id. A failed registration is reported but does not stop
  // the test, and an answer without an id gives an empty string.
  std::string stored(const Json& raw) {
    const Json result = register_one(raw, storage, false);
    EXPECT_EQ(result["status"], "ok") << result.dump();
    return result.value("id", "");
  }
  // Reads the receipt anew on each call, so a tag needed for a later comparison must be kept
  // before the write.
  std::string tag_of(const std::string& id) { return receipt_tag(storage.get(id)); }
  // The false means that the listed tags count; {true, {}} in a later test admits any receipt.
  static TagCondition only(const std::string& tag) { return TagCondition{false, {tag}}; }

  // Declared before storage, so the directory exists when the database is opened and outlives it
  // on destruction.
  testing::TempDir dir;
  Storage storage{dir / "norimo.db"};
};

TEST_F(ReceiptTagTest, FollowsTheStoredContentIncludingTheSharedStoreRow) {
  const std::string id = stored(gaizei_drugstore());
  const std::string other = stored(naizei_supermarket());
  const std::string tag = tag_of(id);
  EXPECT_EQ(tag.size(), 64u);
  EXPECT_EQ(tag_of(id), tag);
  EXPECT_NE(tag_of(other), tag);

  // A store master edit changes what the receipt shows, so its tag as well.
  const Json stores = storage.list_stores();
  for (const auto& store : stores) {
    if (store["name"] == "ドラッグひかり 駅前店") {
      // Edits just the store row, never the receipt. If no store had this name, the tag would stay
      // the same and the last check would fail.
      storage.update_store(store["id"].get<std::int64_t>(), Json{{"phone", "042-999-0000"}});
    }
  }
  EXPECT_NE(tag_of(id), tag);
}

// Two windows opened the same receipt; the first removed an item, and the second, still showing
// the old item list, changes "the second item": that must not land on the item now second.
TEST_F(ReceiptTagTest, AnUpdateFromAnOutOfDateCopyIsRefusedAndChangesNothing) {
  const std::string id = stored(gaizei_drugstore());
  const std::string seen = tag_of(id);

  // Both windows use the tag taken before the first write, which is what makes the second one out
  // of date.
  const TagCondition first_window = only(seen);
  const Json removed =
      update_one(id, Json::parse(R"({"items": {"remove": [0]}})"), storage, true, &first_window);
  ASSERT_EQ(removed["updated"], true) << removed.dump();
  EXPECT_EQ(removed["etag"], tag_of(id));
  const Json after_first = storage.get(id);

  const TagCondition second_window = only(seen);
  // After item 0 is removed, the old second item stands at index 0 and the old third at index 1.
  // Applying this patch would give the price 328 to the wrong item.
  const Json refused = update_one(
      id, Json::parse(R"({"items": {"update": [{"index": 1, "fields": {"price": 328}}]}})"),
      storage, true, &second_window);
  EXPECT_EQ(refused["updated"], false);
  EXPECT_EQ(refused["error"]["code"], "precondition_failed");
  EXPECT_NE(refused["error"]["message"].get<std::string>().find("変更"), std::string::npos);
  // The refusal carries the current tag and receipt, so the caller can show the new state without
  // another read.
  EXPECT_EQ(refused["etag"], tag_of(id));
  EXPECT_EQ(refused["receipt"], after_first);
  EXPECT_EQ(storage.get(id), after_first);
  EXPECT_EQ(storage.get(id)["items"][1]["price"], 120);
}

TEST_F(ReceiptTagTest, UpdateConditionsAdmitTheCurrentTagAnyOfAListOrAnyReceipt) {
  const std::string id = stored(naizei_supermarket());
  using Condition = TagCondition (*)(const std::string& current_tag);
  const struct {
    const char* name;
    Condition condition;
  } admitted[] = {
      {"current tag",
       [](const std::string& tag) {
         return TagCondition{false, {tag}};
       }},
      {"one of a list",
       [](const std::string& tag) {
         return TagCondition{false, {"0123", tag}};
       }},
      {"any receipt",
       [](const std::string&) {
         return TagCondition{true, {}};
       }},
  };
  // The counter gives each round a different note, because a patch that changes nothing answers
  // updated = false. After three rounds the note is "メモ3", which the unchanged patch below relies
  // on.
  int n = 0;
  for (const auto& [name, make_condition] : admitted) {
    SCOPED_TRACE(name);
    // Made anew in each round, since the update before it has changed the tag.
    const TagCondition condition = make_condition(tag_of(id));
    const Json done =
        update_one(id, Json{{"note", "メモ" + std::to_string(++n)}}, storage, false, &condition);
    EXPECT_EQ(done["updated"], true) << done.dump();
    EXPECT_EQ(done["etag"], tag_of(id));
  }
  // A patch that changes nothing answers the tag it was checked against.
  const TagCondition current = only(tag_of(id));
  const Json unchanged = update_one(id, Json{{"note", "メモ3"}}, storage, false, &current);
  EXPECT_EQ(unchanged["updated"], false);
  EXPECT_EQ(unchanged["etag"], tag_of(id));

  // Conditions do not hide a missing receipt, and without one nothing new is answered.
  const Json missing =
      update_one("rcpt_20240101_deadbeef", Json{{"note", "x"}}, storage, false, &current);
  EXPECT_EQ(missing["error"]["code"], "not_found");
  EXPECT_FALSE(update_one(id, Json{{"note", "y"}}, storage, false).contains("etag"));
}

// The check is repeated inside the writing transaction, so that a change by the other program
// between the read and the write is not overwritten.
TEST_F(ReceiptTagTest, TheStorageWritesAndDeletesOnlyWhileTheTagStillHolds) {
  const std::string id = stored(naizei_supermarket());
  const std::string old_tag = tag_of(id);
  // This write makes old_tag out of date.
  ASSERT_EQ(update_one(id, Json{{"note", "別の窓"}}, storage, false)["updated"], true);
  const Json now = storage.get(id);

  Receipt receipt = std::get<Receipt>(parse_receipt(naizei_supermarket()));
  receipt.note = "古い窓";
  try {
    // Calls the storage directly, so the refusal has to come from its own check and not from the
    // one in update_one.
    storage.update(id, receipt, StoreContact::TakeFromReceipt, old_tag);
    FAIL() << "an out-of-date tag was written over";
  } catch (const ReceiptChanged& refused) {
    EXPECT_EQ(refused.current(), now);
    EXPECT_EQ(refused.current_tag(), tag_of(id));
  }
  EXPECT_THROW(storage.remove(id, old_tag), ReceiptChanged);
  EXPECT_EQ(storage.get(id), now);

  // The tag passed in is computed before the write, while the one on the next line is read after
  // it: update answers the tag of the new content.
  const auto written = storage.update(id, receipt, StoreContact::TakeFromReceipt, tag_of(id));
  EXPECT_EQ(written, std::optional<std::string>(tag_of(id)));
  EXPECT_EQ(storage.get(id)["note"], "古い窓");
  EXPECT_TRUE(storage.remove(id, tag_of(id)));
  // Once the receipt is gone, remove answers false even with an out-of-date tag, instead of
  // throwing ReceiptChanged.
  EXPECT_FALSE(storage.remove(id, old_tag));
}

TEST_F(ReceiptTagTest, DeleteOneKeepsAReceiptThatChangedAndAnswersItsState) {
  const std::string id = stored(naizei_supermarket());
  const std::string seen = tag_of(id);
  ASSERT_EQ(update_one(id, Json{{"note", "別の窓"}}, storage, false)["updated"], true);

  const TagCondition stale = only(seen);
  // The refusal answers the receipt as it is now, with the other window's note, and leaves it in
  // place.
  const Json kept = delete_one(id, storage, &stale);
  EXPECT_EQ(kept["deleted"], false);
  EXPECT_EQ(kept["error"]["code"], "precondition_failed");
  EXPECT_EQ(kept["receipt"]["note"], "別の窓");
  EXPECT_EQ(kept["etag"], tag_of(id));
  EXPECT_FALSE(storage.get(id).is_null());

  const TagCondition current = only(tag_of(id));
  EXPECT_EQ(delete_one(id, storage, &current), Json({{"id", id}, {"deleted", true}}));
  // The condition still names the deleted content, yet the answer is not_found and not
  // precondition_failed.
  EXPECT_EQ(delete_one(id, storage, &current)["error"]["code"], "not_found");
}

}  // namespace
}  // namespace norimo
