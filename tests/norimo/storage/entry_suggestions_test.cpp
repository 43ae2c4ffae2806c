// The form's suggestions: stores with their details and usual tax rate, item names with the
// category of their newest categorised line, ordered by use and bounded.
#include "norimo/storage/entry_suggestions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "support/storage_fixtures.h"

namespace norimo {
namespace {

using testing::make_receipt;
using testing::StorageFixture;

Receipt receipt_of(const std::string& store, const std::string& date, std::vector<Item> items,
                   std::optional<std::string> number = {}) {
  Receipt receipt = make_receipt(store, date, "10:00", 0);
  receipt.store.registration_number = std::move(number);
  receipt.items = std::move(items);
  std::int64_t total = 0;
  for (const Item& item : receipt.items) total += item.price * item.quantity;
  receipt.total = total;
  receipt.payment.amount = total;
  return receipt;
}

class EntrySuggestions : public ::testing::Test {
 protected:
  // A supermarket (mostly food at 8 %), a drugstore (mostly 10 %) and a store with one line each.
  EntrySuggestions() {
    insert(receipt_of("まるやまストア", "2026-11-01",
                      {{"牛乳", 198, 1, true, "食費"}, {"卵", 238, 1, true, "食費"}},
                      "T1234567890123"));
    insert(receipt_of("まるやまストア", "2026-11-20",
                      {{"牛乳", 198, 1, true, "乳製品"}, {"洗剤", 398, 1, false, "日用品"}},
                      "T1234567890123"));
    insert(
        receipt_of("まるやまストア", "2026-11-25", {{"牛乳", 198, 1, true, {}}}, "T1234567890123"));
    insert(receipt_of("さくら薬局", "2026-11-10",
                      {{"シャンプー", 598, 1, false, "日用品"}, {"のど飴", 150, 1, true, ""}}));
    insert(receipt_of("半々商店", "2026-11-12",
                      {{"パン", 150, 1, true, "食費"}, {"電池", 300, 1, false, "日用品"}}));
  }

  void insert(const Receipt& receipt) { f_.storage().insert(receipt); }

  StorageFixture f_;
};

TEST_F(EntrySuggestions, StoresComeMostUsedFirstWithTheirDetailsAndUsualRate) {
  const Json stores = entry_suggestions(f_.storage(), -1)["stores"];
  ASSERT_EQ(stores.size(), 3u);
  EXPECT_EQ(stores[0]["name"], "まるやまストア");
  EXPECT_EQ(stores[0]["registrationNumber"], "T1234567890123");
  EXPECT_EQ(stores[0]["receiptCount"], 3);
  struct Case {
    std::string store;
    Json usual;
  };
  // Four of five lines at 8 %; one of two; exactly half is not "mostly".
  const std::vector<Case> cases = {
      {"まるやまストア", true}, {"さくら薬局", false}, {"半々商店", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.store);
    bool found = false;
    for (const Json& store : stores) {
      if (store["name"] != c.store) continue;
      found = true;
      EXPECT_EQ(store["usualReducedTax"], c.usual);
      EXPECT_TRUE(store.contains("address"));
    }
    EXPECT_TRUE(found);
  }
}

TEST_F(EntrySuggestions, ItemNamesCarryTheCategoryOfTheirNewestCategorisedLine) {
  const Json items = entry_suggestions(f_.storage(), -1)["items"];
  ASSERT_FALSE(items.empty());
  // 牛乳 is the most used; its newest line has no category, the one before says 乳製品.
  EXPECT_EQ(items[0],
            (Json{{"name", "牛乳"}, {"category", "乳製品"}, {"reducedTax", true}, {"uses", 3}}));
  for (const Json& item : items) {
    if (item["name"] == "のど飴") {
      EXPECT_TRUE(item["category"].is_null()) << "an empty category is none";
    }
    if (item["name"] == "洗剤") {
      EXPECT_EQ(item["category"], "日用品");
    }
  }
  EXPECT_EQ(items.size(), 7u);
  EXPECT_EQ(entry_suggestions(f_.storage(), 2)["items"].size(), 2u);
}

// A known item name brings its rate mark as well as its category: the rate of its newest line.
TEST_F(EntrySuggestions, ItemNamesCarryTheRateOfTheirNewestLineAndCountTheirUses) {
  insert(receipt_of("まるやまストア", "2026-11-28", {{"のど飴", 150, 1, false, "嗜好品"}}));
  insert(receipt_of("さくら薬局", "2026-11-02", {{"洗剤", 398, 1, true, "日用品"}}));
  const struct {
    const char* name;
    bool reduced;
    int uses;
  } cases[] = {{"のど飴", false, 2}, {"洗剤", false, 2}, {"卵", true, 1}, {"電池", false, 1}};
  const Json items = entry_suggestions(f_.storage(), -1)["items"];
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto item = std::find_if(items.begin(), items.end(),
                                   [&](const Json& i) { return i["name"] == c.name; });
    ASSERT_NE(item, items.end());
    EXPECT_EQ((*item)["reducedTax"], c.reduced);
    EXPECT_EQ((*item)["uses"], c.uses);
  }
}

// A category typed once (a slip such as 食費食費) is told apart from one in use by its count.
TEST_F(EntrySuggestions, CategoriesComeWithTheirUses) {
  insert(receipt_of("半々商店", "2026-11-29", {{"りんご", 300, 1, true, "食費食費"}}));
  EXPECT_EQ(entry_suggestions(f_.storage(), -1)["categories"],
            (Json::parse(R"([{"name": "日用品", "uses": 3}, {"name": "食費", "uses": 3},
                             {"name": "乳製品", "uses": 1}, {"name": "食費食費", "uses": 1}])")));
}

TEST(EntrySuggestionsOfAnEmptyBook, AnswerEmptyLists) {
  StorageFixture f;
  EXPECT_EQ(
      entry_suggestions(f.storage(), 10),
      (Json{{"stores", Json::array()}, {"items", Json::array()}, {"categories", Json::array()}}));
}

}  // namespace
}  // namespace norimo
