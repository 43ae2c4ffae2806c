/*
 * Exercises how a patch is laid over a stored receipt document and how two documents are compared.
 * apply_patch checks the shape of the patch, throws PatchError with a code and message at the
 * first problem, and otherwise returns a candidate without id and createdAt; its items part can
 * also be called directly as apply_items_patch. compute_diff lists changes as path to [old, new],
 * and compute_tax_changes breaks tax entries down by rate. Patching judges structure, not member
 * values, which are left for model validation. Tests build fresh documents, so they share no
 * state.
 */
#include "norimo/model/patches.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norimo {
namespace {

Json item(const char* name, int price) {
  // The JSON library turns a list of name and value pairs into an object. Members without a real
  // value are still present, so two such items differ in name and price alone, which the diff
  // expectations rely on.
  return Json{{"name", name},
              {"price", price},
              {"quantity", 1},
              {"reducedTax", false},
              {"category", nullptr}};
}

// A stored receipt document with three items A, B, C.
Json stored_document() {
  // The weekday 水 is the right one for 2024-05-01, so the weekday tests can tell a kept value from
  // the 木 computed for the next day. The null members matter to the diff tests, where null against
  // absent is no change.
  Json document = Json::parse(R"({
    "id": "rcpt_20240501_0123abcd",
    "store": {"name": "A店", "address": "東京", "phone": "03", "registrationNumber": null},
    "transaction": {"date": "2024-05-01", "dayOfWeek": "水", "time": "10:00"},
    "items": [],
    "total": 600,
    "payment": {"method": "現金", "amount": 600},
    "taxStyle": "内税",
    "tax": null,
    "source": {"image": "a.jpg", "bbox": null, "detectionId": null},
    "note": "memo",
    "createdAt": "2024-05-01T01:00:00Z"
  })");
  // Assigning to the existing member keeps items in its place between transaction and total.
  document["items"] = Json::array({item("A", 100), item("B", 200), item("C", 300)});
  return document;
}

// Code and message are both compared exactly, so rewording a message means changing its row.
struct ErrorCase {
  std::string name;
  Json patch;
  std::string code;
  std::string message;
};

TEST(ApplyPatch, RefusesStructuralProblemsWithCodeAndMessageInCheckOrder) {
  // Checks run from the outside in: empty patch, unknown top-level names, shape of nested objects,
  // then items, where update comes before remove. Rows with two problems show which one wins:
  // store as text beside tax_style reports the unknown name. Unknown names are listed sorted, so
  // id and createdAt come out as ['createdAt', 'id'].
  const std::vector<ErrorCase> cases = {
      {"empty", Json::object(), "empty_patch", "patch オブジェクトが空です"},
      {"storage-only members", Json{{"id", "x"}, {"createdAt", "y"}}, "unknown_field",
       "patch に未知のキーがあります: ['createdAt', 'id']"},
      {"unknown before nested shape", Json{{"store", "ABC"}, {"tax_style", "外税"}},
       "unknown_field", "patch に未知のキーがあります: ['tax_style']"},
      {"nested as text", Json{{"store", "ABC"}}, "invalid_patch",
       "patch.store はオブジェクトを指定してください"},
      {"nested as array", Json{{"payment", Json::array()}}, "invalid_patch",
       "patch.payment はオブジェクトを指定してください"},
      {"nested shape before items", Json{{"items", 5}, {"source", 1}}, "invalid_patch",
       "patch.source はオブジェクトを指定してください"},
      {"items null", Json{{"items", nullptr}}, "invalid_items_patch",
       "items は配列、または {update,remove,add} 操作オブジェクトを指定してください"},
      {"items text", Json{{"items", "all"}}, "invalid_items_patch",
       "items は配列、または {update,remove,add} 操作オブジェクトを指定してください"},
      {"unknown items operation", Json::parse(R"({"items": {"move": 1, "add": [], "clear": 1}})"),
       "unknown_field", "items パッチに未知のキー: ['clear', 'move']"},
      {"update entry without fields", Json::parse(R"({"items": {"update": [{"index": 0}]}})"),
       "invalid_items_patch", R"(items.update の各要素は {"index": int, "fields": object} 形式)"},
      {"update entry not an object", Json::parse(R"({"items": {"update": [3]}})"),
       "invalid_items_patch", R"(items.update の各要素は {"index": int, "fields": object} 形式)"},
      {"update not an array", Json::parse(R"({"items": {"update": 3}})"), "invalid_items_patch",
       R"(items.update の各要素は {"index": int, "fields": object} 形式)"},
      {"update index past the end",
       Json::parse(R"({"items": {"update": [{"index": 3, "fields": {}}]}})"), "index_out_of_range",
       "items.update の index=3 は範囲外 (0..2)"},
      {"update index negative",
       Json::parse(R"({"items": {"update": [{"index": -1, "fields": {}}]}})"), "index_out_of_range",
       "items.update の index=-1 は範囲外 (0..2)"},
      {"update index fraction",
       Json::parse(R"({"items": {"update": [{"index": 1.5, "fields": {}}]}})"),
       "index_out_of_range", "items.update の index=1.5 は範囲外 (0..2)"},
      {"update index whole float",
       Json::parse(R"({"items": {"update": [{"index": 1.0, "fields": {}}]}})"),
       "index_out_of_range", "items.update の index=1.0 は範囲外 (0..2)"},
      {"update index null",
       Json::parse(R"({"items": {"update": [{"index": null, "fields": {}}]}})"),
       "index_out_of_range", "items.update の index=None は範囲外 (0..2)"},
      {"update index true",
       Json::parse(R"({"items": {"update": [{"index": true, "fields": {}}]}})"),
       "index_out_of_range", "items.update の index=True は範囲外 (0..2)"},
      {"update index text shown bare",
       Json::parse(R"({"items": {"update": [{"index": "0", "fields": {}}]}})"),
       "index_out_of_range", "items.update の index=0 は範囲外 (0..2)"},
      {"update fields not an object",
       Json::parse(R"({"items": {"update": [{"index": 0, "fields": 5}]}})"), "invalid_items_patch",
       "items.update[].fields は object"},
      {"earlier entry's index before later entry's shape",
       Json::parse(R"({"items": {"update": [{"index": 9, "fields": {}}, {"index": 0}]}})"),
       "index_out_of_range", "items.update の index=9 は範囲外 (0..2)"},
      {"update before remove",
       Json::parse(R"({"items": {"remove": [1, 1], "update": [{"index": 0, "fields": 1}]}})"),
       "invalid_items_patch", "items.update[].fields は object"},
      {"duplicate remove", Json::parse(R"({"items": {"remove": [1, 1]}})"),
       "duplicate_remove_index", "items.remove に重複インデックスがあります: [1, 1]"},
      {"duplicates found before ranges", Json::parse(R"({"items": {"remove": [5, 5]}})"),
       "duplicate_remove_index", "items.remove に重複インデックスがあります: [5, 5]"},
      {"duplicate compared as JSON values", Json::parse(R"({"items": {"remove": [2, 0, 2.0]}})"),
       "duplicate_remove_index", "items.remove に重複インデックスがあります: [2, 0, 2.0]"},
      {"remove past the end", Json::parse(R"({"items": {"remove": [0, 7, -2]}})"),
       "index_out_of_range", "items.remove の index=7 は範囲外 (0..2)"},
      {"remove text", Json::parse(R"({"items": {"remove": ["1"]}})"), "index_out_of_range",
       "items.remove の index=1 は範囲外 (0..2)"},
      {"remove not an array", Json::parse(R"({"items": {"remove": 1}})"), "index_out_of_range",
       "items.remove の index=1 は範囲外 (0..2)"},
      {"add element not an object", Json::parse(R"({"items": {"add": [5]}})"),
       "invalid_items_patch", "items.add の各要素は object"},
      {"add not an array", Json::parse(R"({"items": {"add": {"name": "x"}}})"),
       "invalid_items_patch", "items.add の各要素は object"},
      {"not an object", Json::array({1}), "invalid_patch",
       "patch はオブジェクトを指定してください"},
  };
  // One document serves the whole table, so a refused patch that left a trace in it would be
  // caught by the comparison after the loop.
  const Json existing = stored_document();
  // With three items the valid positions are 0 to 2, and they must be JSON integers: 1.0, "0" and
  // true are refused. Duplicates in remove are looked for before ranges and by JSON equality, so
  // [5, 5] is a duplicate rather than out of range, and 2 equals 2.0. Each update entry is checked
  // whole before the next: index 9 is reported ahead of the second entry's absent fields.
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      apply_patch(existing, c.patch);
      // Reached when apply_patch returns normally, which is the failure. Exceptions of other types
      // pass through to GoogleTest, which fails the test.
      ADD_FAILURE() << "no PatchError";
    } catch (const PatchError& error) {
      EXPECT_EQ(error.code(), c.code);
      EXPECT_EQ(error.message(), c.message);
      // Code that reads what() alone must see the same text as message().
      EXPECT_STREQ(error.what(), c.message.c_str());
    }
  }
  EXPECT_EQ(existing, stored_document());
}

TEST(ApplyPatch, ShowsTheLastPositionOfAnEmptyItemListAsMinusOne) {
  Json existing = stored_document();
  // Null items count as an empty list. The end of the range is the size minus one, 0 - 1 = -1, so
  // even index 0 is refused.
  existing["items"] = nullptr;
  try {
    apply_patch(existing, Json::parse(R"({"items": {"remove": [0]}})"));
    ADD_FAILURE() << "no PatchError";
  } catch (const PatchError& error) {
    EXPECT_EQ(error.message(), "items.remove の index=0 は範囲外 (0..-1)");
  }
}

TEST(ApplyPatch, MergesNestedObjectsAndReplacesTopMembers) {
  const Json existing = stored_document();
  // Three kinds of change meet in one patch. store and payment are merged member by member, so
  // address and method survive; source given as null replaces the whole object; scalars and the
  // tax list are replaced outright. Null inside store sets phone to null and does not remove it.
  Json candidate =
      apply_patch(existing, Json::parse(R"({"store": {"phone": null, "name": "B店"}, "source": null,
                               "note": null, "total": 700, "taxStyle": "外税",
                               "tax": [{"rate": 10, "amount": 64}],
                               "payment": {"amount": 700, "extra": {"deep": [1]}}})"));
  // The candidate goes without the system members: parse_receipt refuses id as undeclared, so a
  // kept one would make the patched receipt invalid.
  EXPECT_FALSE(candidate.contains("id"));
  EXPECT_FALSE(candidate.contains("createdAt"));
  EXPECT_EQ(candidate["store"], Json::parse(R"({"name": "B店", "address": "東京", "phone": null,
                                                "registrationNumber": null})"));
  EXPECT_TRUE(candidate["source"].is_null());
  EXPECT_TRUE(candidate["note"].is_null());
  EXPECT_EQ(candidate["total"], 700);
  EXPECT_EQ(candidate["taxStyle"], "外税");
  EXPECT_EQ(candidate["tax"], Json::parse(R"([{"rate": 10, "amount": 64}])"));
  // Member values are not judged here: the undeclared member is left for model validation.
  EXPECT_EQ(candidate["payment"],
            Json::parse(R"({"method": "現金", "amount": 700, "extra": {"deep": [1]}})"));
  EXPECT_EQ(candidate["items"], existing["items"]);
  EXPECT_EQ(candidate["transaction"], existing["transaction"]);
}

TEST(ApplyPatch, SharesNothingWithTheStoredDocument) {
  const Json existing = stored_document();
  // Copied before the call, so the last comparison covers both apply_patch itself and the writes
  // to the candidate.
  const Json before = existing;
  // The patch names note alone, so store, items and transaction are carried over untouched; these
  // are the parts where shared storage would show.
  Json candidate = apply_patch(existing, Json{{"note", "x"}});
  candidate["store"]["name"] = "changed";
  candidate["items"][0]["price"] = 1;
  candidate["transaction"]["date"] = "1999-01-01";
  EXPECT_EQ(existing, before);
}

TEST(ApplyPatch, NestedPatchOnAMissingObjectStartsFromEmpty) {
  Json existing = stored_document();
  // Null and absent are treated alike: both give an empty object to merge into. The result may be
  // incomplete, as payment without its method is here, and is still returned without an error.
  existing["source"] = nullptr;
  existing.erase("payment");
  const Json candidate = apply_patch(
      existing, Json::parse(R"({"source": {"image": "b.jpg"}, "payment": {"amount": 1}})"));
  EXPECT_EQ(candidate["source"], Json::parse(R"({"image": "b.jpg"})"));
  EXPECT_EQ(candidate["payment"], Json::parse(R"({"amount": 1})"));
}

TEST(ApplyPatch, LetsAMemberGivenUnderItsOtherNameReplaceTheStoredOne) {
  // The stored records hold the JSON names and the patch gives the internal ones. The stored name
  // has to go, because parse_receipt refuses a record holding both as duplicate_member. The
  // replacement is appended and therefore stands last in the expected objects. This works inside
  // nested objects and item fields; at the top level tax_style is an unknown key, as the error
  // table shows.
  const Json candidate = apply_patch(
      stored_document(), Json::parse(R"({"store": {"registration_number": "T1234567890123"},
                      "transaction": {"day_of_week": "木"},
                      "items": {"update": [{"index": 1, "fields": {"reduced_tax": true}}]}})"));
  EXPECT_EQ(candidate["store"], Json::parse(R"({"name": "A店", "address": "東京", "phone": "03",
                                                "registration_number": "T1234567890123"})"));
  EXPECT_EQ(candidate["transaction"],
            Json::parse(R"({"date": "2024-05-01", "time": "10:00", "day_of_week": "木"})"));
  EXPECT_EQ(candidate["items"][1], Json::parse(R"({"name": "B", "price": 200, "quantity": 1,
                                                   "category": null, "reduced_tax": true})"));
}

TEST(ApplyPatch, SetsTheWeekdayOfANewDateUnlessOneIsGiven) {
  struct Case {
    std::string name;
    Json transaction_patch;
    Json expected_weekday;
  };
  // A new valid date brings its own weekday, so 2024-05-02 turns 水 into 木, unless the patch names
  // the weekday itself. Presence counts, not the value: a null weekday stays null. A date that
  // cannot be read leaves the stored weekday in place and raises no error at this stage.
  const std::vector<Case> cases = {
      {"new date", Json{{"date", "2024-05-02"}}, "木"},
      {"weekday given", Json{{"date", "2024-05-02"}, {"dayOfWeek", "月"}}, "月"},
      {"weekday given as null", Json{{"date", "2024-05-02"}, {"dayOfWeek", nullptr}}, nullptr},
      {"invalid date keeps the stored weekday", Json{{"date", "2024-13-40"}}, "水"},
      {"empty date keeps the stored weekday", Json{{"date", ""}}, "水"},
      {"null date keeps the stored weekday", Json{{"date", nullptr}}, "水"},
      {"no date", Json{{"time", "11:00"}}, "水"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json candidate =
        apply_patch(stored_document(), Json{{"transaction", c.transaction_patch}});
    EXPECT_EQ(candidate["transaction"]["dayOfWeek"], c.expected_weekday);
  }
  // The internal name counts as given too. A computed dayOfWeek beside day_of_week would leave the
  // record with both names, which parse_receipt refuses.
  const Json by_internal_name =
      apply_patch(stored_document(),
                  Json{{"transaction", Json{{"date", "2024-05-02"}, {"day_of_week", "金"}}}});
  EXPECT_FALSE(by_internal_name["transaction"].contains("dayOfWeek"));
  EXPECT_EQ(by_internal_name["transaction"]["day_of_week"], "金");
}

TEST(ApplyItemsPatch, UpdatesRemovesAndAddsAtStoredPositions) {
  const Json stored = stored_document()["items"];
  struct Case {
    std::string name;
    Json patch;
    Json expected;
  };
  // Expected items are edited copies of the stored ones, so members that the update does not name
  // must survive.
  Json c_at_300 = stored[2];
  c_at_300["price"] = 350;
  // Only name and price are set, and X must come out just so: add does not fill in defaults.
  Json x = Json{{"name", "X"}, {"price", 5}};
  Json b_cleared = stored[1];
  b_cleared["category"] = "食費";
  b_cleared["quantity"] = nullptr;
  // Positions mean the list as stored, whatever else the patch does. In the combined row index 2
  // is C, index 0 is removed and X is appended, giving B, C at 350, X; had the removal come first,
  // index 2 would lie past the end. Updates run in the order given, so the later one wins, and an
  // update to an item that is also removed is lost. A null operation counts as absent.
  const std::vector<Case> cases = {
      {"combined",
       Json{{"update", Json::array({Json{{"index", 2}, {"fields", {{"price", 350}}}}})},
            {"remove", Json::array({0})},
            {"add", Json::array({x})}},
       Json::array({stored[1], c_at_300, x})},
      {"later update wins",
       Json{{"update", Json::array({Json{{"index", 2}, {"fields", {{"price", 1}}}},
                                    Json{{"index", 2}, {"fields", {{"price", 350}}}}})}},
       Json::array({stored[0], stored[1], c_at_300})},
      {"null member becomes null",
       Json{{"update",
             Json::array(
                 {Json{{"index", 1}, {"fields", {{"category", "食費"}, {"quantity", nullptr}}}}})}},
       Json::array({stored[0], b_cleared, stored[2]})},
      {"removal order does not matter", Json{{"remove", Json::array({0, 2})}},
       Json::array({stored[1]})},
      {"remove highest first", Json{{"remove", Json::array({2, 0})}}, Json::array({stored[1]})},
      {"update of a removed item",
       Json{{"update", Json::array({Json{{"index", 0}, {"fields", {{"price", 9}}}}})},
            {"remove", Json::array({0})}},
       Json::array({stored[1], stored[2]})},
      {"empty operations", Json::object(), stored},
      {"null and empty operations",
       Json{{"update", nullptr}, {"remove", Json::array()}, {"add", nullptr}}, stored},
      {"array replaces, elements unexamined", Json::array({5, "x"}), Json::array({5, "x"})},
      {"empty array", Json::array(), Json::array()},
  };
  // The array form replaces the list without looking at its elements, so 5 passes here although
  // add refuses it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(apply_items_patch(stored, c.patch), c.expected);
  }
}

TEST(ApplyPatch, TakesItemsPatchesOnTheStoredList) {
  const Json candidate =
      apply_patch(stored_document(), Json::parse(R"({"items": {"remove": [1]}})"));
  EXPECT_EQ(candidate["items"].size(), 2u);
  EXPECT_EQ(candidate["items"][1]["name"], "C");
  // An empty array is a replacement like any other and clears the list.
  EXPECT_EQ(apply_patch(stored_document(), Json{{"items", Json::array()}})["items"], Json::array());
}

TEST(ComputeDiff, IsEmptyForIdenticalDocumentsAndIgnoresSystemMembers) {
  const Json before = stored_document();
  EXPECT_EQ(compute_diff(before, before), Json::object());
  Json after = before;
  // A candidate from apply_patch has neither id nor createdAt, so counting them would report a
  // change in each comparison with a stored document.
  after.erase("id");
  after["createdAt"] = "2030-01-01T00:00:00Z";
  EXPECT_EQ(compute_diff(before, after), Json::object());
}

TEST(ComputeDiff, NamesEveryChangedPath) {
  const Json before = stored_document();
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, Json>> changes;  // JSON pointer, new value
    Json expected;
  };
  // Dots lead into nested objects and [i] into items. A null object compares like one whose
  // members are null, so setting source to null lists image alone; bbox and detectionId were null
  // before. 600 and 600.0 are equal. Tax that starts as null is reported whole, without
  // tax_changes.
  const std::vector<Case> cases = {
      {"nested member", {{"/store/name", "B店"}}, Json{{"store.name", {"A店", "B店"}}}},
      {"nested object to null drops only set members",
       {{"/source", nullptr}},
       Json{{"source.image", {"a.jpg", nullptr}}}},
      {"null to nested object",
       {{"/store", nullptr}},
       Json{{"store.name", {"A店", nullptr}},
            {"store.address", {"東京", nullptr}},
            {"store.phone", {"03", nullptr}}}},
      {"scalars",
       {{"/total", 700}, {"/note", nullptr}},
       Json{{"total", {600, 700}}, {"note", {"memo", nullptr}}}},
      {"numbers compare as values", {{"/total", 600.0}}, Json::object()},
      {"tax from null to array gives no tax changes",
       {{"/tax", Json::parse(R"([{"rate": 10, "amount": 55}])")}},
       Json{{"tax", {nullptr, Json::parse(R"([{"rate": 10, "amount": 55}])")}}}},
      {"item member", {{"/items/2/price", 310}}, Json{{"items[2].price", {300, 310}}}},
      {"new item member", {{"/items/0/note", "x"}}, Json{{"items[0].note", {nullptr, "x"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json after = before;
    // A pointer to a member that does not exist creates it, as "/items/0/note" does; the old side
    // of that change then reads null.
    for (const auto& [pointer, value] : c.changes) after[Json::json_pointer(pointer)] = value;
    const Json diff = compute_diff(before, after);
    // Member order carries no meaning: compare sorted.
    EXPECT_EQ(nlohmann::json(diff), nlohmann::json(c.expected)) << diff.dump();
  }
}

TEST(ComputeDiff, ComparesItemsByPosition) {
  const Json before = stored_document();
  Json after = before;
  // Items are not matched by content. With A gone, B moves to position 0 and is compared with A,
  // and C with B; members that agree there stay out. The position left on one side alone is listed
  // whole, C against null.
  after["items"].erase(0);
  EXPECT_EQ(nlohmann::json(compute_diff(before, after)), nlohmann::json::parse(R"({
      "items[0].name": ["A", "B"], "items[0].price": [100, 200],
      "items[1].name": ["B", "C"], "items[1].price": [200, 300],
      "items.length": [3, 2],
      "items[2]": [{"name": "C", "price": 300, "quantity": 1, "reducedTax": false,
                    "category": null}, null]})"));

  Json grown = before;
  // Appending keeps positions 0 to 2 aligned, so the length and the new item are the whole diff.
  grown["items"].push_back(item("D", 400));
  EXPECT_EQ(nlohmann::json(compute_diff(before, grown)), nlohmann::json::parse(R"({
      "items.length": [3, 4],
      "items[3]": [null, {"name": "D", "price": 400, "quantity": 1, "reducedTax": false,
                          "category": null}]})"));

  Json emptied = before;
  emptied["items"] = nullptr;
  const Json diff = compute_diff(before, emptied);
  EXPECT_EQ(diff["items.length"], Json::array({3, 0}));
  EXPECT_EQ(diff["items[0]"][1], nullptr);
  // One entry for the length, which is 0 for null items, and one for each of the three lost items:
  // 1 + 3 = 4.
  EXPECT_EQ(diff.size(), 4u);
}

TEST(ComputeDiff, ReportsTaxChangesBesideTheWholeTax) {
  Json before = stored_document();
  // Set before the copy is taken, so both sides agree and taxStyle stays out of the diff.
  before["taxStyle"] = "外税";
  before["tax"] = Json::parse(R"([{"rate": 10, "amount": 100, "taxableAmount": 1000}])");
  Json after = before;
  after["tax"] = Json::parse(R"([{"rate": 8, "amount": 40, "taxableAmount": 500},
                                 {"rate": 10, "amount": 150, "taxableAmount": 1000}])");
  // Entries are matched by rate, not by position: rate 10 moves from position 0 to 1 and is still
  // compared with itself, giving amount 100 to 150 while the equal taxableAmount is left out. Rate
  // 8 has no partner, so it is given whole with a null field.
  const Json diff = compute_diff(before, after);
  EXPECT_EQ(diff["tax"], Json::array({before["tax"], after["tax"]}));
  EXPECT_EQ(
      diff["tax_changes"].dump(),
      R"([{"rate":8,"field":null,"old":null,"new":{"rate":8,"amount":40,"taxableAmount":500}},)"
      R"({"rate":10,"field":"amount","old":100,"new":150}])");
  EXPECT_EQ(diff.size(), 2u);

  Json reordered = after;
  // Swapping the entries changes the list, so tax is reported, but nothing differs rate by rate.
  // tax_changes is then absent rather than an empty list.
  std::swap(reordered["tax"][0], reordered["tax"][1]);
  const Json reorder_diff = compute_diff(after, reordered);
  EXPECT_TRUE(reorder_diff.contains("tax"));
  EXPECT_FALSE(reorder_diff.contains("tax_changes"));
}

TEST(ComputeTaxChanges, ListsRatesAscendingAndMembersByCodePoint) {
  // The entry without a rate has nothing to be matched by and does not appear in the result.
  const Json before = Json::parse(R"([{"rate": 10, "amount": 100, "taxableAmount": 1000},
                                       {"rate": 8, "amount": 40}, {"amount": 1}])");
  // 10.0 and 10 are the same rate, and the later entry counts, so the new side reads 110 and 1100
  // rather than 90 and 900. Rate 8 is gone and is given whole with new as null; it is listed first
  // although it stands second in the input.
  const Json after = Json::parse(R"([{"rate": 10.0, "amount": 90, "taxableAmount": 900},
                                      {"rate": 10, "amount": 110, "taxableAmount": 1100}])");
  EXPECT_EQ(compute_tax_changes(before, after).dump(),
            R"([{"rate":8,"field":null,"old":{"rate":8,"amount":40},"new":null},)"
            R"({"rate":10,"field":"amount","old":100,"new":110},)"
            R"({"rate":10,"field":"taxableAmount","old":1000,"new":1100}])");
  // Null stands for no tax entries. Called directly, the function answers no change with an empty
  // list, where compute_diff leaves its member out.
  EXPECT_EQ(compute_tax_changes(nullptr, nullptr), Json::array());
  EXPECT_EQ(compute_tax_changes(before, before), Json::array());
}

}  // namespace
}  // namespace norimo
