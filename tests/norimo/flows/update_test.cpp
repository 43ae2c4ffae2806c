/*
 * Stores sample receipts with register_one, patches them with update_one, and checks both the JSON
 * answer and what Storage reads back from the SQLite file. The answer takes one of two forms: a
 * refusal holds id, updated and error, while a patch that could be evaluated holds id, updated,
 * warnings and diff. In the second form updated may still be false, because nothing changed or
 * because a warning held the write back. The last argument of update_one decides the latter: false
 * lets a warning stop the write, true writes in spite of it. Two tests also open their own
 * connection to the database file, to set up a state or a timing that the flow does not produce
 * itself.
 */
#include "norimo/flows/update.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "norimo/flows/register.h"
#include "norimo/platform/sqlite.h"
#include "norimo/storage/storage.h"
#include "support/receipt_fixtures.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace norimo {
namespace {

using testing::cafe_without_time;
using testing::gaizei_drugstore;
using testing::naizei_supermarket;

using norimo::testing::member_names;

// GoogleTest builds a new fixture object for each test, so receipts stored by one test are not
// left in the Storage object of the next.
class UpdateTest : public ::testing::Test {
 protected:
  // Registers a receipt and returns its id. The check inside is non-fatal: if registration fails,
  // the test is marked failed but runs on, with an empty id when the answer holds none. Pass
  // allow_warnings for a sample that is meant to carry a warning.
  std::string stored(const Json& raw, bool allow_warnings = false) {
    const Json result = register_one(raw, storage, allow_warnings);
    EXPECT_EQ(result["status"], "ok") << result.dump();
    return result.value("id", "");
  }

  // Must stay above storage: members are initialised in the order of declaration, and the database
  // path is built from dir. Destruction runs in reverse, so storage is gone before the directory
  // object is.
  testing::TempDir dir;
  Storage storage{dir / "norimo.db"};
};

TEST_F(UpdateTest, RefusalsAnswerTheErrorFormAndWriteNothing) {
  const std::string naizei_id = stored(naizei_supermarket());
  const std::string gaizei_id = stored(gaizei_drugstore());

  // One refusal: the patch sent to a receipt, and the error code and message it must answer with.
  struct Case {
    const char* name;
    std::string id;
    Json patch;
    std::string code;
    std::string message;  // the whole message, or its beginning when `prefix`
    bool prefix = false;
  };
  // Several rows also fix which check comes first. The unknown id is sent with an empty patch and
  // must answer not_found, not empty_patch. The remove list [5, 5] is out of range too, as the row
  // above it shows the valid indexes to be 0..2, yet the repetition is what gets reported. A tax
  // key that is present but null counts as given, so it passes the tax_style_change_requires_tax
  // check and meets tax_required_for_gaizei instead.
  const std::vector<Case> cases = {
      {"an id that is not stored, even with an empty patch", "rcpt_20990101_deadbeef",
       Json::object(), "not_found", "receipt rcpt_20990101_deadbeef が見つかりません"},
      {"an empty patch", naizei_id, Json::object(), "empty_patch", "patch オブジェクトが空です"},
      {"内税 to 外税 without tax",
       naizei_id,
       {{"taxStyle", "外税"}},
       "tax_style_change_requires_tax",
       "taxStyle を '内税' から '外税' に変更するには同じ patch で tax を指定してください"},
      {"内税 to 外税 without tax wins over an unknown member",
       naizei_id,
       {{"taxStyle", "外税"}, {"colour", "red"}},
       "tax_style_change_requires_tax",
       "taxStyle を '内税' から '外税' に変更するには同じ patch で tax を指定してください"},
      {"内税 to 外税 with tax null",
       naizei_id,
       {{"taxStyle", "外税"}, {"tax", nullptr}},
       "tax_required_for_gaizei",
       "taxStyle='外税' のレシートには tax 配列の指定が必須です"},
      {"an unknown member",
       naizei_id,
       {{"createdAt", "x"}, {"id", "y"}},
       "unknown_field",
       "patch に未知のキーがあります: ['createdAt', 'id']"},
      {"a nested member that is not an object",
       naizei_id,
       {{"store", "ABC"}},
       "invalid_patch",
       "patch.store はオブジェクトを指定してください"},
      {"items null",
       naizei_id,
       {{"items", nullptr}},
       "invalid_items_patch",
       "items は配列、または {update,remove,add} 操作オブジェクトを指定してください"},
      {"an items index out of range",
       naizei_id,
       {{"items", {{"update", {{{"index", 3}, {"fields", Json::object()}}}}}}},
       "index_out_of_range",
       "items.update の index=3 は範囲外 (0..2)"},
      {"a repeated remove index",
       naizei_id,
       {{"items", {{"remove", {5, 5}}}}},
       "duplicate_remove_index",
       "items.remove に重複インデックスがあります: [5, 5]"},
      {"tax that is not a list",
       gaizei_id,
       {{"tax", Json::object()}},
       "invalid_patch",
       "tax は配列を指定してください"},
      {"a tax rate of 5",
       gaizei_id,
       {{"tax", {{{"rate", 5}, {"amount", 1}}}}},
       "invalid_tax_rate",
       "tax[].rate は 8 または 10 のみ。受け取った値: 5"},
      {"a repeated tax rate",
       gaizei_id,
       {{"tax", {{{"rate", 8}, {"amount", 1}}, {{"rate", 8}, {"amount", 2}}}}},
       "duplicate_tax_rate",
       "tax に同じ rate が重複しています: [8, 8]"},
      {"a text total", naizei_id, {{"total", "abc"}}, "validation_error", "- total: ", true},
  };
  // The cases share these two receipts, so one comparison after the loop covers them together: a
  // write by one case that no later case undoes shows up there.
  const Json naizei_before = storage.get(naizei_id);
  const Json gaizei_before = storage.get(gaizei_id);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Warnings are allowed here, so a refusal cannot be put down to a warning that blocked the
    // write.
    const Json result = update_one(c.id, c.patch, storage, true);
    // Compared as a vector, so the order of the members counts as well as their presence, and a
    // stray warnings or diff member would fail.
    EXPECT_EQ(member_names(result), (std::vector<std::string>{"id", "updated", "error"}));
    EXPECT_EQ(result["id"], c.id);
    EXPECT_EQ(result["updated"], false);
    EXPECT_EQ(member_names(result["error"]), (std::vector<std::string>{"code", "message"}));
    EXPECT_EQ(result["error"]["code"], c.code);
    const std::string message = result["error"].value("message", "");
    if (c.prefix) {
      // rfind with position 0 can match only at the very start, which makes this a starts-with
      // test. The wording after the prefix is left open.
      EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
      // Without a line break the message can hold just one "- field: reason" line, so the bad
      // total must not bring further complaints with it.
      EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    } else {
      EXPECT_EQ(message, c.message);
    }
  }
  EXPECT_EQ(storage.get(naizei_id), naizei_before);
  EXPECT_EQ(storage.get(gaizei_id), gaizei_before);
}

// The patch has to change four things together to pass without warnings: the style, the tax band,
// the total (1002 + 100 = 1102) and the payment that settles it.
TEST_F(UpdateTest, SwitchingToGaizeiWithItsTaxBandIsStored) {
  const std::string id = stored(naizei_supermarket());
  // 内税 1002 as 外税: the items stay, the tax comes on top.
  const Json patch = {{"taxStyle", "外税"},
                      {"tax", {{{"rate", 10}, {"amount", 100}}}},
                      {"total", 1102},
                      {"payment", {{"amount", 1102}}}};

  const Json result = update_one(id, patch, storage, false);

  EXPECT_EQ(member_names(result), (std::vector<std::string>{"id", "updated", "warnings", "diff"}));
  EXPECT_EQ(result["updated"], true) << result.dump();
  EXPECT_EQ(result["warnings"], Json::array());
  EXPECT_EQ(result["diff"]["taxStyle"], Json::array({"内税", "外税"}));
  // A diff entry is a pair of old and new value. The old one is null because the 内税 receipt had no
  // tax list, and the taxableAmount that the patch left out appears as an explicit null.
  EXPECT_EQ(result["diff"]["tax"],
            Json::array({nullptr, {{{"rate", 10}, {"amount", 100}, {"taxableAmount", nullptr}}}}));
  EXPECT_FALSE(result["diff"].contains("tax_changes"));
  EXPECT_EQ(storage.get(id)["taxStyle"], "外税");
}

TEST_F(UpdateTest, SwitchingToNaizeiDropsTheTaxWhateverThePatchSays) {
  const std::string id = stored(gaizei_drugstore());
  // Read before the update, since the diff must show the old list and the stored receipt no longer
  // has it afterwards.
  const Json stored_tax = storage.get(id)["tax"];
  const Json patch = {{"taxStyle", "内税"},
                      {"tax", {{{"rate", 10}, {"amount", 5}}}},
                      {"total", 896},
                      {"payment", {{"amount", 896}}}};

  // The patch brings its own tax band (rate 10, amount 5), but the new style wins: the diff goes
  // from the stored list straight to null and the band from the patch appears nowhere.
  const Json result = update_one(id, patch, storage, false);

  EXPECT_EQ(result["updated"], true) << result.dump();
  EXPECT_EQ(result["diff"]["tax"], Json::array({stored_tax, nullptr}));
  EXPECT_TRUE(storage.get(id)["tax"].is_null());
}

TEST_F(UpdateTest, APatchThatChangesNothingWritesNothingAndReportsTheStoredWarnings) {
  // This sample carries a warning of its own (items 1002, total 1003), so it can be registered
  // only with warnings allowed.
  const std::string id = stored(testing::naizei_with_sum_warning(), true);
  const Json before = storage.get(id);

  // Both members name the value already stored, so the diff is empty. The answer is then a plain
  // "not updated" without an error, and the warning is still listed although nothing was to be
  // written.
  const Json result = update_one(id, {{"note", nullptr}, {"total", 1003}}, storage, false);

  EXPECT_EQ(result, (Json{{"id", id},
                          {"updated", false},
                          {"warnings", {"items合計(1002)とtotal(1003)が1円ズレています"}},
                          {"diff", Json::object()}}));
  EXPECT_EQ(storage.get(id), before);
}

// A receipt stored without a weekday (by a program that did not fill it in): any change fills
// it in, whether the patch names the date, names nothing of the transaction, or sets the weekday
// to null; a weekday that is given stays, and a wrong one is a warning.
TEST_F(UpdateTest, AMissingOrNullWeekdayIsFilledInFromTheDate) {
  struct Case {
    const char* name;
    Json patch;
    Json day_of_week;
    Json warnings;
  };
  // 2024-04-28 is a Sunday, hence 日. In the third row the patch sets null over a stored null and
  // still counts as a change, so the diff is taken after the weekday has been filled in.
  const std::vector<Case> cases = {
      {"the date again", {{"transaction", {{"date", "2024-04-28"}}}}, "日", Json::array()},
      {"a note only", {{"note", "メモ"}}, "日", Json::array()},
      {"weekday set to null", {{"transaction", {{"dayOfWeek", nullptr}}}}, "日", Json::array()},
      {"a wrong weekday given",
       {{"transaction", {{"dayOfWeek", "月"}}}},
       "月",
       {"transaction.date(2024-04-28)は日曜日ですが dayOfWeek=月 と矛盾します"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own database: the same sample is registered every time, and the UPDATE
    // below has no WHERE and hits every receipt in the file.
    testing::TempDir own;
    const Storage book(own / "norimo.db");
    const std::string id = register_one(cafe_without_time(), book, false)["id"];
    {
      auto connection = sqlite::Connection::open(book.db_path().string());
      // Goes past the register flow to make a row without a weekday. The enclosing block closes
      // this connection before the receipt is read again.
      connection.exec("UPDATE receipts SET day_of_week = NULL");
    }
    // Checks the starting state, without which the diff expected below could not arise. Being an
    // ASSERT, it ends the whole test and skips the remaining cases.
    ASSERT_TRUE(book.get(id)["transaction"]["dayOfWeek"].is_null());

    // Warnings are allowed because the wrong weekday in the last case raises one, which would
    // otherwise keep the change from being written.
    const Json result = update_one(id, c.patch, book, true);
    EXPECT_EQ(result["updated"], true) << result.dump();
    // The diff is flat: "transaction.dayOfWeek" is one key, not a path. The defaults turn a
    // missing diff into a null that fails the comparison and prints the answer, instead of
    // throwing.
    EXPECT_EQ(result.value("diff", Json::object()).value("transaction.dayOfWeek", Json()),
              Json::array({nullptr, c.day_of_week}))
        << result.dump();
    EXPECT_EQ(result["warnings"], c.warnings);
    EXPECT_EQ(book.get(id)["transaction"]["dayOfWeek"], c.day_of_week);
  }
}

TEST_F(UpdateTest, ANewDateKeepsTheIdAndTheCreationTime) {
  const std::string id = stored(naizei_supermarket());
  const Json before = storage.get(id);

  const Json result = update_one(id, {{"transaction", {{"date", "2024-05-02"}}}}, storage, false);

  EXPECT_EQ(result["updated"], true) << result.dump();
  const Json after = storage.get(id);
  // get answers null for an id that is not stored, so this shows that the receipt is still found
  // under its old id after its date has moved, and stops before the members are read.
  ASSERT_TRUE(after.is_object());
  EXPECT_EQ(after["transaction"]["date"], "2024-05-02");
  // The patch names the date alone, but the weekday stored for the old date must follow it:
  // 2024-05-02 is a Thursday.
  EXPECT_EQ(after["transaction"]["dayOfWeek"], "木");
  EXPECT_EQ(after["createdAt"], before["createdAt"]);
}

TEST_F(UpdateTest, WarningsBlockTheChangeUnlessAllowed) {
  const std::string id = stored(naizei_supermarket());
  const Json before = storage.get(id);
  const std::string warning = "items合計(1002)とtotal(1500)が498円ズレています";

  // The payment moves together with the total, which leaves a single warning to expect: 1500 -
  // 1002 = 498. The blocked answer still carries the diff, so a caller can see what would change
  // before sending the same patch with warnings allowed.
  const Json blocked =
      update_one(id, {{"total", 1500}, {"payment", {{"amount", 1500}}}}, storage, false);
  EXPECT_EQ(blocked, (Json{{"id", id},
                           {"updated", false},
                           {"warnings", {warning}},
                           {"diff", {{"total", {1002, 1500}}, {"payment.amount", {1002, 1500}}}}}));
  EXPECT_EQ(storage.get(id), before);

  const Json forced =
      update_one(id, {{"total", 1500}, {"payment", {{"amount", 1500}}}}, storage, true);
  EXPECT_EQ(forced["updated"], true);
  EXPECT_EQ(forced["warnings"], Json::array({warning}));
  EXPECT_EQ(storage.get(id)["total"], 1500);
}

// Two receipts of one shop and one day, a different time; the patch moves the second onto the
// first one's time.
class UpdateDuplicateTest : public UpdateTest {
 protected:
  // Runs after the fixture's members are built, so storage is ready. The second receipt differs
  // from the first in its time alone, which is enough for both to be registered without a warning.
  void SetUp() override {
    first_id = stored(naizei_supermarket());
    Json second = naizei_supermarket();
    second["transaction"]["time"] = "19:05";
    second_id = stored(second);
  }

  std::string first_id;
  std::string second_id;
  const Json onto_first = {{"transaction", {{"time", "18:42"}}}};
};

TEST_F(UpdateDuplicateTest, TheDuplicateWarningComesLastAndBlocks) {
  const Json before = storage.get(second_id);

  const Json result = update_one(second_id, onto_first, storage, false);

  EXPECT_EQ(result["updated"], false);
  EXPECT_EQ(result["warnings"],
            Json::array({"更新後の状態は既存レシート " + first_id + " と重複します"}));
  EXPECT_EQ(storage.get(second_id), before);
}

// With warnings allowed the duplicate no longer stops at the warning. It reaches the key that two
// receipts may not share, and the answer changes from the warnings form to an error naming the
// other receipt. Both receipts must survive the attempt.
TEST_F(UpdateDuplicateTest, AForcedUpdateOntoAnotherReceiptsKeyIsRefusedNamingIt) {
  const Json before = storage.get(second_id);

  const Json result = update_one(second_id, onto_first, storage, true);

  EXPECT_EQ(result, (Json{{"id", second_id},
                          {"updated", false},
                          {"error",
                           {{"code", "duplicate_receipt"},
                            {"message", "更新後の状態は既存レシート " + first_id +
                                            " と重複するため保存できません"}}}}));
  EXPECT_EQ(storage.get(second_id), before);
  EXPECT_TRUE(storage.get(first_id).is_object());
}

TEST_F(UpdateDuplicateTest, AForcedUpdateWithAnotherRegistrationNumberIsStored) {
  // Same shop name, another registration number: the content lookup warns, the keys differ.
  const Json result = update_one(
      second_id,
      {{"transaction", {{"time", "18:42"}}}, {"store", {{"registrationNumber", "T9999999999999"}}}},
      storage, true);

  EXPECT_EQ(result["updated"], true) << result.dump();
  EXPECT_EQ(result["warnings"],
            Json::array({"更新後の状態は既存レシート " + first_id + " と重複します"}));
  EXPECT_EQ(storage.get(second_id)["transaction"]["time"], "18:42");
}

// A patch of a shop's contact fields must read back; the store row is shared by every receipt
// of the shop, exactly as an edit in the store master.
TEST_F(UpdateTest, AStoresPhoneSetAndClearedByAPatchReadsBack) {
  const std::string id = stored(cafe_without_time());
  Json other = cafe_without_time();
  // The other date makes this a second receipt of the same shop instead of a duplicate of the
  // first.
  other["transaction"]["date"] = "2024-04-29";
  const std::string other_id = stored(other);

  struct Step {
    const char* name;
    Json phone;
  };
  // The order matters: the second step clears the number that the first one has set.
  for (const Step& step : {Step{"set", "03-0000-0000"}, Step{"cleared", nullptr}}) {
    SCOPED_TRACE(step.name);
    const Json patch = {{"store", {{"phone", step.phone}}}};
    const Json result = update_one(id, patch, storage, false);
    EXPECT_EQ(result["updated"], true) << result.dump();
    EXPECT_EQ(storage.get(id)["store"]["phone"], step.phone);
    // Read through the receipt that was not patched, which shows that the change went to the
    // shared store row.
    EXPECT_EQ(storage.get(other_id)["store"]["phone"], step.phone);
    // The same patch again changes nothing any more.
    EXPECT_EQ(update_one(id, patch, storage, false)["diff"], Json::object());
  }
  EXPECT_EQ(storage.get(id)["store"]["address"], nullptr);
}

TEST_F(UpdateTest, AnUpdateThatLeavesTheStoreAloneLeavesItsRowAlone) {
  const std::string id = stored(gaizei_drugstore());
  const Json store_before = storage.get(id)["store"];
  const Json stores_before = storage.list_stores();

  // Comparing the full store list as well catches a new or altered store row that the receipt's
  // own view would not show.
  const Json result = update_one(id, {{"note", "レシート再確認済み"}}, storage, false);

  EXPECT_EQ(result["updated"], true) << result.dump();
  EXPECT_EQ(result["diff"], (Json{{"note", {"ポイント 9pt", "レシート再確認済み"}}}));
  EXPECT_EQ(storage.get(id)["store"], store_before);
  EXPECT_EQ(storage.list_stores(), stores_before);
}

// The other program deletes the receipt after the flow has read it: the write must answer
// not_found instead of failing the call. The deletion is held in an open write transaction
// until the flow has read the receipt and waits for the lock to write.
TEST_F(UpdateTest, AReceiptDeletedBetweenReadAndWriteAnswersNotFound) {
  const std::string id = stored(naizei_supermarket());
  auto other_program = sqlite::Connection::open(storage.db_path().string());
  other_program.busy_timeout(5000);
  // SQLite keeps this setting per connection, with off as its usual default. Without it the DELETE
  // would ignore rows that refer to the receipt.
  other_program.exec("PRAGMA foreign_keys = ON");
  // IMMEDIATE takes the write lock at once. Until the COMMIT other connections go on reading the
  // receipt as it was, but cannot write.
  other_program.exec("BEGIN IMMEDIATE");
  other_program.exec("DELETE FROM receipts WHERE id = '" + id + "'");

  // launch::async forces a thread of its own. A deferred call would first run inside get, after
  // the COMMIT, and would find the receipt already gone when it reads.
  auto flow = std::async(std::launch::async, [&] {
    return update_one(id, {{"note", "メモ"}}, storage, false);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  other_program.exec("COMMIT");
  // get rethrows whatever the flow threw, so a failing call would end the test here instead of
  // giving an answer to compare.
  const Json result = flow.get();

  EXPECT_EQ(result,
            (Json{{"id", id},
                  {"updated", false},
                  {"error",
                   {{"code", "not_found"}, {"message", "receipt " + id + " が見つかりません"}}}}));
  EXPECT_TRUE(storage.get(id).is_null());
}

}  // namespace
}  // namespace norimo
