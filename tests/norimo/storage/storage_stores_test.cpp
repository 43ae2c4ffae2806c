// The store master: listing, editing, deleting and merging stores, with every result and message.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "norimo/storage/storage_internal.h"
#include "support/storage_fixtures.h"

namespace norimo {
namespace {

using testing::make_receipt;
using testing::StorageFixture;

Json error_result(const char* flag, const char* code, const std::string& message) {
  return Json{{flag, false}, {"error", Json{{"code", code}, {"message", message}}}};
}

class StoreMaster : public ::testing::Test {
 protected:
  // Inserts `count` receipts of a store without a registration number; returns its id.
  std::int64_t store_with(const std::string& name, int count,
                          std::optional<std::string> address = std::nullopt) {
    for (int i = 0; i < count; ++i) {
      Receipt receipt = make_receipt(name, "2024-05-01", std::nullopt, next_total_++);
      receipt.store.address = address;
      s().insert(receipt);
    }
    if (count == 0) {
      auto scope = StorageInternal::connect(s(), Access::Write);
      auto insert = scope.connection().prepare("INSERT INTO stores (name, address) VALUES (?, ?)");
      insert.bind(1, name).bind(2, address).run();
      const std::int64_t id = scope.connection().last_insert_rowid();
      scope.commit();
      return id;
    }
    auto db = f_.raw();
    auto lookup = db.prepare("SELECT id FROM stores WHERE name = ? ORDER BY id DESC");
    lookup.bind(1, name);
    lookup.step();
    return lookup.integer(0);
  }
  Json store(std::int64_t id) {
    for (const Json& entry : s().list_stores()) {
      if (entry["id"] == id) return entry;
    }
    return nullptr;
  }
  const Storage& s() { return f_.storage(); }
  StorageFixture f_;
  std::int64_t next_total_ = 1;
};

TEST_F(StoreMaster, ListsEveryStoreInCodePointOrderWithReceiptCounts) {
  store_with("かな", 1);
  store_with("abc", 0);
  store_with("ABC", 2);
  store_with("漢字", 0);
  const Json stores = s().list_stores();
  std::vector<std::string> names;
  for (const Json& entry : stores) names.push_back(entry["name"]);
  EXPECT_THAT(names, ::testing::ElementsAre("ABC", "abc", "かな", "漢字"));
  EXPECT_EQ(stores[0].dump(),
            R"({"id":3,"name":"ABC","address":null,"phone":null,"registrationNumber":null,)"
            R"("receiptCount":2})");
  EXPECT_EQ(stores[1]["receiptCount"], 0);
}

TEST_F(StoreMaster, UpdateChecksInOrderAndAnswersEveryOutcome) {
  const std::int64_t id = store_with("店A", 1, "住所");
  struct Case {
    const char* name;
    std::int64_t store_id;
    Json patch;
    Json expected;
  };
  const std::vector<Case> cases = {
      {"unknown members, in patch order", 42, Json{{"foo", 1}, {"name", "x"}, {"bar", 2}},
       error_result("updated", "unknown_field", "未知のフィールド: foo, bar")},
      {"empty patch before existence", 42, Json::object(),
       error_result("updated", "empty_patch", "更新内容が空です")},
      {"missing store", 42, Json{{"phone", "1"}},
       error_result("updated", "not_found", "store 42 が見つかりません")},
      {"null name breaks a constraint", id, Json{{"name", nullptr}},
       error_result("updated", "store_conflict",
                    "同じ name + address + registrationNumber の 店舗が既に存在します")},
      {"success", id, Json{{"phone", "03-1"}}, Json{{"updated", true}}},
      {"unchanged values still succeed", id, Json{{"phone", "03-1"}}, Json{{"updated", true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(s().update_store(c.store_id, c.patch).dump(), c.expected.dump());
  }
  EXPECT_EQ(store(id)["phone"], "03-1");
  EXPECT_EQ(store(id)["name"], "店A");
}

TEST_F(StoreMaster, UpdateEmptiesNullableFieldsToNullAndKeepsOmittedOnes) {
  Receipt receipt = make_receipt("店B", "2024-05-01", std::nullopt, 1);
  receipt.store = Store{"店B", "住所", "03-2", "T0000000000009"};
  const std::string receipt_id = s().insert(receipt);
  const std::int64_t id = 1;

  ASSERT_EQ(s().update_store(id, Json{{"address", ""}, {"phone", ""}})["updated"], true);
  EXPECT_TRUE(store(id)["address"].is_null());
  EXPECT_TRUE(store(id)["phone"].is_null());
  EXPECT_EQ(store(id)["registrationNumber"], "T0000000000009");  // omitted: kept
  ASSERT_EQ(s().update_store(id, Json{{"registrationNumber", nullptr}})["updated"], true);
  EXPECT_TRUE(store(id)["registrationNumber"].is_null());
  ASSERT_EQ(s().update_store(id, Json{{"name", ""}})["updated"], true);
  EXPECT_EQ(store(id)["name"], "");

  ASSERT_EQ(s().update_store(id, Json{{"name", "改名"}})["updated"], true);
  EXPECT_EQ(s().get(receipt_id)["store"]["name"], "改名");
  ReceiptFilter filter;
  filter.store = "改名";
  EXPECT_EQ(s().count(filter), 1);
}

TEST_F(StoreMaster, UpdateToAnotherStoresIdentityConflictsAndChangesNothing) {
  const std::int64_t empty_address = store_with("同名", 0, "");
  const std::int64_t other = store_with("別名", 0);
  const Json before = s().list_stores();
  // One address null, the other empty: the same identity.
  EXPECT_EQ(s().update_store(other, Json{{"phone", "03-9"}, {"name", "同名"}}),
            error_result("updated", "store_conflict",
                         "同じ name + address + registrationNumber の 店舗が既に存在します"));
  EXPECT_EQ(s().list_stores(), before);
  EXPECT_NE(empty_address, other);
}

TEST_F(StoreMaster, DeleteOnlyStoresWithoutReceipts) {
  const std::int64_t busy = store_with("使用中", 3);
  const std::int64_t idle = store_with("未使用", 0);
  EXPECT_EQ(s().delete_store(busy).dump(),
            error_result("deleted", "store_in_use",
                         "レシートが 3 件紐付いているため 削除できません。先に該当レシートを"
                         "別店舗へ移動 するか削除してください")
                .dump());
  EXPECT_EQ(s().count({}), 3);
  EXPECT_EQ(s().delete_store(idle), (Json{{"deleted", true}}));
  EXPECT_EQ(
      s().delete_store(idle),
      error_result("deleted", "not_found", "store " + std::to_string(idle) + " が見つかりません"));
  EXPECT_TRUE(store(idle).is_null());
  EXPECT_FALSE(store(busy).is_null());
}

TEST_F(StoreMaster, MergeMovesReceiptsAndRemovesTheSource) {
  EXPECT_EQ(s().merge_store(5, 5),
            error_result("merged", "merge_self", "マージ元とマージ先に同じ店舗は指定できません"));
  EXPECT_EQ(s().merge_store(3, 7),
            error_result("merged", "not_found", "store 3, 7 が見つかりません"));

  const std::int64_t source = store_with("元", 2);
  const std::int64_t target = store_with("先", 1);
  const std::int64_t empty = store_with("空", 0);
  EXPECT_EQ(s().merge_store(source, 999),
            error_result("merged", "not_found", "store 999 が見つかりません"));
  EXPECT_EQ(s().merge_store(999, target),
            error_result("merged", "not_found", "store 999 が見つかりません"));

  EXPECT_EQ(s().merge_store(source, target).dump(), R"({"merged":true,"movedReceipts":2})");
  EXPECT_TRUE(store(source).is_null());
  EXPECT_EQ(store(target)["receiptCount"], 3);
  EXPECT_EQ(store(target)["name"], "先");
  ReceiptFilter filter;
  filter.store = "先";
  EXPECT_EQ(s().count(filter), 3);

  EXPECT_EQ(s().merge_store(empty, target).dump(), R"({"merged":true,"movedReceipts":0})");
  EXPECT_TRUE(store(empty).is_null());
  // Store ids are never given out again.
  const std::int64_t fresh = store_with("新", 0);
  EXPECT_GT(fresh, empty);
}

TEST_F(StoreMaster, AMergedNameFilesLaterReceiptsUnderTheSurvivingStore) {
  Receipt half = make_receipt("まるやまｽﾄｱ", "2026-12-01", std::nullopt, 100);
  half.store.registration_number = "T1234567890123";
  s().insert(half);
  Receipt full = make_receipt("まるやまストア", "2026-12-01", std::nullopt, 200);
  full.store.registration_number = "T1234567890123";
  s().insert(full);
  const Json stores = s().list_stores();
  const std::int64_t half_id =
      stores[1]["name"] == "まるやまｽﾄｱ" ? stores[1]["id"] : stores[0]["id"];
  const std::int64_t full_id =
      stores[1]["name"] == "まるやまｽﾄｱ" ? stores[0]["id"] : stores[1]["id"];
  ASSERT_EQ(s().merge_store(half_id, full_id)["merged"], true);
  const Json aliases = store(full_id)["aliases"];
  ASSERT_EQ(aliases.size(), 1u);
  EXPECT_EQ(aliases[0]["name"], "まるやまｽﾄｱ");
  EXPECT_EQ(aliases[0]["registrationNumber"], "T1234567890123");

  struct Case {
    const char* name;
    std::optional<std::string> registration;
    bool filed_under_survivor;
  };
  const std::vector<Case> cases = {
      {"same name and number", "T1234567890123", true},
      {"same name, no number", std::nullopt, true},
      {"same name, another number", "T9999999999999", false},
  };
  std::int64_t total = 300;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Receipt later = make_receipt("まるやまｽﾄｱ", "2026-12-02", std::nullopt, total++);
    later.store.registration_number = c.registration;
    const Json document = s().get(s().insert(later));
    EXPECT_EQ(document["store"]["name"] == "まるやまストア", c.filed_under_survivor);
  }
  EXPECT_EQ(store(full_id)["receiptCount"], 4);

  // A second merge carries the aliases along; removing an alias forgets it.
  const std::int64_t other = store_with("丸山ストア", 1);
  ASSERT_EQ(s().merge_store(full_id, other)["merged"], true);
  EXPECT_EQ(store(other)["aliases"].size(), 2u);
  const std::int64_t alias_id = store(other)["aliases"][1]["id"];
  EXPECT_EQ(s().delete_store_alias(alias_id).dump(), R"({"deleted":true})");
  EXPECT_EQ(s().delete_store_alias(alias_id),
            error_result("deleted", "not_found",
                         "alias " + std::to_string(alias_id) + " が見つかりません"));
  EXPECT_EQ(store(other)["aliases"].size(), 1u);
}

}  // namespace
}  // namespace norimo
