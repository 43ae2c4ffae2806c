#include "norimo/flows/register.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "norimo/flows/export_import.h"
#include "norimo/flows/update.h"
#include "norimo/platform/sqlite.h"
#include "norimo/storage/storage.h"
#include "norimo/storage/storage_review.h"
#include "support/receipt_fixtures.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace norimo {
namespace {

using testing::naizei_supermarket;
using testing::naizei_with_sum_warning;
using testing::numbered_receipt;
using testing::vending_machine_drink;

using norimo::testing::member_names;

Json summary(int ok, int warning, int duplicate, int error, int ok_with_warnings = 0) {
  return Json{{"ok", ok},
              {"warning", warning},
              {"duplicate", duplicate},
              {"error", error},
              {"okWithWarnings", ok_with_warnings}};
}

class RegisterTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  Storage storage{dir / "norimo.db"};
};

TEST_F(RegisterTest, StoresAReceiptAndAnswersOkWithTheNewId) {
  const Json result = register_one(naizei_supermarket(), storage, false);

  EXPECT_EQ(member_names(result), (std::vector<std::string>{"index", "status", "id", "warnings"}));
  EXPECT_EQ(result["index"], 0);
  EXPECT_EQ(result["status"], "ok");
  EXPECT_EQ(result["warnings"], Json::array());
  const Json stored = storage.get(result["id"].get<std::string>());
  ASSERT_TRUE(stored.is_object());
  EXPECT_EQ(stored["store"]["name"], "まるやまスーパー 桜台店");
  EXPECT_EQ(stored["total"], 1002);
}

TEST_F(RegisterTest, AnEmptyBatchAnswersNoResultsAndFourZeros) {
  const Json envelope = register_many(Json::array(), storage, false);

  EXPECT_EQ(envelope, (Json{{"results", Json::array()}, {"summary", summary(0, 0, 0, 0)}}));
  EXPECT_EQ(member_names(envelope["summary"]),
            (std::vector<std::string>{"ok", "warning", "duplicate", "error", "okWithWarnings"}));
}

// A receipt stored past its warnings is counted as ok and, apart, as stored with warnings; a
// clean one only as ok; a held-back one only as a warning.
TEST_F(RegisterTest, TheSummaryCountsReceiptsStoredPastTheirWarningsApart) {
  Json batch = Json::array({naizei_with_sum_warning(), numbered_receipt(1)});
  EXPECT_EQ(register_many(batch, storage, false)["summary"], summary(1, 1, 0, 0, 0));
  EXPECT_EQ(register_many(Json::array({naizei_with_sum_warning()}), storage, true)["summary"],
            summary(1, 0, 0, 0, 1));
}

TEST_F(RegisterTest, FiftyReceiptsAreStoredOneByOne) {
  Json batch = Json::array();
  for (int n = 0; n < MAX_REGISTER_BATCH; ++n) batch.push_back(numbered_receipt(n));

  const Json envelope = register_many(batch, storage, false);

  EXPECT_EQ(envelope["summary"], summary(50, 0, 0, 0));
  for (int n = 0; n < MAX_REGISTER_BATCH; ++n) EXPECT_EQ(envelope["results"][n]["index"], n);
  EXPECT_EQ(storage.count(), 50);
}

TEST_F(RegisterTest, ABatchOverTheLimitIsRefusedWholeAndStoresNothing) {
  Json batch = Json::array();
  for (int n = 0; n < 51; ++n) batch.push_back(numbered_receipt(n));

  const Json envelope = register_many(batch, storage, true);

  ASSERT_EQ(envelope["results"].size(), 51u);
  for (int n = 0; n < 51; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(envelope["results"][n],
              (Json{{"index", n},
                    {"status", "error"},
                    {"warnings", Json::array()},
                    {"error",
                     "too_many_items: receipts は最大 50 件まで (指定: 51 件)。"
                     "分割して送信してください。"}}));
  }
  EXPECT_EQ(envelope["summary"], summary(0, 0, 0, 51));
  EXPECT_EQ(storage.count(), 0);
}

TEST_F(RegisterTest, ALaterElementOfTheBatchSeesTheEarlierOneAsDuplicate) {
  const Json envelope =
      register_many(Json::array({naizei_supermarket(), naizei_supermarket()}), storage, false);

  const Json& first = envelope["results"][0];
  const Json& second = envelope["results"][1];
  EXPECT_EQ(first["status"], "ok");
  EXPECT_EQ(member_names(second),
            (std::vector<std::string>{"index", "status", "existingId", "warnings"}));
  EXPECT_EQ(second["status"], "duplicate");
  EXPECT_EQ(second["existingId"], first["id"]);
  EXPECT_EQ(envelope["summary"], summary(1, 0, 1, 0));
  EXPECT_EQ(storage.count(), 1);
}

TEST_F(RegisterTest, WarningsBlockTheWriteUnlessAllowed) {
  const std::string sum_warning = "items合計(1002)とtotal(1003)が1円ズレています";

  const Json blocked = register_one(naizei_with_sum_warning(), storage, false, 7);
  EXPECT_EQ(blocked, (Json{{"index", 7}, {"status", "warning"}, {"warnings", {sum_warning}}}));
  EXPECT_EQ(storage.count(), 0);

  const Json forced = register_one(naizei_with_sum_warning(), storage, true, 7);
  EXPECT_EQ(forced["status"], "ok");
  EXPECT_EQ(forced["warnings"], Json::array({sum_warning}));
  EXPECT_TRUE(storage.get(forced["id"].get<std::string>()).is_object());
}

TEST_F(RegisterTest, ADuplicateWinsOverItsWarningsWhateverTheCallerAllows) {
  const Json stored = register_one(naizei_with_sum_warning(), storage, true);

  for (bool allow_warnings : {false, true}) {
    SCOPED_TRACE(allow_warnings);
    const Json again = register_one(naizei_with_sum_warning(), storage, allow_warnings);
    EXPECT_EQ(again["status"], "duplicate");
    EXPECT_EQ(again["existingId"], stored["id"]);
    EXPECT_EQ(again["warnings"].size(), 1u);
  }
  EXPECT_EQ(storage.count(), 1);
}

TEST_F(RegisterTest, ProblemsOfTheRawValueAnswerErrorTexts) {
  Json gaizei_without_tax_and_invalid = naizei_supermarket();
  gaizei_without_tax_and_invalid["taxStyle"] = "外税";
  gaizei_without_tax_and_invalid["total"] = "abc";
  Json with_id = naizei_supermarket();
  with_id["id"] = "rcpt_20240501_00000000";
  Json rate_five = testing::gaizei_drugstore();
  rate_five["tax"][0]["rate"] = 5;
  Json bad_total = naizei_supermarket();
  bad_total["total"] = "abc";

  struct Case {
    const char* name;
    Json raw;
    std::string expected_prefix;  // the whole text when `exact`
    bool exact;
  };
  const std::vector<Case> cases = {
      {"a text", "レシート", "validation_error: ", false},
      {"a number", 42, "validation_error: ", false},
      {"外税 without tax, the rest invalid too", gaizei_without_tax_and_invalid,
       "tax_required_for_gaizei: taxStyle='外税' のレシートには tax 配列の指定が必須です", true},
      {"a member id", with_id, "validation_error: - id", false},
      {"tax rate 5", rate_five, "invalid_tax_rate: tax[].rate は 8 または 10 のみ。受け取った値: 5",
       true},
      {"a text total", bad_total, "validation_error: - total: ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json result = register_one(c.raw, storage, true, 3);
    EXPECT_EQ(member_names(result),
              (std::vector<std::string>{"index", "status", "warnings", "error"}));
    EXPECT_EQ(result["index"], 3);
    EXPECT_EQ(result["status"], "error");
    EXPECT_EQ(result["warnings"], Json::array());
    const std::string error = result["error"].get<std::string>();
    if (c.exact) {
      EXPECT_EQ(error, c.expected_prefix);
    } else {
      EXPECT_EQ(error.rfind(c.expected_prefix, 0), 0u) << error;
    }
  }
  EXPECT_EQ(storage.count(), 0);
}

TEST_F(RegisterTest, AnErrorElementDoesNotStopTheBatch) {
  const Json envelope =
      register_many(Json::array({"not a receipt", naizei_supermarket(), naizei_with_sum_warning()}),
                    storage, false);

  EXPECT_EQ(envelope["results"][0]["status"], "error");
  EXPECT_EQ(envelope["results"][1]["status"], "ok");
  EXPECT_EQ(envelope["results"][2]["status"], "warning");
  EXPECT_EQ(envelope["summary"], summary(1, 1, 0, 1));
}

// After a shop is renamed in the store master, the content lookup no longer finds its old
// receipts by name, but the stored duplicate key still holds the old name: the insert is
// refused by the storage, and the element must come back as a duplicate of that receipt
// instead of failing the whole batch.
TEST_F(RegisterTest, AnInsertRefusedForAHeldDuplicateKeyAnswersDuplicateAndTheBatchGoesOn) {
  const Json first = register_one(naizei_supermarket(), storage, false);
  {
    auto connection = sqlite::Connection::open(storage.db_path().string());
    connection.exec("UPDATE stores SET name = 'まるやまスーパー 桜台本店'");
  }

  const Json envelope =
      register_many(Json::array({naizei_supermarket(), numbered_receipt(1)}), storage, false);

  EXPECT_EQ(envelope["results"][0], (Json{{"index", 0},
                                          {"status", "duplicate"},
                                          {"existingId", first["id"]},
                                          {"warnings", Json::array()}}));
  EXPECT_EQ(envelope["results"][1]["status"], "ok");
  EXPECT_EQ(storage.count(), 2);
}

// A receipt keeps the id made from the content it was first stored with. Once its date is
// corrected, its original content no longer matches it by content or by duplicate key, yet it
// would get the same id: it is that receipt before its correction, a duplicate naming it, and
// the rest of the batch is stored.
TEST_F(RegisterTest, TheOriginalOfACorrectedReceiptIsADuplicateOfIt) {
  const Json first = register_one(naizei_supermarket(), storage, false);
  const std::string id = first["id"].get<std::string>();
  const Json corrected =
      update_one(id, Json{{"transaction", {{"date", "2024-05-12"}}}}, storage, true);
  ASSERT_EQ(corrected["updated"], true) << corrected.dump();

  const Json envelope =
      register_many(Json::array({numbered_receipt(1), naizei_supermarket(), numbered_receipt(2)}),
                    storage, false);

  EXPECT_EQ(
      envelope["results"][1],
      (Json{
          {"index", 1}, {"status", "duplicate"}, {"existingId", id}, {"warnings", Json::array()}}));
  EXPECT_EQ(envelope["summary"], summary(2, 0, 1, 0));
  EXPECT_EQ(storage.count(), 3);
  EXPECT_EQ(storage.get(id)["transaction"]["date"], "2024-05-12");
}

TEST_F(RegisterTest, AFailureOfTheDatabaseItselfEndsTheCall) {
  {
    auto connection = sqlite::Connection::open(storage.db_path().string());
    connection.exec("DROP TABLE receipt_taxes");
    // A view under the name keeps the self-repair from recreating the table.
    connection.exec("CREATE VIEW receipt_taxes AS SELECT 1 AS receipt_id");
  }
  EXPECT_THROW(register_many(Json::array({testing::gaizei_drugstore()}), storage, false),
               StorageError);
  EXPECT_EQ(storage.count(), 0);
}

TEST_F(RegisterTest, ASecondPurchaseWithOtherItemsIsOfferedAndStoredOnlyOnPurpose) {
  const Json coffee = register_one(vending_machine_drink("ホットコーヒー"), storage, false);
  ASSERT_EQ(coffee["status"], "ok");

  const Json offered = register_one(vending_machine_drink("緑茶"), storage, false);
  EXPECT_EQ(offered, (Json{{"index", 0},
                           {"status", "duplicate"},
                           {"existingId", coffee["id"]},
                           {"warnings", Json::array()},
                           {"itemsDiffer", true}}));

  const Json envelope =
      register_many(Json::array({vending_machine_drink("緑茶")}), storage, false, {{0, {true, 1}}});
  ASSERT_EQ(envelope["results"][0]["status"], "ok") << envelope.dump();
  const std::string tea = envelope["results"][0]["id"];
  EXPECT_NE(tea, coffee["id"]);
  EXPECT_EQ(storage.get(tea)["items"][0]["name"], "緑茶");
  EXPECT_EQ(storage.count(), 2);
  EXPECT_EQ(storage.further_purchases(), (std::map<std::string, std::int64_t>{{tea, 2}}));
  // The first purchase keeps the ordinary key.
  EXPECT_EQ(storage.get(coffee["id"].get<std::string>())["id"], coffee["id"]);
}

// Unmarked, the same paper twice stays a duplicate, and so does the original of a corrected
// receipt; an export's number finds the purchase it names.
TEST_F(RegisterTest, SamePaperAndCorrectedOriginalsStayDuplicates) {
  const std::string coffee =
      register_one(vending_machine_drink("ホットコーヒー"), storage, false)["id"];
  const std::string tea = register_many(Json::array({vending_machine_drink("緑茶")}), storage,
                                        false, {{0, {true, 1}}})["results"][0]["id"];
  Json corrected_coffee = vending_machine_drink("ホットコーヒー");
  corrected_coffee["items"][0]["name"] = "ホットコーヒー（微糖）";
  ASSERT_EQ(
      update_one(coffee, Json{{"items", corrected_coffee["items"]}}, storage, false)["updated"],
      true);

  struct Case {
    const char* name;
    Json receipt;
    PurchaseMark mark;
    std::string existing;
  };
  const std::vector<Case> cases = {
      {"tea paper again, unmarked", vending_machine_drink("緑茶"), {}, tea},
      {"corrected coffee paper again, unmarked", corrected_coffee, {}, coffee},
      {"coffee before its correction, unmarked",
       vending_machine_drink("ホットコーヒー"),
       {},
       coffee},
      {"tea numbered 2 as an export gives it", vending_machine_drink("麦茶"), {false, 2}, tea},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json result = register_one(c.receipt, storage, false, 0, c.mark);
    EXPECT_EQ(result["status"], "duplicate");
    EXPECT_EQ(result["existingId"], c.existing);
  }
  EXPECT_EQ(storage.count(), 2);
}

// Two identical drinks of one machine, or two identical copy jobs at 09:12: the person or the
// assistant says they are two purchases, and that wins over the same items. The result says
// which purchase of the content it became; no possible-duplicate notice contradicts the mark.
TEST_F(RegisterTest, AnIdenticalPurchaseMarkedSeparateIsStoredAsTheNextPurchase) {
  Json copy_job = vending_machine_drink("コピー A4 白黒");
  copy_job["store"]["name"] = "コンビニ 桜台店";
  copy_job["transaction"]["time"] = "09:12";
  struct Case {
    const char* name;
    Json receipt;
  };
  const std::vector<Case> cases = {
      {"drink without a time", vending_machine_drink("ホットコーヒー")},
      {"copy job at 09:12", copy_job},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir own;
    const Storage book(own / "norimo.db");
    const std::string first = register_one(c.receipt, book, false)["id"];

    // Unmarked, the same content stays a duplicate.
    const Json unmarked = register_one(c.receipt, book, false);
    EXPECT_EQ(unmarked["status"], "duplicate");
    EXPECT_FALSE(unmarked.contains("itemsDiffer"));

    std::vector<std::string> ids = {first};
    for (std::int64_t purchase = 2; purchase <= 3; ++purchase) {
      const Json marked =
          register_many(Json::array({c.receipt}), book, false, {{0, {true, 1}}})["results"][0];
      ASSERT_EQ(marked["status"], "ok") << marked.dump();
      ids.push_back(marked["id"]);
      ASSERT_EQ(marked.value("notices", Json::array()).size(), 1u) << marked.dump();
      const Json& notice = marked["notices"][0];
      EXPECT_EQ(notice["code"], "separate_purchase");
      EXPECT_TRUE(notice["field"].is_null());
      EXPECT_EQ(notice["params"], (Json{{"receiptId", first}, {"purchase", purchase}}));
      EXPECT_NE(notice["message"].get<std::string>().find(first), std::string::npos);
    }
    EXPECT_EQ(book.count(), 3);
    EXPECT_EQ(book.further_purchases(),
              (std::map<std::string, std::int64_t>{{ids[1], 2}, {ids[2], 3}}));
    // Told apart on purpose, they are not a pair to check.
    EXPECT_EQ(list_needing_review(book, {}, -1)["totalCount"], 0);
  }
}

TEST_F(RegisterTest, FurtherPurchasesNumberOnAndAnEditKeepsTheirOwnKeys) {
  register_one(vending_machine_drink("A"), storage, false);
  const std::string second =
      register_one(vending_machine_drink("B"), storage, false, 0, {true, 1})["id"];
  const std::string third =
      register_one(vending_machine_drink("C"), storage, false, 0, {true, 1})["id"];
  EXPECT_EQ(storage.further_purchases(),
            (std::map<std::string, std::int64_t>{{second, 2}, {third, 3}}));

  // An edit of one purchase is no duplicate of the others of its content.
  const Json edited = update_one(
      third, Json{{"items", Json::array({{{"name", "D"}, {"price", 150}}})}}, storage, false);
  EXPECT_EQ(edited["updated"], true) << edited.dump();
  EXPECT_EQ(storage.get(third)["items"][0]["name"], "D");
}

// 詳細 showed 「2026-11-05（ - ）」 and the CSV an empty 曜日 for a receipt given no weekday: a
// missing or null weekday is the date's, by registration and by import alike; a weekday that is
// given stays, and a wrong one is the warning it always was.
TEST_F(RegisterTest, AMissingOrNullWeekdayIsComputedFromTheDate) {
  struct Case {
    const char* name;
    bool has_member;
    Json day_of_week;
    std::string status;
    Json stored;
  };
  const std::vector<Case> cases = {
      {"absent", false, nullptr, "ok", "木"},
      {"null", true, nullptr, "ok", "木"},
      {"given and right", true, "木", "ok", "木"},
      {"given and wrong", true, "月", "warning", nullptr},
  };
  for (const bool by_import : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (by_import ? " (import)" : ""));
      testing::TempDir own;
      const Storage book(own / "norimo.db");
      Json receipt = vending_machine_drink("麦茶");
      receipt["transaction"]["date"] = "2026-11-05";
      if (c.has_member) receipt["transaction"]["dayOfWeek"] = c.day_of_week;
      const Json result = by_import ? import_json(Json{{"version", "1"}, {"receipts", {receipt}}},
                                                  book)["results"][0]
                                    : register_one(receipt, book, false);
      ASSERT_EQ(result["status"], c.status) << result.dump();
      if (c.stored.is_null()) {
        EXPECT_EQ(
            result["warnings"],
            Json::array({"transaction.date(2026-11-05)は木曜日ですが dayOfWeek=月 と矛盾します"}));
        continue;
      }
      EXPECT_EQ(book.get(result["id"])["transaction"]["dayOfWeek"], c.stored);
    }
  }
}

TEST(RegisterManyShape, ANonArrayIsAProgrammingError) {
  testing::TempDir dir;
  const Storage storage(dir / "norimo.db");
  EXPECT_THROW(register_many(Json::object(), storage, false), std::invalid_argument);
}

}  // namespace
}  // namespace norimo
