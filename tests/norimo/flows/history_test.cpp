// The receipt history and the trash, through the flows both front ends call: which change
// writes which version with which origin, what a refused change leaves, reverting, the trash
// round trip, the photo rule, and two processes writing one receipt's versions.
#include "norimo/flows/history.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "norimo/flows/deletion.h"
#include "norimo/flows/export_import.h"
#include "norimo/flows/receipt_photos.h"
#include "norimo/flows/register.h"
#include "norimo/flows/update.h"
#include "norimo/storage/receipt_history.h"
#include "support/photo_fixtures.h"
#include "support/receipt_fixtures.h"
#include "support/storage_fixtures.h"

namespace norimo {
namespace {

namespace fs = std::filesystem;
using testing::cafe_without_time;
using testing::naizei_supermarket;
using testing::numbered_receipt;
using testing::tiny_png;
using testing::vending_machine_drink;
using testing::write_bytes;

// Each test starts on an empty book of its own, and the helpers reach whichever book is current.
// Changes made through storage() are recorded with the origin web, as the expected trails show. A
// test that needs another origin goes through as(). Most checks compare trail(), the versions of
// one receipt, or kept_rows(), the rows of all receipts together.
class HistoryTest : public ::testing::Test {
 public:
  const Storage& storage() const { return book().storage(); }
  // Gives a Storage on the same book that differs in the origin it records, so a version written
  // through it can be read back through storage().
  Storage as(ChangeOrigin origin) const { return storage().with_origin(origin); }

  // Warnings are allowed so that they cannot stop a test's setup. A failed registration is
  // reported but does not end the test: the result message is printed, and the caller gets an
  // empty id if the answer holds none.
  std::string registered(const Json& raw, const Storage& through) {
    const Json result = register_one(raw, through, /*allow_warnings=*/true);
    EXPECT_EQ(result["status"], "ok") << result.dump();
    return result.value("id", "");
  }
  std::string registered(const Json& raw) { return registered(raw, storage()); }

  // "version action origin" of every kept version, oldest first.
  std::vector<std::string> trail(const std::string& id) const {
    // receipt_versions gives the newest version first, so it is walked backwards. A version
    // without a known origin shows as "?", for example "1 register ?" for a receipt whose
    // registration the history did not record.
    std::vector<std::string> lines;
    const auto versions = receipt_versions(storage(), id);
    for (auto it = versions.rbegin(); it != versions.rend(); ++it) {
      lines.push_back(std::to_string(it->version) + " " + it->action + " " +
                      it->origin.value_or("?"));
    }
    return lines;
  }
  // Counts stored rows over all receipts. This can be less than what receipt_versions returns,
  // because that call also gives a version for a receipt that has no row yet.
  std::int64_t kept_rows() const { return book().scalar("SELECT COUNT(*) FROM receipt_history"); }
  fs::path photo_folder_path() const { return photo_folder(book().path()); }

  const testing::StorageFixture& book() const { return *fixture_; }
  // A new, empty book in place of the current one.
  void start_over() { fixture_ = std::make_unique<testing::StorageFixture>(); }

 private:
  // Holds a book from construction on, so book() can dereference it without a check. start_over()
  // destroys the previous book, and references taken from storage() or book() before it must not
  // be used afterwards.
  std::unique_ptr<testing::StorageFixture> fixture_ = std::make_unique<testing::StorageFixture>();
};

TEST_F(HistoryTest, EveryKindOfChangeWritesOneVersionWithItsActionAndOrigin) {
  write_bytes(book().dir() / "shot.png", tiny_png());
  struct Case {
    const char* name;
    // The fixture comes in as a parameter and nothing is captured, so a change acts on the book
    // that start_over() has just put in place, not on the one present when the table was built.
    std::function<void(HistoryTest&, const std::string& id)> change;
    std::vector<std::string> expected_after_register;
  };
  const std::vector<Case> cases = {
      {"update from the assistant",
       [](HistoryTest& t, const std::string& id) {
         EXPECT_EQ(update_one(id, {{"note", "メモ"}}, t.as(ChangeOrigin::Mcp), false)["updated"],
                   true);
       },
       {"2 update mcp"}},
      {"update from the desktop window",
       [](HistoryTest& t, const std::string& id) {
         update_one(id, {{"note", "メモ"}}, t.as(ChangeOrigin::App), false);
       },
       {"2 update app"}},
      {"photo attached and detached",
       [](HistoryTest& t, const std::string& id) {
         // Two changes, two versions: attaching goes through storage() and is recorded as web,
         // detaching goes through the assistant's origin and is recorded as mcp.
         attach_photo_file(id, t.book().dir() / "shot.png", nullptr, nullptr, t.storage());
         detach_photo(id, t.as(ChangeOrigin::Mcp));
       },
       {"2 update web", "3 update mcp"}},
      {"store renamed in the store master",
       [](HistoryTest& t, const std::string&) {
         // The book holds just the one registered receipt, so the first store listed is its store.
         // The receipt itself is not touched by the call, yet its document shows the store's name,
         // so the rename must give it a version.
         const Json stores = t.storage().list_stores();
         t.storage().update_store(stores[0]["id"], {{"name", "喫茶こもれび 本店"}});
       },
       {"2 update web"}},
      {"store merged into another",
       [](HistoryTest& t, const std::string& id) {
         // A merge needs a second store, which this registration brings along.
         t.registered(naizei_supermarket());
         std::int64_t source = 0, target = 0;
         // Picks the stores by name and so does not depend on the order of the list. Any store but
         // the café becomes the target, which works because the book has exactly two.
         for (const Json& store : t.storage().list_stores()) {
           (store["name"] == "喫茶こもれび" ? source : target) = store["id"];
         }
         EXPECT_EQ(t.storage().merge_store(source, target)["movedReceipts"], 1);
         EXPECT_EQ(t.storage().get(id)["store"]["name"], "まるやまスーパー 桜台店");
       },
       {"2 update web"}},
      {"reverted to the first version",
       [](HistoryTest& t, const std::string& id) {
         // The receipt must differ from version 1 first, since reverting to the current content
         // writes no version.
         update_one(id, {{"note", "メモ"}}, t.storage(), false);
         // A revert adds a version on top and removes none: after "2 update web" comes "3 revert
         // mcp".
         EXPECT_EQ(revert_one(id, 1, t.as(ChangeOrigin::Mcp), false)["updated"], true);
       },
       {"2 update web", "3 revert mcp"}},
      {"deleted and restored",
       [](HistoryTest& t, const std::string& id) {
         EXPECT_EQ(delete_one(id, t.as(ChangeOrigin::Mcp))["deleted"], true);
         EXPECT_EQ(restore_one(id, t.as(ChangeOrigin::App))["restored"], true);
       },
       {"2 delete mcp", "3 restore app"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start_over();  // each case on a book of its own
    // The photo case reads this file from the directory of the current book, so it has to be
    // written after start_over().
    write_bytes(book().dir() / "shot.png", tiny_png());
    const std::string id = registered(cafe_without_time(), as(ChangeOrigin::Web));
    c.change(*this, id);
    // The registration is common to all cases and put in front here. The delete case, for example,
    // expects "1 register web", "2 delete mcp", "3 restore app".
    std::vector<std::string> expected = {"1 register web"};
    expected.insert(expected.end(), c.expected_after_register.begin(),
                    c.expected_after_register.end());
    EXPECT_EQ(trail(id), expected);
    // The newest version holds the receipt as it is now (a deletion: as it was).
    const auto versions = receipt_versions(storage(), id);
    // Stops the test here when there are no versions, because front() on an empty vector is
    // undefined.
    ASSERT_FALSE(versions.empty());
    const Json now = storage().get(id);
    if (!now.is_null()) {
      EXPECT_EQ(versions.front().receipt, now);
    }
    EXPECT_TRUE(versions.front().at.ends_with("Z")) << versions.front().at;
  }
}

TEST_F(HistoryTest, AnImportRecordsItsOwnOrigin) {
  // Json::array makes the list explicit. A braced list with a single element could otherwise be
  // read as that element itself instead of an array holding it.
  const Json envelope = {{"version", "1"}, {"receipts", Json::array({naizei_supermarket()})}};
  const Json imported = import_json(envelope, as(ChangeOrigin::App), false);
  ASSERT_EQ(imported["imported"], 1) << imported.dump();
  const Json listed = storage().list();
  // The import was given a Storage with the origin app, but the version says import: the import's
  // own origin takes the place of the caller's.
  EXPECT_EQ(trail(listed[0]["id"]), std::vector<std::string>{"1 register import"});
}

TEST_F(HistoryTest, RefusedAndFailedChangesWriteNoVersion) {
  const std::string id = registered(cafe_without_time());
  const std::string other = registered(naizei_supermarket());
  // Taken before the update below, so that update makes the tag stale for the cases that pass it
  // as a condition.
  const std::string stale_tag = receipt_tag(storage().get(id));
  update_one(id, {{"note", "一度目"}}, storage(), false);
  // Counted after the setup, which leaves three rows: two registrations and one update. The cases
  // share this one book, and each must leave the count as it found it.
  const std::int64_t before = kept_rows();
  const TagCondition stale{false, {stale_tag}};
  struct Case {
    const char* name;
    std::function<Json()> change;
  };
  const std::vector<Case> cases = {
      {"blocked by a warning",
       [&] {
         return update_one(id, {{"total", 1}}, storage(), false);
       }},
      {"no change",
       [&] {
         return update_one(id, {{"note", "一度目"}}, storage(), false);
       }},
      {"invalid patch",
       [&] {
         // The total must be a number, so this patch is refused for its content before any
         // question of warnings.
         return update_one(id, {{"total", "abc"}}, storage(), false);
       }},
      {"stale tag",
       [&] {
         return update_one(id, {{"note", "x"}}, storage(), false, &stale);
       }},
      {"stale tag on delete", [&] { return delete_one(id, storage(), &stale); }},
      {"stale tag on revert", [&] { return revert_one(id, 1, storage(), true, &stale); }},
      {"revert to a missing version", [&] { return revert_one(id, 9, storage(), true); }},
      {"delete of a missing receipt", [&] { return delete_one("rcpt_missing", storage()); }},
      {"restore of a receipt not in the trash", [&] { return restore_one(id, storage()); }},
      {"forced update onto another receipt's key",
       [&] {
         // Warnings are allowed here so that they cannot be the reason for the refusal. What
         // stands in the way is the other receipt, which already has this content.
         Json patch = naizei_supermarket();
         return update_one(id, patch, storage(), true);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json result = c.change();
    // The flows answer with "updated", "deleted" or "restored", depending on the operation. The
    // nested defaults take the first of these that is present: {"deleted": false} has no
    // "updated", so the value of "deleted" is used. An answer with none of them counts as false.
    EXPECT_NE(result.value("updated", result.value("deleted", result.value("restored", false))),
              true)
        << result.dump();
    EXPECT_EQ(kept_rows(), before);
  }
  // The forced update was aimed at this receipt's key, so its content is checked too; the row
  // count alone would not show an overwrite.
  EXPECT_EQ(storage().get(other)["store"]["name"], "まるやまスーパー 桜台店");
}

TEST_F(HistoryTest, RevertMakesAnEarlierVersionCurrentThroughTheUpdatePath) {
  const std::string id = registered(cafe_without_time());
  const Json first = storage().get(id);
  // The patch moves total and payment from 450 to 460 but leaves the items alone, so warnings are
  // allowed for this step.
  update_one(id, {{"note", "二度目"}, {"total", 460}, {"payment", {{"amount", 460}}}}, storage(),
             true);

  // Blocked like any update when warnings are not allowed: the first version is consistent, so
  // this goes through; its diff is the way back.
  const Json reverted = revert_one(id, 1, storage(), false);
  EXPECT_EQ(reverted["updated"], true) << reverted.dump();
  // A diff entry is the pair of old and new value. The first version had no note, so the way back
  // ends in null.
  EXPECT_EQ(reverted["diff"]["note"], Json::array({"二度目", nullptr}));
  // Compares the whole document, so a revert must bring back every member and not just the ones
  // the update patched.
  EXPECT_EQ(storage().get(id), first);
  EXPECT_EQ(trail(id),
            (std::vector<std::string>{"1 register web", "2 update web", "3 revert web"}));
  // Reverting to what is current changes nothing and writes nothing.
  EXPECT_EQ(revert_one(id, 3, storage(), false)["diff"], Json::object());
  EXPECT_EQ(kept_rows(), 3);

  // The entries run from newest to oldest: index 0 is version 3, index 1 is version 2 with its
  // diff from 450 to 460, and index 2 is version 1, which has no diff because nothing came before
  // it. The last argument decides whether the full receipts are included.
  const Json answer = history_answer(id, storage(), false);
  ASSERT_EQ(answer["history"].size(), 3u);
  EXPECT_EQ(answer["history"][0]["version"], 3);
  EXPECT_EQ(answer["history"][1]["diff"]["total"], Json::array({450, 460}));
  EXPECT_FALSE(answer["history"][2].contains("diff"));
  EXPECT_FALSE(answer["history"][0].contains("receipt"));
  EXPECT_EQ(history_answer(id, storage(), true)["history"][2]["receipt"], first);
  EXPECT_EQ(history_answer("rcpt_missing", storage(), false)["error"]["code"], "not_found");
}

TEST_F(HistoryTest, AReceiptFromBeforeTheHistoryGetsItsFirstVersionAtItsFirstChange) {
  const std::string id = registered(cafe_without_time());
  const Json original = storage().get(id);
  book().raw().exec("DELETE FROM receipt_history");  // as a book from before the history

  // Without rows the answer is made up from the receipt as it stands: one registration with an
  // unknown origin, dated by the receipt's createdAt.
  const auto unchanged = receipt_versions(storage(), id);
  ASSERT_EQ(unchanged.size(), 1u);
  EXPECT_EQ(unchanged[0].action, "register");
  EXPECT_FALSE(unchanged[0].origin.has_value());
  EXPECT_EQ(unchanged[0].at, original["createdAt"]);
  EXPECT_EQ(kept_rows(), 0);  // reading writes nothing

  // The first recorded change stores two rows: the state found before it as version 1 with no
  // origin, then its own result as version 2.
  update_one(id, {{"note", "直した"}}, as(ChangeOrigin::Mcp), false);
  EXPECT_EQ(trail(id), (std::vector<std::string>{"1 register ?", "2 update mcp"}));
  EXPECT_EQ(receipt_versions(storage(), id).back().receipt, original);

  // Changed behind the history's back (an older program on the same file): that state is kept
  // before the next recorded change.
  book().raw().exec("UPDATE receipts SET note = '古い版で' WHERE id = '" + id + "'");
  // The receipt no longer matches version 2, so the deletion first keeps the found state as "3
  // update ?" and then writes itself as version 4. Otherwise the note set directly in the table
  // would be missing from the history.
  delete_one(id, storage());
  EXPECT_EQ(trail(id), (std::vector<std::string>{"1 register ?", "2 update mcp", "3 update ?",
                                                 "4 delete web"}));
}

TEST_F(HistoryTest, ADeletedReceiptLeavesTheBookAndComesBackWithItsIdContentAndPhoto) {
  write_bytes(book().dir() / "shot.png", tiny_png());
  const std::string id = registered(cafe_without_time());
  // Stays in the book throughout, so the counts below drop to 1 and not to 0, and the last check
  // shows that it was left alone.
  const std::string kept = registered(naizei_supermarket());
  attach_photo_file(id, book().dir() / "shot.png", nullptr, nullptr, storage());
  const Json before = storage().get(id);
  const std::string photo = before["source"]["image"];

  EXPECT_EQ(delete_one(id, storage())["deleted"], true);
  EXPECT_TRUE(storage().get(id).is_null());
  EXPECT_EQ(storage().count(), 1);
  EXPECT_EQ(storage().list().size(), 1u);
  EXPECT_EQ(storage().summarize(std::nullopt, std::nullopt, "payment").size(), 1u);
  EXPECT_TRUE(fs::exists(photo_folder_path() / photo));

  // Takes a page size and an offset.
  const Json trash = trash_answer(storage(), 50, 0);
  EXPECT_EQ(trash["totalCount"], 1);
  ASSERT_EQ(trash["receipts"].size(), 1u);
  EXPECT_EQ(trash["receipts"][0]["id"], id);
  EXPECT_TRUE(trash["receipts"][0]["deletedAt"].get<std::string>().ends_with("Z"));
  EXPECT_EQ(trash["receipts"][0]["hasPhoto"], true);
  // The history of a trashed receipt is there, deletion first.
  EXPECT_EQ(history_answer(id, storage(), false)["history"][0]["action"], "delete");
  // A trashed receipt has to be restored before it can be reverted. Warnings are allowed, so the
  // trash is the reason for this refusal.
  EXPECT_EQ(revert_one(id, 1, storage(), true)["error"]["code"], "in_trash");

  const Json restored = restore_one(id, storage());
  EXPECT_EQ(restored["restored"], true) << restored.dump();
  // Equal to the whole document from before the deletion, including its id, its creation time and
  // the name of its photo.
  EXPECT_EQ(restored["receipt"], before);
  EXPECT_EQ(storage().get(id), before);
  EXPECT_EQ(count_trash(storage()), 0);
  EXPECT_EQ(storage().count(), 2);
  EXPECT_TRUE(fs::exists(photo_folder_path() / photo));
  EXPECT_EQ(restore_one(id, storage())["error"]["code"], "not_found");
  EXPECT_EQ(storage().get(kept)["id"], kept);
}

// A second purchase of one machine's drink, deleted and restored, is a second purchase again:
// the export marks it, so that the book's export brings both drinks back.
TEST_F(HistoryTest, ARestoredFurtherPurchaseKeepsItsNumber) {
  registered(vending_machine_drink("ホットコーヒー"));
  // The mark has this receipt stored as a further purchase, which is why further_purchases() lists
  // its id below.
  const Json second =
      register_one(vending_machine_drink("緑茶"), storage(), false, 0, PurchaseMark{true, 1});
  ASSERT_EQ(second["status"], "ok") << second.dump();
  const std::string id = second["id"];
  const auto before = storage().further_purchases();
  ASSERT_EQ(before.count(id), 1u);

  delete_one(id, storage());
  ASSERT_EQ(restore_one(id, storage())["restored"], true);
  // Compares ids and numbers together: a restore that brought the receipt back without its mark,
  // or with another number, would fail here.
  EXPECT_EQ(storage().further_purchases(), before);
  EXPECT_EQ(export_all_json(storage())["separatePurchases"].size(), 1u);
  // The same paper once more, unmarked, is still a duplicate of the restored purchase.
  const Json again = register_one(vending_machine_drink("緑茶"), storage(), false);
  EXPECT_EQ(again["status"], "duplicate") << again.dump();
  EXPECT_EQ(again["existingId"], id);
}

TEST_F(HistoryTest, RestoreIsRefusedWhileAnotherReceiptHoldsItsDuplicateKey) {
  // Corrected after registration, the receipt keeps its id but takes the new content's key;
  // another receipt corrected to that content after the deletion takes the same key.
  const std::string id = registered(numbered_receipt(1));
  update_one(id, numbered_receipt(2), storage(), false);
  delete_one(id, storage());
  const std::string holder = registered(numbered_receipt(3));
  // This update goes through because a receipt in the trash does not keep others from taking its
  // key. The conflict appears when the trashed one wants to come back.
  ASSERT_EQ(update_one(holder, numbered_receipt(2), storage(), false)["updated"], true);
  ASSERT_NE(holder, id);

  const Json refused = restore_one(id, storage());
  EXPECT_EQ(refused["restored"], false);
  EXPECT_EQ(refused["error"]["code"], "duplicate_receipt");
  // The message names the receipt in the way, so that the user can find it. The same id is given
  // in existingId for programs.
  EXPECT_NE(refused["error"]["message"].get<std::string>().find(holder), std::string::npos);
  EXPECT_EQ(refused["existingId"], holder);
  EXPECT_TRUE(is_in_trash(storage(), id));

  // With the holder in the trash as well, the key is free and the same restore succeeds.
  delete_one(holder, storage());
  EXPECT_EQ(restore_one(id, storage())["restored"], true);
}

TEST_F(HistoryTest, APhotoGoesOnlyWhenNoReceiptVersionOrTrashedReceiptNamesIt) {
  write_bytes(book().dir() / "shot.png", tiny_png());
  const std::string first = registered(numbered_receipt(1));
  const std::string second = registered(numbered_receipt(2));
  attach_photo_file(first, book().dir() / "shot.png", nullptr, nullptr, storage());
  attach_photo_file(second, book().dir() / "shot.png", nullptr, nullptr, storage());
  // The name is read from the first receipt alone. The same picture attached twice is one file
  // under one name, and the checks below rely on both receipts naming it.
  const std::string photo = storage().get(first)["source"]["image"];
  const fs::path file = photo_folder_path() / photo;

  // Detached from both: their earlier versions still name it.
  detach_photo(first, storage());
  detach_photo(second, storage());
  EXPECT_TRUE(storage().is_photo_named(photo));
  EXPECT_TRUE(fs::exists(file));

  delete_one(first, storage());
  // Purging removes the receipt from the trash together with its versions, and with them its claim
  // on the photo file.
  EXPECT_EQ(purge_one(first, storage())["deleted"], true);
  EXPECT_TRUE(receipt_versions(storage(), first).empty());
  EXPECT_TRUE(fs::exists(file));  // the second receipt's versions name it

  delete_one(second, storage());
  EXPECT_TRUE(fs::exists(file));  // in the trash
  // Just the second receipt is left in the trash. Once its versions are gone nothing names the
  // photo any more, so the file goes in the same step.
  EXPECT_EQ(empty_trash_answer(storage())["deleted"], 1);
  EXPECT_FALSE(storage().is_photo_named(photo));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(purge_one(second, storage())["error"]["code"], "not_found");
  // A receipt that is not in the trash cannot be purged.
  const std::string third = registered(numbered_receipt(3));
  // The receipt is still in the book, so the purge answers false and leaves it there.
  EXPECT_EQ(purge_one(third, storage())["deleted"], false);
  EXPECT_EQ(storage().get(third)["id"], third);
}

TEST_F(HistoryTest, TheTrashListsNewestDeletionFirstAndPages) {
  std::vector<std::string> ids;
  for (int n = 1; n <= 3; ++n) ids.push_back(registered(numbered_receipt(n)));
  // Deleted in the order of ids, so the last one, ids[2], must head the trash.
  for (const std::string& id : ids) delete_one(id, storage());
  // A page of two from offset 0 gives ids[2] and ids[1], while totalCount still counts all three.
  // Offset 2 then leaves ids[0].
  const Json page = trash_answer(storage(), 2, 0);
  EXPECT_EQ(page["totalCount"], 3);
  ASSERT_EQ(page["receipts"].size(), 2u);
  EXPECT_EQ(page["receipts"][0]["id"], ids[2]);
  EXPECT_EQ(page["receipts"][1]["id"], ids[1]);
  EXPECT_EQ(trash_answer(storage(), 2, 2)["receipts"][0]["id"], ids[0]);
  // Registered again with the same content, it comes back from the trash with its history.
  registered(numbered_receipt(1));
  EXPECT_EQ(count_trash(storage()), 2);
  EXPECT_EQ(trail(ids[0]),
            (std::vector<std::string>{"1 register web", "2 delete web", "3 restore web"}));
}

// delete_receipt, then register_receipts with the same content used to store a new receipt
// under the same id: no photo, no way back through restore_receipt. The trashed receipt comes
// back instead, photo and history with it; a reading that differs becomes its next version.
TEST_F(HistoryTest, RegisteringATrashedReceiptAgainBringsItBackWithItsPhoto) {
  struct Case {
    const char* name;
    std::function<Json(const Json& stored)> reading;
    std::vector<std::string> trail;
    // Whether the reading differs from the receipt as it was when deleted. If so, a further update
    // version follows the restore, and the notice reports it in newVersion.
    bool new_version;
  };
  const std::vector<Case> cases = {
      {"the same reading",
       [](const Json&) { return numbered_receipt(1); },
       {"1 register mcp", "2 update web", "3 delete mcp", "4 restore mcp"},
       false},
      {"a reading with a note",
       [](const Json&) {
         Json reading = numbered_receipt(1);
         reading["note"] = "読み直し";
         return reading;
       },
       {"1 register mcp", "2 update web", "3 delete mcp", "4 restore mcp", "5 update mcp"},
       true},
      {"the reading it was first stored with, before a correction",
       [](const Json&) { return numbered_receipt(1); },
       {"1 register mcp", "2 update web", "3 update web", "4 delete mcp", "5 restore mcp",
        "6 update mcp"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start_over();
    write_bytes(book().dir() / "shot.png", tiny_png());
    const Storage assistant = as(ChangeOrigin::Mcp);
    const std::string id = registered(numbered_receipt(1), assistant);
    ASSERT_EQ(
        attach_photo_file(id, book().dir() / "shot.png", nullptr, nullptr, storage())["updated"],
        true);
    // The length of the expected trail picks out the case with a correction: it has six entries,
    // the others four and five. Another case with six entries would be corrected here as well.
    if (c.trail.size() == 6) {
      Json corrected = numbered_receipt(1);
      // Total, item price and payment are changed together so that the receipt stays consistent,
      // because this update does not allow warnings.
      corrected["total"] = 102;
      corrected["items"][0]["price"] = 102;
      corrected["payment"]["amount"] = 102;
      ASSERT_EQ(update_one(id, corrected, storage(), false)["updated"], true);
    }
    const Json before = storage().get(id);
    const std::string photo = before["source"]["image"];
    ASSERT_EQ(delete_one(id, assistant)["deleted"], true);

    const Json result = register_one(c.reading(before), assistant, false);
    ASSERT_EQ(result["status"], "ok") << result.dump();
    EXPECT_EQ(result["id"], id);
    // The default covers an answer without notices. Ending the test here keeps the index below
    // from reaching into a missing member or an empty list.
    ASSERT_EQ(result.value("notices", Json::array()).size(), 1u) << result.dump();
    const Json& notice = result["notices"][0];
    EXPECT_EQ(notice["code"], "restored_from_trash");
    EXPECT_EQ(notice["params"], (Json{{"receiptId", id}, {"newVersion", c.new_version}}));

    const Json now = storage().get(id);
    // The photo comes from the trashed receipt and must survive even when the new reading becomes
    // the next version.
    EXPECT_EQ(now["source"], before["source"]);
    EXPECT_EQ(now["createdAt"], before["createdAt"]);
    EXPECT_TRUE(fs::exists(photo_folder_path() / photo));
    EXPECT_FALSE(is_in_trash(storage(), id));
    EXPECT_EQ(trail(id), c.trail);
    EXPECT_EQ(storage().count(), 1);
    // Once back, it is the book's receipt: the same reading again is its duplicate.
    EXPECT_EQ(register_one(c.reading(before), assistant, false)["existingId"], id);
  }
}

TEST_F(HistoryTest, TwoProcessesChangingOneReceiptNeverShareAVersionNumber) {
  const std::string id = registered(cafe_without_time());
  constexpr int kChangesEach = 15;
  std::vector<pid_t> children;
  for (int child = 0; child < 2; ++child) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int failures = 0;
      try {
        // Each child opens its own Storage after the fork, because an SQLite connection must not
        // be carried from parent to child.
        Storage own(book().path(), child == 0 ? ChangeOrigin::Mcp : ChangeOrigin::Web);
        for (int i = 0; i < kChangesEach; ++i) {
          // The note differs for each child and round, from "p0-0" to "p1-14". A repeated note
          // could be no change, which would write no version and upset the count below.
          const std::string note = "p" + std::to_string(child) + "-" + std::to_string(i);
          if (update_one(id, {{"note", note}}, own, false)["updated"] != true) ++failures;
        }
      } catch (...) {
        // At most 15 updates can fail, so 100 tells an exception apart from failed updates.
        failures = 100;
      }
      // Ends the child without running destructors or exit handlers, so it neither tears down the
      // inherited fixture nor carries on with the parent's test run. The exit status is how its
      // failures reach the parent.
      _exit(failures);
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  const auto versions = receipt_versions(storage(), id);
  // One registration and 15 changes from each of the two processes make 31 versions, so no change
  // was lost.
  ASSERT_EQ(versions.size(), 1u + 2 * kChangesEach);
  // Newest first, the numbers must run 31, 30 and so on down to 1. A number given twice or left
  // out would break the sequence.
  for (std::size_t i = 0; i < versions.size(); ++i) {
    EXPECT_EQ(versions[i].version, static_cast<std::int64_t>(versions.size() - i));
  }
  // Each version holds what its own change wrote: the newest is the receipt as it is.
  EXPECT_EQ(versions.front().receipt, storage().get(id));
}

}  // namespace
}  // namespace norimo
