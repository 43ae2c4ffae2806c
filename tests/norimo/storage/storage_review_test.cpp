/*
 * Checks the list of stored receipts that still need a look, and the marks that take a receipt off
 * it. Receipts go in through register_one with warnings allowed, and the list is then compared
 * with the warnings registration answered or with those stored_receipt_warnings computes from the
 * full document. Other cases follow a receipt as it leaves the list, by a mark or by a corrected
 * amount, and comes back after an edit of its own. One case changes a row by raw SQL, to reach a
 * state the model refuses.
 */
#include "norimo/storage/storage_review.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "norimo/flows/register.h"
#include "norimo/flows/update.h"
#include "support/receipt_fixtures.h"
#include "support/storage_fixtures.h"

namespace norimo {
namespace {

using testing::cafe_without_time;
using testing::gaizei_drugstore;
using testing::naizei_supermarket;
using testing::naizei_with_sum_warning;
using testing::numbered_receipt;
using testing::vending_machine_drink;

// The conversion throws when the value is not an array of strings, so a malformed warnings field
// fails the test instead of comparing as empty.
std::vector<std::string> texts(const Json& array) {
  return array.get<std::vector<std::string>>();
}

// Keeps the page's order, which the comparisons below rely on.
std::vector<std::string> ids_of(const Json& receipts) {
  std::vector<std::string> ids;
  for (const Json& receipt : receipts) ids.push_back(receipt["id"]);
  return ids;
}

class ReviewListTest : public ::testing::Test {
 protected:
  // Registers the receipt past its warnings; answers its id and the warnings registration gave.
  std::pair<std::string, std::vector<std::string>> stored(Json raw) {
    // Without allowed warnings the receipts these tests need might not be stored; the expectation
    // below prints the whole answer when no id came back.
    const Json result = register_one(raw, book.storage(), /*allow_warnings=*/true);
    EXPECT_TRUE(result.contains("id")) << result.dump();
    return {result.value("id", ""), texts(result["warnings"])};
  }

  testing::StorageFixture book;
};

// Six receipts are stored and four carry warnings. The two clean ones must be missing from both
// the page and the total count.
TEST_F(ReviewListTest, ListsWarnedReceiptsInListOrderWithRegistrationsWarnings) {
  Json wrong_weekday = cafe_without_time();
  wrong_weekday["transaction"]["dayOfWeek"] = "月";  // 2024-04-28 is a Sunday
  Json gaizei_off = gaizei_drugstore();  // both tax bands off: their warnings keep rate order
  gaizei_off["tax"][0]["taxableAmount"] = 241;
  gaizei_off["tax"][1]["taxableAmount"] = 650;
  Json same_day_later = naizei_with_sum_warning();
  same_day_later["transaction"]["time"] = "20:00";
  same_day_later["note"] = "later";
  same_day_later["items"][0]["name"] = "別の品";  // another purchase, not the same paper again

  stored(naizei_supermarket());
  stored(numbered_receipt(1));
  const auto weekday = stored(wrong_weekday);
  const auto taxes = stored(gaizei_off);
  const auto sum = stored(naizei_with_sum_warning());
  const auto later = stored(same_day_later);
  // Guards the comparison below: two empty warning lists would agree without proving anything.
  ASSERT_FALSE(taxes.second.empty());

  const Json page = list_needing_review(book.storage(), {}, 50);
  EXPECT_EQ(page["totalCount"], 4);
  // Newest date first, then the later time on the same day.
  EXPECT_EQ(ids_of(page["receipts"]),
            (std::vector<std::string>{taxes.first, later.first, sum.first, weekday.first}));
  for (const Json& receipt : page["receipts"]) {
    // Picks the warnings registration gave for this id; the order of the ids was already checked
    // above.
    const auto& expected = receipt["id"] == taxes.first   ? taxes.second
                           : receipt["id"] == later.first ? later.second
                           : receipt["id"] == sum.first   ? sum.second
                                                          : weekday.second;
    EXPECT_EQ(texts(receipt["warnings"]), expected) << receipt["id"];
    // The document as the listing answers it, with the warnings and notices last.
    EXPECT_EQ(receipt["notices"], Json::array()) << receipt["id"];
    // With the two added fields removed, the rest must equal what the storage answers for the same
    // id.
    Json without = receipt;
    without.erase("warnings");
    without.erase("notices");
    EXPECT_EQ(without, book.storage().get(receipt["id"]));
    // Removing the fields above loses their place, so their position at the end is checked on the
    // keys of the original document.
    EXPECT_EQ((--receipt.end()).key(), "notices");
    EXPECT_EQ((--(--receipt.end())).key(), "warnings");
  }

  // Limit 2 at offset 1 skips the newest receipt and takes the next two. The total count still
  // covers all four, whatever the page holds.
  const Json second = list_needing_review(book.storage(), {}, 2, 1);
  EXPECT_EQ(second["totalCount"], 4);
  EXPECT_EQ(ids_of(second["receipts"]), (std::vector<std::string>{later.first, sum.first}));
  // A limit of 0 and an offset past the last of the four both answer an empty array, not null.
  EXPECT_EQ(list_needing_review(book.storage(), {}, 0)["receipts"], Json::array());
  EXPECT_EQ(list_needing_review(book.storage(), {}, -1, 10)["receipts"], Json::array());

  // The filter narrows the total count as well as the page: 2 instead of 4.
  ReceiptFilter cash_only;
  cash_only.payment = "現金";
  const Json cash = list_needing_review(book.storage(), cash_only, -1);
  EXPECT_EQ(cash["totalCount"], 2);
  EXPECT_EQ(ids_of(cash["receipts"]), (std::vector<std::string>{later.first, sum.first}));
}

// A store-master edit (an address, a phone number, a spelling, a merge) changes what every
// receipt of the store shows, but not what the user checked on it: the marks hold.
TEST(ReviewMarks, StoreMasterEditsKeepTheMarks) {
  using Edit = std::function<Json(const Storage&, std::int64_t store, std::int64_t other)>;
  // The flag names the field that the edit's answer sets to true when it took effect, "updated"
  // for store changes and "merged" for a merge.
  struct Case {
    const char* name;
    Edit edit;
    const char* flag;
  };
  const Case cases[] = {
      {"address",
       [](const Storage& s, std::int64_t store, std::int64_t) {
         return s.update_store(store, {{"address", "東京都練馬区桜台4-5-6"}});
       },
       "updated"},
      {"phone",
       [](const Storage& s, std::int64_t store, std::int64_t) {
         return s.update_store(store, {{"phone", "03-9999-0000"}});
       },
       "updated"},
      {"name",
       [](const Storage& s, std::int64_t store, std::int64_t) {
         return s.update_store(store, {{"name", "自動販売機 桜台公園"}});
       },
       "updated"},
      {"merge",
       [](const Storage& s, std::int64_t store, std::int64_t other) {
         return s.merge_store(store, other);
       },
       "merged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new book, so one edit cannot influence the next.
    testing::StorageFixture book;
    const Storage& storage = book.storage();
    const std::string warned = register_one(naizei_with_sum_warning(), storage, true)["id"];
    const std::string tea = register_one(vending_machine_drink("お茶"), storage, true)["id"];
    register_one(vending_machine_drink("水"), storage, true);  // possibly the same paper as tea
    register_one(cafe_without_time(), storage, true);
    ASSERT_TRUE(mark_receipt_reviewed(storage, warned));
    ASSERT_TRUE(mark_receipt_reviewed(storage, tea));
    // The list must be empty before the edit; otherwise the zero after it would say nothing about
    // the marks.
    ASSERT_EQ(list_needing_review(storage, {}, -1)["totalCount"], 0);

    // Ids are collected before any edit, because the rename case changes the names they are looked
    // up by.
    std::map<std::string, std::int64_t> store_ids;
    for (const Json& store : storage.list_stores()) store_ids[store["name"]] = store["id"];
    const std::int64_t cafe = store_ids.at("喫茶こもれび");
    for (const char* name : {"まるやまスーパー 桜台店", "駅前自販機"}) {
      const Json answer = c.edit(storage, store_ids.at(name), cafe);
      // An edit that did nothing would leave the marks alone and let the test pass for the wrong
      // reason, so the flag is asserted first.
      ASSERT_EQ(answer.value(c.flag, false), true) << answer.dump();
    }

    EXPECT_EQ(list_needing_review(storage, {}, -1)["totalCount"], 0);
    // A change of the receipt itself still brings it back.
    ASSERT_EQ(update_one(warned, {{"note", "見直し"}}, storage, true).value("updated", false),
              true);
    // Only the edited receipt returns; the other marked one stays off the list.
    EXPECT_EQ(ids_of(list_needing_review(storage, {}, -1)["receipts"]),
              std::vector<std::string>{warned});
  }
}

TEST_F(ReviewListTest, AReceiptEditedFreeOfWarningsLeavesTheList) {
  const auto sum = stored(naizei_with_sum_warning());
  ASSERT_EQ(list_needing_review(book.storage(), {}, 50)["totalCount"], 1);
  // Total and payment amount change in one update, both to 1002, so that they agree with each
  // other.
  const Json result = update_one(sum.first, Json::parse(R"({"total": 1002,
      "payment": {"amount": 1002}})"),
                                 book.storage(), false);
  ASSERT_TRUE(result["updated"]) << result.dump();
  // Compares the whole answer: with nothing to list it still has both fields, the receipts as an
  // empty array.
  EXPECT_EQ(list_needing_review(book.storage(), {}, 50),
            Json::parse(R"({"receipts": [], "totalCount": 0})"));
}

// The warnings computed from each full document serve as the reference, so the list may find its
// receipts in its own way but must reach the same result.
TEST_F(ReviewListTest, AgreesWithTheWholeDocumentsCheckOnEveryReceipt) {
  // A mixed book: every rule's warning and clean receipts of both tax styles.
  std::vector<Json> raws = {naizei_supermarket(), gaizei_drugstore(), cafe_without_time(),
                            naizei_with_sum_warning()};
  Json gaizei_without_taxable = gaizei_drugstore();
  gaizei_without_taxable["tax"][1].erase("taxableAmount");
  gaizei_without_taxable["total"] = 981;
  raws.push_back(gaizei_without_taxable);
  Json payment_off = naizei_supermarket();
  payment_off["payment"]["amount"] = 1000;
  payment_off["transaction"]["time"] = "19:00";  // not a duplicate of the clean one
  payment_off["items"][0]["name"] = "別の品";    // nor the same paper again
  raws.push_back(payment_off);
  Json naizei_with_tax = naizei_supermarket();
  naizei_with_tax["tax"] =
      Json::parse(R"([{"rate": 10, "amount": 36}, {"rate": 8, "amount": 44}])");
  naizei_with_tax["store"]["name"] = "別の店";
  raws.push_back(naizei_with_tax);
  for (std::int64_t n = 0; n < 5; ++n) raws.push_back(numbered_receipt(n));
  for (Json& raw : raws) stored(raw);

  // Both answers are unlimited and in the same order, so a single index can walk the page while
  // the loop walks all documents.
  const Json everything = book.storage().list({}, -1);
  const Json page = list_needing_review(book.storage(), {}, -1);
  std::size_t warned = 0;
  for (const Json& document : everything) {
    const auto expected = stored_receipt_warnings(document);
    // A clean receipt does not advance the index. If the page listed one anyway, the next id
    // comparison or the final size check would fail.
    if (expected.empty()) continue;
    // Stops before indexing past the end when the page is missing a receipt.
    ASSERT_LT(warned, page["receipts"].size());
    const Json& listed = page["receipts"][warned++];
    EXPECT_EQ(listed["id"], document["id"]);
    EXPECT_EQ(texts(listed["warnings"]), expected) << document.dump();
  }
  EXPECT_EQ(warned, page["receipts"].size());
  // Keeps the test from passing on a book where hardly anything is warned about.
  EXPECT_GE(warned, 4u);
}

TEST_F(ReviewListTest, AStoredReceiptTheModelRefusesIsListedWithItsProblem) {
  const auto id = stored(gaizei_drugstore()).first;
  // Written past the storage because the model refuses a rate of 5. The receipt must still be
  // listed, not make the whole list fail.
  book.raw().exec("UPDATE receipt_taxes SET rate = 5 WHERE rate = 8");
  const Json page = list_needing_review(book.storage(), {}, 50);
  ASSERT_EQ(page["totalCount"], 1);
  EXPECT_EQ(page["receipts"][0]["id"], id);
  const auto warnings = texts(page["receipts"][0]["warnings"]);
  // The model's problem is the only warning. Tax bands are read in ascending rate order, so the
  // changed rate 5 comes before 10 and is reported at index 0.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("tax.0.rate"), std::string::npos) << warnings[0];
}

}  // namespace
}  // namespace norimo
