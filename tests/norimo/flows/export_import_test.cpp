/*
 * Drives receipts out of a book and back in, and checks that none is lost, doubled or changed on
 * the way. The tests fill a fresh book through register_one, take the envelope from
 * export_all_json and hand it to import_json, then compare the summary's counts and indexed
 * results with what the book holds. Payloads with a wrong shape must give a single error object
 * and leave the book empty. Later tests cover the separatePurchases marks, which point at receipts
 * by their index, so a test that reorders the receipts must renumber the marks too.
 */
#include "norimo/flows/export_import.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "norimo/flows/register.h"
#include "norimo/storage/storage.h"
#include "support/receipt_fixtures.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace norimo {
namespace {

using testing::cafe_without_time;
using testing::gaizei_drugstore;
using testing::naizei_supermarket;
using testing::vending_machine_drink;

using norimo::testing::member_names;

// Builds the smallest envelope the tests need, with no separatePurchases member; a test that wants
// marks adds them itself. The receipts go in unchecked, so elements that are not receipts can be
// passed on purpose.
Json envelope_of(Json receipts) {
  return Json{{"version", "1"}, {"exportedAt", "2024-06-01T00:00:00Z"}, {"receipts", receipts}};
}

class ExportImportTest : public ::testing::Test {
 protected:
  // ASSERT_EQ returns only from this helper, so after a failure the calling test still goes on
  // with a partly filled book. Receipts that draw warnings need allow_warnings, otherwise their
  // status is not "ok".
  void store_all(const std::vector<Json>& receipts, bool allow_warnings = false) {
    for (const Json& receipt : receipts) {
      ASSERT_EQ(register_one(receipt, storage, allow_warnings)["status"], "ok");
    }
  }

  // Must stay above storage: members are built in declaration order, and the database path comes
  // from dir. On teardown storage goes first, while dir still exists.
  testing::TempDir dir;
  Storage storage{dir / "norimo.db"};
};

TEST_F(ExportImportTest, AnEmptyBookExportsAnEmptyList) {
  const Json envelope = export_all_json(storage);

  // The comparison covers the whole list of names, so it also shows that separatePurchases is
  // absent when the book has no further purchases.
  EXPECT_EQ(member_names(envelope),
            (std::vector<std::string>{"version", "exportedAt", "receipts"}));
  EXPECT_EQ(envelope["version"], "1");
  // regex_match must cover the whole text, so fractions of a second or an offset such as +00:00
  // would fail here.
  EXPECT_TRUE(std::regex_match(envelope["exportedAt"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")))
      << envelope["exportedAt"];
  EXPECT_EQ(envelope["receipts"], Json::array());
}

TEST_F(ExportImportTest, ExportedReceiptsLoseOnlyTheirSystemFields) {
  store_all({naizei_supermarket(), gaizei_drugstore(), cafe_without_time()});

  const Json receipts = export_all_json(storage)["receipts"];

  // An ASSERT, because the lines below index up to receipts[2].
  ASSERT_EQ(receipts.size(), 3u);
  // Newest date first.
  EXPECT_EQ(receipts[0]["store"]["name"], "ドラッグひかり 駅前店");
  EXPECT_EQ(receipts[2]["store"]["name"], "喫茶こもれび");
  for (const Json& receipt : receipts) {
    EXPECT_EQ(member_names(receipt),
              (std::vector<std::string>{"store", "transaction", "items", "total", "payment",
                                        "taxStyle", "tax", "source", "note"}));
  }
  // Together with the member list checked above, this shows that empty values are written as
  // explicit nulls and not left out.
  EXPECT_TRUE(receipts[2]["note"].is_null());
  EXPECT_TRUE(receipts[2]["source"].is_null());
  EXPECT_TRUE(receipts[2]["tax"].is_null());
}

TEST(StripSystemFields, RemovesIdAndCreatedAtAndKeepsTheRestInOrder) {
  const Json document = {{"id", "rcpt_20240501_c8c208cd"},
                         {"store", {{"name", "A"}}},
                         {"total", 1},
                         {"createdAt", "2024-05-01T03:04:05Z"},
                         {"note", nullptr}};

  // The null note stays: members are dropped by name, not for being empty.
  EXPECT_EQ(strip_system_fields(document),
            (Json{{"store", {{"name", "A"}}}, {"total", 1}, {"note", nullptr}}));
  EXPECT_EQ(document.size(), 5u);
}

TEST_F(ExportImportTest, AnExportImportedIntoItsOwnBookComesBackAsDuplicates) {
  store_all({naizei_supermarket(), gaizei_drugstore()});
  // Taken before the import, so the last comparison can show that the duplicates left the stored
  // receipts, ids included, untouched.
  const Json stored = storage.list();

  const Json summary = import_json(export_all_json(storage), storage);

  EXPECT_EQ(member_names(summary),
            (std::vector<std::string>{"imported", "duplicates", "warnings", "errors", "results"}));
  EXPECT_EQ(summary["imported"], 0);
  EXPECT_EQ(summary["duplicates"], 2);
  // Results follow the order of the file, and the export lists receipts in the order of
  // storage.list(), so result n has to name the id of stored[n].
  EXPECT_EQ(summary["results"][0]["existingId"], stored[0]["id"]);
  EXPECT_EQ(summary["results"][1]["existingId"], stored[1]["id"]);
  EXPECT_EQ(storage.list(), stored);
}

TEST_F(ExportImportTest, AnExportImportedIntoAnEmptyBookReproducesIt) {
  store_all({naizei_supermarket(), gaizei_drugstore(), cafe_without_time()});
  const Json exported = export_all_json(storage);
  testing::TempDir other_dir;
  const Storage other(other_dir / "norimo.db");

  const Json summary = import_json(exported, other);

  EXPECT_EQ(summary["imported"], 3);
  EXPECT_EQ(summary["errors"], 0);
  // Only the receipts are compared, since exportedAt may differ between the two exports.
  EXPECT_EQ(export_all_json(other)["receipts"], exported["receipts"]);
}

TEST_F(ExportImportTest, ReceiptsStoredPastTheirWarningsNeedAllowWarningsAgain) {
  // The added tax breakdown is enough to draw a warning from this receipt, so both receipts here
  // can be stored only with allow_warnings.
  Json naizei_with_tax = naizei_supermarket();
  naizei_with_tax["tax"] = Json::parse(R"([{"rate": 8, "amount": 44}])");
  store_all({testing::naizei_with_sum_warning(), naizei_with_tax}, true);
  const Json exported = export_all_json(storage);
  testing::TempDir other_dir;
  const Storage other(other_dir / "norimo.db");

  // Acceptance in the first book does not carry over: without the flag both receipts are reported
  // as warnings and neither is stored.
  const Json blocked = import_json(exported, other);
  EXPECT_EQ(blocked["warnings"], 2);
  EXPECT_EQ(blocked["results"][0]["status"], "warning");
  EXPECT_EQ(other.count(), 0);

  const Json forced = import_json(exported, other, true);
  EXPECT_EQ(forced["imported"], 2);
  EXPECT_EQ(other.count(), 2);
}

TEST_F(ExportImportTest, ResultsAreIndexedAcrossChunks) {
  // 120 receipts: chunks of 50, 50 and 20. The receipt at 60 repeats the one at 0 (an earlier
  // chunk) and the one at 110 is not an object.
  Json receipts = Json::array();
  for (int n = 0; n < 120; ++n) receipts.push_back(testing::numbered_receipt(n));
  receipts[60] = receipts[0];
  receipts[110] = "broken";

  const Json summary = import_json(envelope_of(receipts), storage);

  ASSERT_EQ(summary["results"].size(), 120u);
  // The index is the position in the whole file, not in the chunk: receipt 60 is the eleventh of
  // the second chunk and must still report 60, not 10.
  for (int n = 0; n < 120; ++n) EXPECT_EQ(summary["results"][n]["index"], n);
  EXPECT_EQ(summary["results"][60]["status"], "duplicate");
  EXPECT_EQ(summary["results"][60]["existingId"], summary["results"][0]["id"]);
  EXPECT_EQ(summary["results"][110]["status"], "error");
  // 120 receipts less one duplicate and one error; the broken element does not stop its neighbours
  // in the third chunk from being stored.
  EXPECT_EQ(summary["imported"], 118);
  EXPECT_EQ(summary["duplicates"], 1);
  EXPECT_EQ(summary["warnings"], 0);
  EXPECT_EQ(summary["errors"], 1);
}

TEST_F(ExportImportTest, AThousandReceiptsAreAcceptedAndOneMoreIsRefused) {
  // Elements that are not receipts keep this fast: each is judged without a database write.
  const Json thousand = envelope_of(Json(std::vector<Json>(1000, Json(0))));
  const Json accepted = import_json(thousand, storage);
  EXPECT_EQ(accepted["errors"], 1000);
  EXPECT_EQ(accepted["results"][999]["index"], 999);

  // One element too many refuses the file as a whole: the answer is the error object alone, with
  // no counts and no results.
  const Json refused = import_json(envelope_of(Json(std::vector<Json>(1001, Json(0)))), storage);
  EXPECT_EQ(
      refused,
      (Json{{"error",
             {{"code", "too_many_items"},
              {"message",
               "receipts は最大 1000 件まで (指定: 1001 件)。ファイルを分割してください。"}}}}));
}

TEST_F(ExportImportTest, AMalformedEnvelopeIsRefusedBeforeAnythingIsRegistered) {
  // The receipt itself is valid, so the empty book at the end can only be due to the envelope
  // being refused.
  const Json valid_receipts = Json::array({naizei_supermarket()});
  struct Case {
    const char* name;
    Json payload;
    std::string code;
    std::string message;
  };
  // "a text" is a JSON string holding two braces, not an object, as it is never parsed. A missing
  // version and a null one share a message, and the number 1 is refused because the version must
  // be the string "1".
  const std::vector<Case> cases = {
      {"a list", Json::array({envelope_of(valid_receipts)}), "invalid_payload",
       "import payload must be a JSON object"},
      {"a text", "{}", "invalid_payload", "import payload must be a JSON object"},
      {"no version",
       {{"receipts", valid_receipts}},
       "unsupported_version",
       "unsupported export version None (expected '1')"},
      {"version null",
       {{"version", nullptr}, {"receipts", valid_receipts}},
       "unsupported_version",
       "unsupported export version None (expected '1')"},
      {"version '2'",
       {{"version", "2"}, {"receipts", valid_receipts}},
       "unsupported_version",
       "unsupported export version '2' (expected '1')"},
      {"version 1 as a number",
       {{"version", 1}, {"receipts", valid_receipts}},
       "unsupported_version",
       "unsupported export version 1 (expected '1')"},
      {"no receipts", {{"version", "1"}}, "invalid_payload", "'receipts' must be a list"},
      {"receipts an object",
       {{"version", "1"}, {"receipts", {{"a", 1}}}},
       "invalid_payload",
       "'receipts' must be a list"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(import_json(c.payload, storage),
              (Json{{"error", {{"code", c.code}, {"message", c.message}}}}));
  }
  EXPECT_EQ(storage.count(), 0);
}

// Both purchases come back from the export, whichever of them the file lists first, and an
// import into the book they came from changes nothing.
TEST_F(ExportImportTest, FurtherPurchasesMakeTheRoundTripWhole) {
  store_all({vending_machine_drink("ホットコーヒー"), naizei_supermarket()});
  // A drink that differs only in its item name still counts as a duplicate, as the unmarked import
  // at the end shows, so each tea needs {true, 1} to be stored.
  ASSERT_EQ(register_one(vending_machine_drink("緑茶"), storage, false, 0, {true, 1})["status"],
            "ok");
  ASSERT_EQ(register_one(vending_machine_drink("紅茶"), storage, false, 0, {true, 1})["status"],
            "ok");
  const Json exported = export_all_json(storage);
  ASSERT_EQ(exported["separatePurchases"].size(), 2u) << exported.dump();

  Json reversed = exported;
  std::reverse(reversed["receipts"].begin(), reversed["receipts"].end());
  // Reversing moves the receipt at i to last - i, and the marks must follow: with four receipts
  // last is 3, so a mark on 0 becomes 3.
  const std::int64_t last = static_cast<std::int64_t>(reversed["receipts"].size()) - 1;
  for (Json& mark : reversed["separatePurchases"])
    mark["index"] = last - mark["index"].get<std::int64_t>();

  for (const Json& file : {exported, reversed}) {
    testing::TempDir other_dir;
    const Storage other(other_dir / "norimo.db");
    const Json summary = import_json(file, other);
    EXPECT_EQ(summary["imported"], 4) << summary.dump();
    std::multiset<std::string> names;
    for (const Json& receipt : other.list({}, -1)) names.insert(receipt["items"][0]["name"]);
    EXPECT_EQ(names.count("緑茶") + names.count("紅茶") + names.count("ホットコーヒー"), 3u);
    EXPECT_EQ(other.further_purchases().size(), 2u);

    // The second book's own export must carry the marks as well, otherwise the further purchases
    // would not be recognised when they return.
    const Json again = import_json(export_all_json(other), other);
    EXPECT_EQ(again["duplicates"], 4) << again.dump();
    EXPECT_EQ(other.count(), 4);
  }

  // An importer that ignores the member sees the further purchases as duplicates.
  Json unmarked = exported;
  // Without marks, whichever drink is read first is stored and the other two count as its
  // duplicates.
  unmarked.erase("separatePurchases");
  testing::TempDir plain_dir;
  const Storage plain(plain_dir / "norimo.db");
  EXPECT_EQ(import_json(unmarked, plain)["duplicates"], 2);
}

// Two identical drinks stored as two purchases: the file numbers the second, and the first
// must not be taken for the same paper as the second when the file lists the second first.
TEST_F(ExportImportTest, TwoIdenticalPurchasesComeBackAsTwoInEitherOrder) {
  store_all({vending_machine_drink("ホットコーヒー")});
  ASSERT_EQ(
      register_one(vending_machine_drink("ホットコーヒー"), storage, false, 0, {true, 1})["status"],
      "ok");
  const Json exported = export_all_json(storage);
  ASSERT_EQ(exported["separatePurchases"].size(), 1u) << exported.dump();
  Json reversed = exported;
  std::reverse(reversed["receipts"].begin(), reversed["receipts"].end());
  // With two receipts, 1 - index swaps 0 and 1, so the mark stays on the same purchase.
  reversed["separatePurchases"][0]["index"] =
      1 - exported["separatePurchases"][0]["index"].get<int>();

  for (const Json& file : {exported, reversed}) {
    SCOPED_TRACE(file["separatePurchases"].dump());
    testing::TempDir other_dir;
    const Storage other(other_dir / "norimo.db");
    const Json summary = import_json(file, other);
    EXPECT_EQ(summary["imported"], 2) << summary.dump();
    EXPECT_EQ(other.further_purchases().size(), 1u);
    // Importing the same file again must recognise both purchases, the marked one included, and
    // not add a third.
    EXPECT_EQ(import_json(file, other)["duplicates"], 2);
    EXPECT_EQ(other.count(), 2);
  }
}

TEST_F(ExportImportTest, MalformedPurchaseMarksAreRefusedBeforeAnythingIsRegistered) {
  const Json refusal =
      Json{{"error",
            {{"code", "invalid_payload"},
             {"message", "'separatePurchases' must be a list of {index, purchase} of receipts"}}}};
  // In turn: not a list, an element that is not an object, an index beyond the only receipt, and
  // purchase 1 on a receipt that exists, since a mark is only for purchases after the first.
  for (const Json& marks :
       {Json("x"), Json::array({1}), Json::array({{{"index", 5}, {"purchase", 2}}}),
        Json::array({{{"index", 0}, {"purchase", 1}}})}) {
    SCOPED_TRACE(marks.dump());
    Json file = envelope_of(Json::array({vending_machine_drink("A")}));
    file["separatePurchases"] = marks;
    EXPECT_EQ(import_json(file, storage), refusal);
  }
  EXPECT_EQ(storage.count(), 0);
}

// An empty list is a valid payload, unlike a missing one: it gives a full summary of zeros, not an
// error.
TEST_F(ExportImportTest, AnEmptyListImportsNothing) {
  EXPECT_EQ(import_json(envelope_of(Json::array()), storage), (Json{{"imported", 0},
                                                                    {"duplicates", 0},
                                                                    {"warnings", 0},
                                                                    {"errors", 0},
                                                                    {"results", Json::array()}}));
}

}  // namespace
}  // namespace norimo
