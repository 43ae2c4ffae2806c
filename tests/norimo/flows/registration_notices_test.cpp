// Notices of a registration: a paper read twice is remarked on (never refused or warned), a
// real second purchase is not, the duplicate key's own cases still register ok; names spelled
// differently from the book's are named; and the review list keeps a possible pair until one
// is deleted or marked reviewed.
#include "norimo/flows/registration_notices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "norimo/flows/deletion.h"
#include "norimo/flows/register.h"
#include "norimo/flows/review_marks.h"
#include "norimo/flows/update.h"
#include "norimo/storage/storage_review.h"
#include "support/temp_dir.h"

namespace norimo {
namespace {

// The template's price is always overwritten, so that item price, total and payment agree: a
// receipt whose sums differ would be held back with a warning before its notices could be looked
// at. The time is a Json, not a string, because a case passes nullptr for a receipt without one.
Json sunrise(const std::string& store, const Json& time, std::int64_t total = 1280) {
  Json receipt = Json::parse(R"({
    "store": {"name": "サンライズマート 駅前店"},
    "transaction": {"date": "2026-11-03"},
    "items": [{"name": "コーラ", "price": 1280, "reducedTax": true, "category": "食費"}],
    "payment": {"method": "現金"}
  })");
  receipt["store"]["name"] = store;
  receipt["transaction"]["time"] = time;
  receipt["items"][0]["price"] = total;
  receipt["total"] = total;
  receipt["payment"]["amount"] = total;
  return receipt;
}

// The receipt with another item of the same price: a purchase of its own at that shop.
Json other_items(Json receipt) {
  // Price and total stay as they are, so only the comparison of item names can tell the two
  // receipts apart.
  receipt["items"][0]["name"] = "緑茶";
  return receipt;
}

// Keeps the order of the notices, which the tests compare as well. A result without a "notices"
// member gives an empty list, so "nothing remarked" needs no case of its own.
std::vector<std::string> codes_of(const Json& result) {
  std::vector<std::string> codes;
  for (const Json& notice : result.value("notices", Json::array())) codes.push_back(notice["code"]);
  return codes;
}

class RegistrationNoticesTest : public ::testing::Test {
 protected:
  // Stores the reading that later receipts of a test are compared with. The checks are EXPECT and
  // not ASSERT because the function returns a value, and a failing ASSERT can only leave a void
  // function.
  std::string first_id() {
    const Json first = register_one(sunrise("サンライズマート 駅前店", "12:30"), storage, false);
    EXPECT_EQ(first["status"], "ok") << first.dump();
    EXPECT_FALSE(first.contains("notices")) << first.dump();
    return first["id"];
  }

  // Must be declared before the storage: its path is needed to open the book, and members are
  // destroyed in reverse, so the book is closed before the directory object goes.
  testing::TempDir dir;
  Storage storage{dir / "norimo.db"};
};

TEST_F(RegistrationNoticesTest, ASecondReadingIsStoredAndRemarkedOnARealSecondPurchaseIsNot) {
  struct Case {
    const char* name;
    Json receipt;
    bool remarked;
  };
  // Each row differs from the reading at 12:30 in one respect, or in items and time together. The
  // rows expected to be remarked on all keep the items and the total.
  const std::vector<Case> cases = {
      {"half-width kana", sunrise("ｻﾝﾗｲｽﾞﾏｰﾄ 駅前店", "12:30"), true},
      {"full-width space", sunrise("サンライズマート　駅前店", "12:30"), true},
      {"no space", sunrise("サンライズマート駅前店", "12:30"), true},
      {"trailing space", sunrise("サンライズマート 駅前店 ", "12:30"), true},
      {"time missing", sunrise("サンライズマート 駅前店", nullptr), true},
      {"a minute off", sunrise("サンライズマート 駅前店", "12:31"), true},
      {"two minutes off", sunrise("サンライズマート 駅前店", "12:28"), true},
      {"other items, three minutes off", other_items(sunrise("サンライズマート 駅前店", "12:33")),
       false},
      {"other items, another time", other_items(sunrise("サンライズマート 駅前店", "15:10")),
       false},
      {"another total", sunrise("サンライズマート 駅前店", "12:30", 980), false},
      {"another store", sunrise("まるやまストア", "12:30"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new book for each case, or the receipts of earlier cases would be matched too: "a minute
    // off" should find one earlier receipt, not six.
    testing::TempDir own;
    Storage book(own / "norimo.db");
    const std::string first =
        register_one(sunrise("サンライズマート 駅前店", "12:30"), book, false)["id"];
    const Json result = register_one(c.receipt, book, false);
    // The duplicate key's own rules decide: each of these is another receipt, stored as such.
    EXPECT_EQ(result["status"], "ok") << result.dump();
    // A notice must not turn up among the warnings, because a warning holds the receipt back when
    // the last argument of register_one is false.
    EXPECT_EQ(result["warnings"], Json::array());
    const Json notices = result.value("notices", Json::array());
    // The other spellings of the store also bring a store_name_variant notice, so only the
    // duplicates are picked out here.
    Json duplicates = Json::array();
    for (const Json& notice : notices) {
      if (notice["code"] == "possible_duplicate") duplicates.push_back(notice);
    }
    if (!c.remarked) {
      EXPECT_EQ(duplicates, Json::array());
      continue;
    }
    ASSERT_EQ(duplicates.size(), 1u) << result.dump();
    EXPECT_EQ(duplicates[0]["receiptId"], first);
    const std::string message = duplicates[0]["message"];
    // The message describes the receipt already in the book, not the new one: it says 12:30 and
    // gives the stored spelling even when the new receipt has no time or is written in half-width
    // kana.
    for (const char* part : {"2026-11-03 12:30", "サンライズマート 駅前店", "1,280円"}) {
      EXPECT_NE(message.find(part), std::string::npos) << message;
    }
  }
}

// 07:45 typed as 07:54: the same shop, day, total and items are the same paper whatever the
// time says; the time only decides for receipts whose items differ. A notice, never a refusal,
// and the pair waits on the review list.
TEST_F(RegistrationNoticesTest, TheSamePaperWithATimeSlipIsRemarkedOn) {
  // The items replace the one sunrise() made and must add up to its total: 240 x 2 + 240 = 720.
  const auto morning = [](const Json& time) {
    Json receipt = sunrise("フレッシュマート青葉", time, 720);
    receipt["items"] = Json::array({{{"name", "牛乳 1L"}, {"price", 240}, {"quantity", 2}},
                                    {{"name", "食パン"}, {"price", 240}}});
    return receipt;
  };
  // After the swap the bread is item 0, and it gets a trailing space. A comparison that went by
  // position or by exact spelling would take this for other items.
  Json reordered = morning("07:54");
  std::swap(reordered["items"][0], reordered["items"][1]);
  reordered["items"][0]["name"] = "食パン ";
  Json other_bread = morning("07:54");
  // The new bread keeps the price of 240, so the total is still 720 and one item name decides.
  // With differing items, nine minutes from 07:45 is too far apart for a remark.
  other_bread["items"][1]["name"] = "ロールパン";
  struct Case {
    const char* name;
    Json receipt;
    bool remarked;
  };
  const std::vector<Case> cases = {
      {"nine minutes later", morning("07:54"), true},
      {"in the evening", morning("19:45"), true},
      {"items in another order and spacing", reordered, true},
      {"one item differs", other_bread, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir own;
    const Storage book(own / "norimo.db");
    const std::string first = register_one(morning("07:45"), book, false)["id"];
    const Json result = register_one(c.receipt, book, false);
    EXPECT_EQ(result["status"], "ok") << result.dump();
    if (!c.remarked) {
      // The whole list must be empty, as the store is spelled as in the book and no other notice
      // is due.
      EXPECT_EQ(codes_of(result), std::vector<std::string>{});
      EXPECT_EQ(list_needing_review(book, {}, -1)["totalCount"], 0);
      continue;
    }
    ASSERT_EQ(codes_of(result), std::vector<std::string>{"possible_duplicate"}) << result.dump();
    EXPECT_EQ(result["notices"][0]["receiptId"], first);
    const std::string message = result["notices"][0]["message"];
    // The text says that the items agree, which is the ground for the remark here, since the times
    // do not.
    EXPECT_NE(message.find("品目が一致"), std::string::npos) << message;
    const Json review = list_needing_review(book, {}, -1);
    // Both receipts of the pair are listed, the earlier one too, although its own registration
    // brought no notice.
    ASSERT_EQ(review["totalCount"], 2);
    for (const Json& receipt : review["receipts"]) {
      ASSERT_EQ(receipt["notices"].size(), 1u);
      EXPECT_EQ(receipt["notices"][0]["code"], "possible_duplicate");
    }
  }
}

// The two store names do not match under any change of width or spacing, so the shared number
// alone makes the stores alike. The exact list of codes also shows that such a match does not
// count as a spelling variant.
TEST_F(RegistrationNoticesTest, TheSameRegistrationNumberMakesStoresAlike) {
  Json first = sunrise("ドラッグひかり", "10:00");
  first["store"]["registrationNumber"] = "T1234567890123";
  Json second = sunrise("ひかり薬局 駅前", "10:01");
  second["store"]["registrationNumber"] = "T1234567890123";
  const std::string id = register_one(first, storage, false)["id"];
  const Json result = register_one(second, storage, false);
  EXPECT_EQ(codes_of(result), std::vector<std::string>{"possible_duplicate"});
  EXPECT_EQ(result["notices"][0]["receiptId"], id);
}

TEST_F(RegistrationNoticesTest, AnEarlierUnstoredReceiptOfTheBatchIsNamedByIndex) {
  Json warned = sunrise("サンライズマート 駅前店", "12:30");
  // Total and payment say 1300 while the only item costs 1200. The gap of 100 brings a warning,
  // and with the last argument false the receipt is not stored.
  warned["total"] = 1300;  // the items do not add up: held back
  warned["payment"]["amount"] = 1300;
  warned["items"][0]["price"] = 1200;
  // Agrees with the held-back receipt in date, time and total, with the store in another spelling.
  // Its item costs 1300, so it adds up and is stored.
  Json again = sunrise("ｻﾝﾗｲｽﾞﾏｰﾄ駅前店", "12:30", 1300);
  const Json envelope = register_many(Json::array({warned, again}), storage, false);
  EXPECT_EQ(envelope["results"][0]["status"], "warning");
  const Json& second = envelope["results"][1];
  EXPECT_EQ(second["status"], "ok");
  // Only stored spellings are the book's: the held-back receipt's store is none of them.
  ASSERT_EQ(codes_of(second), std::vector<std::string>{"possible_duplicate"}) << second.dump();
  // The index is the position in the submitted array. It stands in for receiptId, which a receipt
  // that was not stored cannot have.
  EXPECT_EQ(second["notices"][0]["index"], 0);
  EXPECT_FALSE(second["notices"][0].contains("receiptId"));
}

TEST_F(RegistrationNoticesTest, NamesSpelledDifferentlyFromTheBookAreNamed) {
  // Puts the spellings of store and category into the book that the cases below are measured
  // against.
  first_id();
  struct Case {
    const char* name;
    std::string store;
    std::string category;
    std::vector<std::string> codes;
  };
  const std::vector<Case> cases = {
      {"as stored", "サンライズマート 駅前店", "食費", {}},
      {"store in half-width kana", "ｻﾝﾗｲｽﾞﾏｰﾄ 駅前店", "食費", {"store_name_variant"}},
      {"store with spaces", " サンライズマート　駅前店 ", "食費", {"store_name_variant"}},
      {"category with spaces", "サンライズマート 駅前店", " 食費 ", {"category_variant"}},
      {"both", "サンライズマート駅前店", "食費　", {"store_name_variant", "category_variant"}},
      {"another store, another category", "まるやまストア", "日用品", {}},
  };
  // Each case gets a date of its own, 2026-11-10 to 2026-11-15 for the six rows. On a shared day
  // they could be remarked on as possible duplicates, which would upset the exact code lists.
  // Counting from 10 leaves room for 21 cases before the day passes the end of November.
  int day = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json receipt = sunrise(c.store, "09:00");
    receipt["transaction"]["date"] = "2026-11-" + std::to_string(day++);
    receipt["items"][0]["category"] = c.category;
    const Json result = register_one(receipt, storage, false);
    EXPECT_EQ(result["status"], "ok");
    // The order counts: in the case "both", the store's notice comes before the category's.
    ASSERT_EQ(codes_of(result), c.codes) << result.dump();
    for (const Json& notice : result.value("notices", Json::array())) {
      if (notice["code"] == "store_name_variant") {
        // The book is shared by the cases, so by the third row it also holds the half-width
        // spelling. The notice must still name the first one.
        EXPECT_EQ(notice["storedName"], "サンライズマート 駅前店");
      } else {
        EXPECT_EQ(notice["storedCategory"], "食費");
      }
    }
  }
}

// What is odd about a receipt itself is stored all the same and named as data: its code, the
// field it concerns and the values of its sentence. A blank store name also puts the receipt
// on the review list until it has a name.
TEST_F(RegistrationNoticesTest, ABlankStoreAnUnlistedCategoryAndAZeroQuantityAreNamed) {
  const auto with_store = [](const std::string& name) {
    Json receipt = sunrise("まるやまストア", "09:00");
    receipt["store"]["name"] = name;
    return receipt;
  };
  const auto with_category = [](const std::string& category) {
    Json receipt = sunrise("まるやまストア", "09:00");
    receipt["items"][0]["category"] = category;
    return receipt;
  };
  // The added item has quantity 0, so its price of 5 adds nothing: the total of 1280 still holds
  // and no warning arises.
  Json zero = sunrise("まるやまストア", "09:00");
  zero["items"].push_back({{"name", "レジ袋"}, {"price", 5}, {"quantity", 0}});
  struct Case {
    const char* name;
    Json receipt;
    std::string code;
    // A dotted path into the receipt, with items counted from 0: "items.1.quantity" is the
    // quantity of the second item.
    Json field;
    // Compared as a whole object, so a missing or additional value fails the case. closestCategory
    // is present but null when no listed category comes near.
    Json params;
    bool for_review;
  };
  const std::vector<Case> cases = {
      {"empty store name", with_store(""), "blank_store_name", "store.name", Json::object(), true},
      {"spaces of both widths", with_store("　 "), "blank_store_name", "store.name", Json::object(),
       true},
      {"a word for a listed category", with_category("食料品"), "unlisted_category",
       "items.0.category", Json{{"category", "食料品"}, {"closestCategory", "食費"}}, false},
      {"a listed name inside", with_category("日用品（まとめ買い）"), "unlisted_category",
       "items.0.category",
       Json{{"category", "日用品（まとめ買い）"}, {"closestCategory", "日用品"}}, false},
      {"nothing like the list", with_category("ペット"), "unlisted_category", "items.0.category",
       Json{{"category", "ペット"}, {"closestCategory", nullptr}}, false},
      {"quantity 0", zero, "zero_quantity", "items.1.quantity",
       Json{{"index", 1}, {"name", "レジ袋"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The receipts of all cases share their date and time, and most their items, so in one book
    // they would bring duplicate notices for each other.
    testing::TempDir own;
    const Storage book(own / "norimo.db");
    const Json result = register_one(c.receipt, book, false);
    EXPECT_EQ(result["status"], "ok") << result.dump();
    EXPECT_EQ(result["warnings"], Json::array());
    ASSERT_EQ(codes_of(result), std::vector<std::string>{c.code}) << result.dump();
    const Json& notice = result["notices"][0];
    EXPECT_EQ(notice["field"], c.field);
    EXPECT_EQ(notice["params"], c.params);
    EXPECT_FALSE(notice["message"].get<std::string>().empty());

    const Json review = list_needing_review(book, {}, -1);
    // Of these oddities only the blank store name asks for something to be done later; the others
    // are named once, at registration.
    EXPECT_EQ(review["totalCount"], c.for_review ? 1 : 0);
    if (!c.for_review) continue;
    EXPECT_EQ(review["receipts"][0]["notices"][0]["code"], c.code);
    const std::string id = result["id"];
    // Filling in the name is enough to take the receipt off the list; it need not be marked as
    // reviewed.
    ASSERT_EQ(update_one(id, {{"store", {{"name", "まるやまストア"}}}}, book, false)["updated"],
              true);
    EXPECT_EQ(list_needing_review(book, {}, -1)["totalCount"], 0);
  }
}

// A spelling merged into a store in the store master is the book's own: receipts under it go
// to that store, and no notice asks to change it.
TEST_F(RegistrationNoticesTest, ASpellingMergedAsAnAliasIsNotRemarkedOn) {
  first_id();
  Json half_width = sunrise("ｻﾝﾗｲｽﾞﾏｰﾄ 駅前店", "18:00");
  // A day of its own keeps this receipt from being a possible duplicate of the first, so the
  // spelling is the only thing to remark on. The next registration moves on a day for the same
  // reason.
  half_width["transaction"]["date"] = "2026-11-04";
  const Json before = register_one(half_width, storage, false);
  ASSERT_EQ(codes_of(before), std::vector<std::string>{"store_name_variant"});
  // Compares the names exactly, because before the merge both spellings exist as stores of their
  // own. Gives 0 when no store has the name.
  const auto store_id = [&](const std::string& name) {
    for (const Json& store : storage.list_stores()) {
      if (store["name"] == name) return store["id"].get<std::int64_t>();
    }
    return std::int64_t{0};
  };
  // The half-width store is the one merged away and comes first; the store that stays comes
  // second.
  ASSERT_EQ(storage.merge_store(store_id("ｻﾝﾗｲｽﾞﾏｰﾄ 駅前店"),
                                store_id("サンライズマート 駅前店"))["merged"],
            true);

  half_width["transaction"]["date"] = "2026-11-05";
  const Json after = register_one(half_width, storage, false);
  EXPECT_EQ(after["status"], "ok");
  EXPECT_EQ(codes_of(after), std::vector<std::string>{}) << after.dump();
}

TEST_F(RegistrationNoticesTest, APairStaysOnTheReviewListUntilDeletedOrMarkedReviewed) {
  const std::string first = first_id();
  const std::string second =
      register_one(sunrise("ｻﾝﾗｲｽﾞﾏｰﾄ 駅前店", "12:31"), storage, false)["id"];
  // Asks for the list anew on each call, so it can be used after every change below.
  const auto listed = [&] {
    std::vector<std::string> ids;
    const Json review = list_needing_review(storage, {}, -1);
    for (const Json& receipt : review["receipts"]) ids.push_back(receipt["id"]);
    return ids;
  };
  const Json review = list_needing_review(storage, {}, -1);
  ASSERT_EQ(review["totalCount"], 2);
  for (const Json& receipt : review["receipts"]) {
    EXPECT_EQ(receipt["warnings"], Json::array());
    // Registering the second spelling also brought a store_name_variant notice. The review list
    // shows just the possible duplicate.
    ASSERT_EQ(receipt["notices"].size(), 1u);
    // Each receipt of the pair points to the other one, not to itself.
    EXPECT_EQ(receipt["notices"][0]["receiptId"], receipt["id"] == first ? second : first);
  }

  // Two purchases after all: marking one settles the pair.
  const Json marked = mark_reviewed(second, storage);
  EXPECT_EQ(marked["reviewed"], true);
  // The tag returned is that of the receipt as it stands after marking, so a caller can use it for
  // its next conditional change.
  EXPECT_EQ(marked["etag"], receipt_tag(storage.get(second)));
  EXPECT_EQ(listed(), std::vector<std::string>());

  // A change of the marked receipt ends its mark; the pair is back.
  const Json updated = update_one(second, {{"note", "二度目"}}, storage, false);
  ASSERT_EQ(updated["updated"], true) << updated.dump();
  // Both are listed again, not only the changed one, because the pair is what is unsettled.
  EXPECT_EQ(listed().size(), 2u);

  // Deleting one of them settles it too.
  EXPECT_EQ(delete_one(first, storage)["deleted"], true);
  EXPECT_EQ(listed(), std::vector<std::string>());

  EXPECT_EQ(mark_reviewed("rcpt_20240101_deadbeef", storage)["error"]["code"], "not_found");
  // A tag that the stored receipt does not have. The receipt itself still exists, so the refusal
  // comes from the condition and not from a missing id.
  const TagCondition stale{.any = false, .tags = {std::string(64, '0')}};
  EXPECT_EQ(mark_reviewed(second, storage, &stale)["error"]["code"], "precondition_failed");
}

TEST_F(RegistrationNoticesTest, AWarnedReceiptMarkedReviewedLeavesTheListUntilItChanges) {
  Json points = sunrise("まるやまストア", "09:00");
  // The total stays 1280, so payment and total differ by 280 and the receipt carries a warning. It
  // is stored because the last argument of register_one is true.
  points["payment"]["amount"] = 1000;  // 280 yen paid in points
  const std::string id = register_one(points, storage, true)["id"];
  EXPECT_EQ(list_needing_review(storage, {}, -1)["totalCount"], 1);
  EXPECT_EQ(mark_reviewed(id, storage)["reviewed"], true);
  EXPECT_EQ(list_needing_review(storage, {}, -1)["totalCount"], 0);
  // 900 does not match the total of 1280 either, so the update too must let warnings through. The
  // change ends the mark, and as the receipt still carries a warning it is listed again.
  ASSERT_EQ(update_one(id, {{"payment", {{"amount", 900}}}}, storage, true)["updated"], true);
  EXPECT_EQ(list_needing_review(storage, {}, -1)["totalCount"], 1);
}

}  // namespace
}  // namespace norimo
