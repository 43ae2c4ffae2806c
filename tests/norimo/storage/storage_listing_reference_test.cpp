// The listing and the summaries against plain SQL answers on the same file: the storage computes
// them in its own ways (date-ordered reading with ties ordered in memory, groups added up in one
// pass), and these cases make sure the answers stay those of the straightforward queries, also
// on the awkward parts of a real file: many receipts per date, items stored away from their
// receipt's other items, a receipt whose store row is gone.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <tuple>

#include "support/storage_fixtures.h"

namespace norimo {
namespace {

using testing::make_receipt;
using testing::StorageFixture;

constexpr const char* kListOrder =
    " ORDER BY r.date DESC, COALESCE(r.time, '00:00') DESC, r.id ASC";

class StorageSearchReference : public ::testing::Test {
 protected:
  // 240 receipts over nine days (many share a date, and a time or the lack of one), four stores
  // (two sharing a name), items in a handful of categories including null and "".
  StorageSearchReference() {
    std::mt19937 random(20240501);
    const std::vector<std::optional<std::string>> categories = {"食品", "日用品", "飲料",
                                                                std::nullopt, ""};
    const std::vector<std::optional<std::string>> times = {"09:00", "12:30", "00:00", "23:59",
                                                           std::nullopt};
    for (int i = 0; i < 240; ++i) {
      const std::string store = i % 4 == 3 ? "駅前店" : (i % 2 == 0 ? "本店" : "市場");
      const std::string date = "2024-05-0" + std::to_string(1 + random() % 9);
      Receipt receipt = make_receipt(store, date, times[random() % times.size()], 0);
      if (i % 4 == 3 && i % 8 == 7) receipt.store.address = "別住所";
      receipt.payment.method = i % 3 == 0 ? PaymentMethod::Suica : PaymentMethod::Cash;
      receipt.items.clear();
      std::int64_t total = 0;
      const int item_count = static_cast<int>(random() % 5);  // some receipts without items
      for (int k = 0; k < item_count; ++k) {
        const std::int64_t price = 10 + static_cast<std::int64_t>(random() % 500);
        const std::int64_t quantity = 1 + static_cast<std::int64_t>(random() % 3);
        receipt.items.push_back(Item{"品" + std::to_string(k), price, quantity, false,
                                     categories[random() % categories.size()]});
        total += price * quantity;
      }
      // A total of its own keeps otherwise equal receipts apart (and apart from duplicates).
      receipt.total = total + 1000 * i;
      receipt.payment.amount = receipt.total;
      ids_.push_back(f_.storage().insert(receipt));
    }
    sqlite::Connection db = f_.raw();
    // Items of earlier receipts stored after everything else, as an edit leaves them.
    for (std::size_t i = 0; i < ids_.size(); i += 7) {
      db.exec(
          "INSERT INTO items (receipt_id, name, price, quantity, position, category) "
          "VALUES ('" +
          ids_[i] + "', 'late', 3, 2, 99, '食品')");
    }
    // A rare store whose name holds LIKE's wildcard characters as plain text.
    for (int i = 0; i < 3; ++i) {
      Receipt rare =
          make_receipt("100%_還元ショップ", "2024-05-0" + std::to_string(2 + 3 * i), times[i], 0);
      rare.total = 7 + i;
      rare.payment.amount = rare.total;
      ids_.push_back(f_.storage().insert(rare));
    }
    // A receipt whose store row is gone (foreign keys are off on this raw connection).
    db.exec("INSERT INTO stores (name) VALUES ('消える店')");
    Receipt orphan = make_receipt("消える店", "2024-05-05", "10:00", 1);
    orphan.items = {Item{"x", 1, 1, false, "食品"}};
    const std::string orphan_id = f_.storage().insert(orphan);
    db.exec("DELETE FROM stores WHERE name = '消える店'");
    EXPECT_EQ(db.scalar_int("SELECT COUNT(*) FROM receipts WHERE id = '" + orphan_id + "'"), 1);
  }

  std::vector<std::string> sql_ids(const std::string& condition, std::int64_t limit,
                                   std::int64_t offset = 0) {
    sqlite::Connection db = f_.raw();
    sqlite::Statement rows =
        db.prepare("SELECT r.id FROM receipts r JOIN stores s ON s.id = r.store_id" +
                   (condition.empty() ? "" : " WHERE " + condition) + kListOrder + " LIMIT " +
                   std::to_string(limit) + " OFFSET " + std::to_string(offset));
    std::vector<std::string> ids;
    while (rows.step()) ids.push_back(rows.text(0));
    return ids;
  }

  // key -> (total, count); groups with equal totals have no defined order.
  using Groups = std::map<std::string, std::pair<std::int64_t, std::int64_t>>;

  static Groups groups_of(const Json& summary) {
    Groups groups;
    for (const Json& group : summary) {
      groups[group["key"]] = {group["total"].get<std::int64_t>(),
                              group["count"].get<std::int64_t>()};
    }
    return groups;
  }

  Groups sql_groups(const std::string& group_by, const std::string& dates) {
    const std::string where = dates.empty() ? "" : " WHERE " + dates;
    std::string sql;
    if (group_by == "category") {
      sql =
          "SELECT COALESCE(i.category, '未分類'), SUM(i.price * i.quantity), "
          "COUNT(DISTINCT r.id) FROM items i JOIN receipts r ON r.id = i.receipt_id "
          "JOIN stores s ON s.id = r.store_id" +
          where + " GROUP BY 1";
    } else {
      sql = std::string("SELECT ") + (group_by == "store" ? "s.name" : "r.payment_method") +
            ", SUM(r.total), COUNT(*) FROM receipts r JOIN stores s ON s.id = r.store_id" + where +
            " GROUP BY 1";
    }
    sqlite::Connection db = f_.raw();
    sqlite::Statement rows = db.prepare(sql);
    Groups groups;
    while (rows.step()) groups[rows.text(0)] = {rows.integer(1), rows.integer(2)};
    return groups;
  }

  StorageFixture f_;
  std::vector<std::string> ids_;
};

std::vector<std::string> ids_of(const Json& receipts) {
  std::vector<std::string> ids;
  for (const Json& receipt : receipts) ids.push_back(receipt["id"]);
  return ids;
}

TEST_F(StorageSearchReference, ListMatchesTheOrderedQueryForEveryLimitAndFilter) {
  struct Case {
    const char* name;
    ReceiptFilter filter;
    std::string condition;
  };
  const std::vector<Case> cases = {
      {"no filter", {}, ""},
      {"dates",
       {"2024-05-03", "2024-05-06", {}, {}, {}},
       "r.date >= '2024-05-03' AND r.date <= '2024-05-06'"},
      {"store substring", {{}, {}, "店", {}, {}}, "s.name LIKE '%店%'"},
      {"store matching nothing", {{}, {}, "どこにもない店", {}, {}}, "0"},
      {"rare store", {{}, {}, "還元", {}, {}}, "s.name LIKE '%還元%'"},
      {"wildcards as text", {{}, {}, "0%_還", {}, {}}, "s.name = '100%_還元ショップ'"},
      {"a percent sign alone", {{}, {}, "%", {}, {}}, "s.name = '100%_還元ショップ'"},
      {"an underscore alone", {{}, {}, "_", {}, {}}, "s.name = '100%_還元ショップ'"},
      {"store and dates",
       {"2024-05-03", "2024-05-06", "駅前", {}, {}},
       "r.date >= '2024-05-03' AND r.date <= '2024-05-06' AND s.name LIKE '%駅前%'"},
      {"payment and amount",
       {{}, {}, {}, "Suica", 500},
       "r.payment_method = 'Suica' AND r.total >= 500"},
  };
  for (const Case& c : cases) {
    for (std::int64_t limit : {0, 1, 2, 3, 7, 26, 27, 50, 239, 240, 1000, -1}) {
      SCOPED_TRACE(std::string(c.name) + ", limit " + std::to_string(limit));
      EXPECT_EQ(ids_of(f_.storage().list(c.filter, limit)), sql_ids(c.condition, limit));
    }
    EXPECT_EQ(f_.storage().count(c.filter),
              static_cast<std::int64_t>(sql_ids(c.condition, -1).size()))
        << c.name;
  }
}

// Pages: offsets inside a date's ties, at the count and beyond it, each with limits that end
// inside, at and after the listing.
TEST_F(StorageSearchReference, PagesMatchTheOrderedQueryWithOffset) {
  const std::vector<std::pair<ReceiptFilter, std::string>> filters = {
      {{}, ""}, {{{}, {}, "駅前", {}, {}}, "s.name LIKE '%駅前%'"}};
  for (const auto& [filter, condition] : filters) {
    const std::int64_t total = f_.storage().count(filter);
    for (std::int64_t offset : {std::int64_t{0}, std::int64_t{1}, std::int64_t{25}, total - 1,
                                total, total + 1, std::int64_t{1} << 40}) {
      for (std::int64_t limit : {0, 1, 26, 50, -1}) {
        SCOPED_TRACE(condition + " offset " + std::to_string(offset) + " limit " +
                     std::to_string(limit));
        EXPECT_EQ(ids_of(f_.storage().list(filter, limit, offset)),
                  sql_ids(condition, limit, offset));
      }
    }
  }
  // Consecutive pages cover the listing once, in order; a negative offset skips nothing.
  std::vector<std::string> paged;
  for (std::int64_t offset = 0; offset < 250; offset += 30) {
    for (const std::string& id : ids_of(f_.storage().list({}, 30, offset))) paged.push_back(id);
  }
  EXPECT_EQ(paged, sql_ids("", -1));
  EXPECT_EQ(ids_of(f_.storage().list({}, 5, -3)), sql_ids("", 5));
  EXPECT_EQ(ids_of(f_.storage().list({}, INT64_MAX, 3)), sql_ids("", -1, 3));
}

TEST_F(StorageSearchReference, SummariesMatchGroupByQueries) {
  for (const char* group_by : {"store", "payment", "category"}) {
    for (const auto& [from, to, dates] : std::vector<
             std::tuple<std::optional<std::string>, std::optional<std::string>, std::string>>{
             {std::nullopt, std::nullopt, ""},
             {"2024-05-02", "2024-05-04", "r.date >= '2024-05-02' AND r.date <= '2024-05-04'"},
             {"2024-05-05", "", "r.date >= '2024-05-05'"},
             {"2030-01-01", std::nullopt, "r.date >= '2030-01-01'"}}) {
      SCOPED_TRACE(std::string(group_by) + " " + dates);
      const Json summary = f_.storage().summarize(from, to, group_by);
      EXPECT_EQ(groups_of(summary), sql_groups(group_by, dates));
      for (std::size_t i = 1; i < summary.size(); ++i) {
        EXPECT_GE(summary[i - 1]["total"].get<std::int64_t>(),
                  summary[i]["total"].get<std::int64_t>());
      }
    }
  }
}

// A book with more item rows than the category pass reads with one connection: the pass is then
// split over two, and must still give the plain query's answer, also where a receipt's items lie
// in both halves; in write-ahead-log mode (set by other software) it is not split.
TEST(StorageSearchReferenceLarge, CategorySummaryOfALargeBookMatchesGroupByQuery) {
  StorageFixture f;
  {
    // A plain connection (foreign keys off), so that receipts of a store that is gone can be made.
    sqlite::Connection db = f.raw();
    db.exec("BEGIN");
    db.exec("INSERT INTO stores (name) VALUES ('本店'), ('支店')");
    auto receipt = db.prepare(
        "INSERT INTO receipts (id, store_id, date, total, payment_method, payment_amount, "
        "dedup_hash, created_at) VALUES (?1, ?2, ?3, 0, '現金', 0, ?1, 'x')");
    auto item = db.prepare(
        "INSERT INTO items (receipt_id, name, price, quantity, category, position) "
        "VALUES (?1, 'x', ?2, ?3, ?4, ?5)");
    const char* categories[] = {"食品", "日用品", "飲料", nullptr, ""};
    auto add_items = [&](const std::string& id, int seed, int count) {
      for (int k = 0; k < count; ++k) {
        item.bind(1, id).bind(2, 10 + (seed * 7 + k) % 300).bind(3, 1 + k % 3);
        const char* category = categories[(seed + k) % 5];
        if (category == nullptr) {
          item.bind_null(4);
        } else {
          item.bind(4, category);
        }
        item.bind(5, k).run();
        item.reset();
      }
    };
    std::vector<std::string> ids;
    for (int i = 0; i < 12000; ++i) {
      char id[32];
      std::snprintf(id, sizeof id, "rcpt_2024_%06d", i);
      ids.emplace_back(id);
      char date[16];
      std::snprintf(date, sizeof date, "2024-%02d-%02d", 1 + i % 12, 1 + i % 28);
      // Store 3 does not exist: those receipts count nowhere.
      receipt.bind(1, id).bind(2, i % 97 == 0 ? 3 : 1 + i % 2).bind(3, date).run();
      receipt.reset();
      add_items(id, i, 1 + i % 9);
    }
    // More items of early receipts after all the others: in the other half of the table.
    for (int i = 0; i < 12000; i += 11) add_items(ids[i], i + 1, 2);
    db.exec("COMMIT");
  }
  auto sql_categories = [&](const std::string& dates) {
    sqlite::Connection db = f.raw();
    sqlite::Statement rows = db.prepare(
        "SELECT COALESCE(i.category, '未分類'), SUM(i.price * i.quantity), COUNT(DISTINCT r.id) "
        "FROM items i JOIN receipts r ON r.id = i.receipt_id JOIN stores s ON s.id = r.store_id" +
        dates + " GROUP BY 1");
    std::map<std::string, std::pair<std::int64_t, std::int64_t>> groups;
    while (rows.step()) groups[rows.text(0)] = {rows.integer(1), rows.integer(2)};
    return groups;
  };
  auto ours = [&](std::optional<std::string> from, std::optional<std::string> to) {
    std::map<std::string, std::pair<std::int64_t, std::int64_t>> groups;
    for (const Json& group : f.storage().summarize(from, to, "category")) {
      groups[group["key"]] = {group["total"].get<std::int64_t>(),
                              group["count"].get<std::int64_t>()};
    }
    return groups;
  };
  ASSERT_GE(f.scalar("SELECT COUNT(*) FROM items"), 60000);
  for (const char* mode : {"DELETE", "WAL"}) {
    SCOPED_TRACE(mode);
    f.raw().exec(std::string("PRAGMA journal_mode = ") + mode);
    EXPECT_EQ(ours(std::nullopt, std::nullopt), sql_categories(""));
    EXPECT_EQ(ours("2024-03-01", "2024-06-30"),
              sql_categories(" WHERE r.date >= '2024-03-01' AND r.date <= '2024-06-30'"));
  }
  f.raw().exec("PRAGMA journal_mode = DELETE");
}

}  // namespace
}  // namespace norimo

namespace norimo {
namespace {

// Amount ranges, alone and with dates, a store and the older lower bound, against the plain
// query: the listing for several limits and the count.
TEST_F(StorageSearchReference, AmountRangesMatchThePlainQuery) {
  struct Case {
    const char* name;
    std::optional<std::int64_t> min_total, max_total;
    ReceiptFilter others;
    std::string condition;  // without the amount bounds
  };
  const std::vector<Case> cases = {
      {"lower bound only", 100000, {}, {}, ""},
      {"upper bound only", {}, 5000, {}, ""},
      {"a range", 20000, 60000, {}, ""},
      {"a single yen", 8, 8, {}, ""},
      {"bounds on a receipt's total exactly", 7, 9, {}, ""},
      {"lower above upper", 5000, 4000, {}, ""},
      {"nothing that high", INT64_MAX, {}, {}, ""},
      {"everything", INT64_MIN, INT64_MAX, {}, ""},
      {"negative bounds", -100, 0, {}, ""},
      {"with dates",
       10000,
       150000,
       {"2024-05-03", "2024-05-06", {}, {}, {}},
       "r.date >= '2024-05-03' AND r.date <= '2024-05-06'"},
      {"with a store", 0, 120000, {{}, {}, "駅前", {}, {}}, "s.name LIKE '%駅前%'"},
      {"with min_amount", 0, 50000, {{}, {}, {}, {}, 30000}, "r.total >= 30000"},
      {"with dates, store and payment",
       1000,
       200000,
       {"2024-05-02", "2024-05-08", "店", "Suica", {}},
       "r.date >= '2024-05-02' AND r.date <= '2024-05-08' AND s.name LIKE '%店%' AND "
       "r.payment_method = 'Suica'"},
  };
  for (const Case& c : cases) {
    ReceiptFilter filter = c.others;
    filter.min_total = c.min_total;
    filter.max_total = c.max_total;
    std::string condition = c.condition;
    const auto also = [&condition](const std::string& more) {
      condition += (condition.empty() ? "" : " AND ") + more;
    };
    if (c.min_total) also("r.total >= " + std::to_string(*c.min_total));
    if (c.max_total) also("r.total <= " + std::to_string(*c.max_total));
    for (std::int64_t limit : {0, 1, 3, 50, -1}) {
      for (std::int64_t offset : {0, 2, 7}) {
        SCOPED_TRACE(std::string(c.name) + ", limit " + std::to_string(limit) + ", offset " +
                     std::to_string(offset));
        EXPECT_EQ(ids_of(f_.storage().list(filter, limit, offset)),
                  sql_ids(condition, limit, offset));
      }
    }
    EXPECT_EQ(f_.storage().count(filter), static_cast<std::int64_t>(sql_ids(condition, -1).size()))
        << c.name;
  }
}

}  // namespace
}  // namespace norimo
