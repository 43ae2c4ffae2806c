/*
 * Generates plausible Japanese receipts from a seeded random engine and writes them in bulk into a
 * receipt database. The constructor draws the stores, and next_receipt goes on drawing from the
 * same engine, so within one build a receipt depends on the seed, the store count and the calls
 * made before it. Adding, removing or reordering a draw therefore changes what follows.
 * write_receipt_book pulls receipts one at a time, stores them through StorageInternal under one
 * write scope and commits once at the end.
 */
#include "receipt_book.h"

#include <array>
#include <cstdio>

#include "norimo/platform/sqlite.h"
#include "norimo/storage/storage.h"
#include "norimo/storage/storage_internal.h"

namespace norimo::bench {
namespace {

// One line of goods a receipt can show. next_receipt picks among the products with equal odds.
struct Product {
  const char* name;
  const char* category;  // nullptr: no category given
  // Both price limits are inclusive, and the lower one must not exceed the upper. A discount has
  // negative prices, so its range runs from -100 to -10.
  int min_price;
  int max_price;
  // Decides whether the line counts towards the 8 percent base or the 10 percent base.
  bool reduced_tax;
};

// The size must match the number of entries: with too few, the rest would be zero-filled and
// next_receipt would copy a null name into an item.
constexpr std::array<Product, 40> kProducts = {{
    {"牛乳 1000ml", "食品", 178, 268, true},
    {"食パン 6枚切", "食品", 128, 248, true},
    {"卵 10個入", "食品", 198, 298, true},
    {"バナナ", "食品", 98, 198, true},
    {"豚こま切れ肉", "食品", 298, 698, true},
    {"鶏もも肉", "食品", 298, 598, true},
    {"納豆 3パック", "食品", 78, 118, true},
    {"豆腐", "食品", 38, 98, true},
    {"キャベツ", "食品", 98, 298, true},
    {"トマト", "食品", 198, 398, true},
    {"おにぎり 鮭", "食品", 130, 180, true},
    {"幕の内弁当", "食品", 398, 698, true},
    {"ヨーグルト", "食品", 98, 168, true},
    {"カップ麺", "食品", 128, 248, true},
    {"緑茶 500ml", "飲料", 98, 160, true},
    {"コーヒー 缶", "飲料", 110, 140, true},
    {"ミネラルウォーター 2L", "飲料", 88, 128, true},
    {"ビール 350ml", "飲料", 198, 268, false},
    {"トイレットペーパー 12ロール", "日用品", 398, 698, false},
    {"食器用洗剤", "日用品", 158, 298, false},
    {"ゴミ袋 45L", "日用品", 198, 398, false},
    {"ティッシュ 5箱", "日用品", 298, 498, false},
    {"歯ブラシ", "日用品", 148, 398, false},
    {"シャンプー 詰替", "日用品", 398, 898, false},
    {"風邪薬", "医療", 980, 1980, false},
    {"目薬", "医療", 398, 1280, false},
    {"絆創膏", "医療", 198, 498, false},
    {"Tシャツ", "衣料", 990, 2990, false},
    {"靴下 3足組", "衣料", 490, 990, false},
    {"ボールペン", "文具", 110, 330, false},
    {"ノート", "文具", 110, 298, false},
    {"牛丼 並盛", "外食", 400, 600, false},
    {"カフェラテ", "外食", 380, 590, false},
    {"ランチセット", "外食", 800, 1500, false},
    {"切符", "交通", 150, 1200, false},
    {"ICチャージ", "交通", 1000, 5000, false},
    {"電池 単3 4本", "雑貨", 298, 598, false},
    {"レジ袋", nullptr, 3, 5, false},
    {"ポイント値引", nullptr, -100, -10, false},
    {"その他商品", nullptr, 100, 1000, false},
}};

// The position matters: it decides whether a chain has a registration number and which store
// indexes belong to it.
constexpr std::array<const char*, 20> kChains = {"スーパーみなと",  "ファミリーマート",
                                                 "セブン-イレブン", "ローソン",
                                                 "マツモトキヨシ",  "ドラッグ さくら",
                                                 "イオン",          "まいばすけっと",
                                                 "八百屋 たなか",   "ベーカリー ひまわり",
                                                 "喫茶 こもれび",   "ユニクロ",
                                                 "ダイソー",        "無印良品",
                                                 "吉野家",          "すき家",
                                                 "スターバックス",  "JR東日本",
                                                 "東京メトロ",      "くすりの福太郎"};

constexpr std::array<const char*, 15> kAreas = {"渋谷", "新宿",   "池袋", "品川", "上野",
                                                "横浜", "川崎",   "大宮", "千葉", "町田",
                                                "立川", "吉祥寺", "中野", "荻窪", "蒲田"};

// Items per receipt, 1 to 15: most receipts are short.
constexpr std::array<int, 15> kItemCountWeights = {12, 13, 12, 11, 10, 8, 7, 6,
                                                   5,  4,  3,  3,  2,  2, 2};

// The weights add up to 100, so each is a percentage. The index drawn is cast to PaymentMethod, so
// the order here must follow that enum.
constexpr std::array<int, 6> kPaymentWeights = {40, 30, 12, 10, 4, 4};

// Expects a month from 1 to 12. February has 29 days in 2024 and 2000 but 28 in 2100, because a
// century year is a leap year only when divisible by 400.
int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// Pads with a zero, so 7 becomes "07" and a time has the form "07:05".
std::string two_digits(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", value);
  return text;
}

}  // namespace

// Draws the chains' numbers first and then builds the stores without further randomness.
// store_count must be at least 1, since next_receipt picks a store from the list.
ReceiptBook::ReceiptBook(std::uint64_t seed, int store_count) : random_(seed) {
  std::uniform_int_distribution<int> digit(0, 9);
  std::vector<std::optional<std::string>> chain_numbers;
  for (std::size_t chain = 0; chain < kChains.size(); ++chain) {
    // Most chains print an invoice registration number, shared by all their branches.
    if (chain % 10 < 7) {
      std::string number = "T";
      for (int i = 0; i < 13; ++i) number += static_cast<char>('0' + digit(random_));
      chain_numbers.emplace_back(std::move(number));
    } else {
      chain_numbers.emplace_back(std::nullopt);
    }
  }
  // The chain changes with each store, the area after every 20 stores, and round after all 300
  // pairs. Store 25 gets chain 5 and area 1; store 300 is back at chain 0 and area 0 with round 1,
  // so its name ends in "渋谷店2" and stays distinct from store 0.
  for (int i = 0; i < store_count; ++i) {
    const std::size_t chain = static_cast<std::size_t>(i) % kChains.size();
    const std::size_t area = (static_cast<std::size_t>(i) / kChains.size()) % kAreas.size();
    const int round = i / static_cast<int>(kChains.size() * kAreas.size());
    Store store;
    store.name = std::string(kChains[chain]) + " " + kAreas[area] + "店" +
                 (round > 0 ? std::to_string(round + 1) : "");
    store.address = "東京都" + std::string(kAreas[area]) + "区" + std::to_string(i % 9 + 1) + "-" +
                    std::to_string(i % 23 + 1);
    // Stores 0, 4, 8 and so on have no phone number, so the data also covers that case. Store 25
    // gets "03-3025-1025".
    if (i % 4 != 0) store.phone = "03-" + std::to_string(3000 + i) + "-" + std::to_string(1000 + i);
    store.registration_number = chain_numbers[chain];
    stores_.push_back(std::move(store));
  }
}

// A year of 0 means a random one from 2019 to 2024; any other value is used as it is.
Receipt ReceiptBook::next_receipt(int year) {
  // Both ends are inclusive, and low must not be greater than high.
  auto uniform = [this](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random_);
  };
  Receipt receipt;
  receipt.store =
      stores_[static_cast<std::size_t>(uniform(0, static_cast<int>(stores_.size()) - 1))];

  const int y = year != 0 ? year : uniform(2019, 2024);
  const int month = uniform(1, 12);
  // The day is drawn last because its upper limit depends on the year and month, which keeps the
  // date valid.
  receipt.transaction.date = Date{y, month, uniform(1, days_in_month(y, month))};
  receipt.transaction.day_of_week = compute_dow(receipt.transaction.date);
  // About one receipt in ten has no time.
  if (uniform(1, 10) != 1) {
    receipt.transaction.time = two_digits(uniform(7, 22)) + ":" + two_digits(uniform(0, 59));
  }

  // Index 0 stands for one item, hence the + 1. The weights add up to 100, so 12 percent of
  // receipts have a single item.
  std::discrete_distribution<int> item_count(kItemCountWeights.begin(), kItemCountWeights.end());
  const int items = item_count(random_) + 1;
  // Sums of price times quantity, kept apart by tax rate because the breakdown below taxes each
  // one separately.
  std::int64_t standard_base = 0;
  std::int64_t reduced_base = 0;
  for (int i = 0; i < items; ++i) {
    const Product& product = kProducts[static_cast<std::size_t>(uniform(0, kProducts.size() - 1))];
    Item item;
    item.name = product.name;
    item.price = uniform(product.min_price, product.max_price);
    // Eight in ten items are single; the others have a quantity of 2 to 4.
    item.quantity = uniform(1, 10) <= 8 ? 1 : uniform(2, 4);
    item.reduced_tax = product.reduced_tax;
    if (product.category != nullptr) item.category = product.category;
    (item.reduced_tax ? reduced_base : standard_base) += item.price * item.quantity;
    receipt.items.push_back(std::move(item));
  }

  const std::int64_t subtotal = standard_base + reduced_base;
  receipt.total = subtotal;
  // One receipt in five adds tax on top of its prices. With a standard base of 1000 and a reduced
  // base of 500, the bands are 100 and 40 and the total rises from 1500 to 1640. The other
  // receipts keep the subtotal as total and carry no breakdown.
  if (uniform(1, 5) == 1) {
    receipt.tax_style = TaxStyle::Gaizei;
    std::vector<TaxBreakdown> tax;
    // Integer division drops the fraction: a reduced base of 198 gives 1584 / 100 = 15. A base of
    // zero gets no band, while a negative one, left by discounts, does.
    if (standard_base != 0) tax.push_back({TaxRate::Standard, standard_base / 10, standard_base});
    if (reduced_base != 0) tax.push_back({TaxRate::Reduced, reduced_base * 8 / 100, reduced_base});
    for (const TaxBreakdown& band : tax) receipt.total += band.amount;
    if (!tax.empty()) receipt.tax = std::move(tax);
  }

  std::discrete_distribution<int> payment(kPaymentWeights.begin(), kPaymentWeights.end());
  receipt.payment.method = static_cast<PaymentMethod>(payment(random_));
  // Cash is rounded up to the next full 1000, as if paid in notes: 1640 becomes 2000, and 2000
  // stays 2000. Other methods pay the exact total.
  receipt.payment.amount = receipt.payment.method == PaymentMethod::Cash
                               ? (receipt.total + 999) / 1000 * 1000
                               : receipt.total;
  // About one receipt in three names an image. Its box is set every time, and write_receipt_book
  // relies on that when it dereferences bbox.
  if (uniform(1, 3) == 1) {
    receipt.source = Source{"IMG_" + std::to_string(uniform(1000, 9999)) + ".jpg",
                            std::vector<std::int64_t>{uniform(0, 500), uniform(0, 500), 800, 1600},
                            std::nullopt};
  }
  if (uniform(1, 20) == 1) receipt.note = "領収書あり";
  return receipt;
}

// Returns the number of receipts stored, which is lower than count when some of those drawn were
// duplicates.
std::int64_t write_receipt_book(const std::filesystem::path& path, std::int64_t count,
                                ReceiptBook& book) {
  const Storage storage(path);
  ConnectionScope scope = StorageInternal::connect(storage, Access::Write);
  sqlite::Connection& connection = scope.connection();
  // Prepared once and reused for each receipt. OR IGNORE turns a uniqueness conflict into a
  // skipped row instead of an error. Parameter 11, detection_id, is not bound below and so stays
  // NULL.
  sqlite::Statement row = connection.prepare(
      "INSERT OR IGNORE INTO receipts (id, store_id, date, day_of_week, time, total, "
      "payment_method, payment_amount, source_image, source_bbox, detection_id, note, tax_style, "
      "dedup_hash, created_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)");
  std::int64_t written = 0;
  for (std::int64_t i = 0; i < count; ++i) {
    const Receipt receipt = book.next_receipt();
    const std::string key = StorageInternal::dedup_hash(receipt);
    const std::string id = StorageInternal::new_id(receipt, key);
    // The receipt row needs the store's id, so the store is written first, even when the receipt
    // then turns out to be a duplicate.
    const std::int64_t store_id = StorageInternal::upsert_store(connection, receipt);
    row.bind(1, id).bind(2, store_id).bind(3, receipt.transaction.date.iso());
    // Dereferencing day_of_week relies on next_receipt, which computes it for each receipt.
    row.bind(4, to_text(*receipt.transaction.day_of_week)).bind(5, receipt.transaction.time);
    row.bind(6, receipt.total).bind(7, to_text(receipt.payment.method));
    row.bind(8, receipt.payment.amount);
    if (receipt.source) {
      // The box is stored as JSON array text, for example "[12, 340, 800, 1600]".
      std::string box = "[";
      for (std::size_t b = 0; b < receipt.source->bbox->size(); ++b) {
        box += (b == 0 ? "" : ", ") + std::to_string((*receipt.source->bbox)[b]);
      }
      row.bind(9, receipt.source->image).bind(10, box + "]");
    }
    row.bind(12, receipt.note).bind(13, to_text(receipt.tax_style)).bind(14, key);
    row.bind(15, "2024-12-31T00:00:00Z");
    row.run();
    row.reset();
    // Must be checked before the items and taxes are written, because changes() reports on the
    // latest write. For a skipped receipt, those rows would refer to an id that was not stored.
    if (connection.changes() == 0) continue;  // same shop, date, time and total drawn twice
    StorageInternal::write_items(connection, id, receipt);
    StorageInternal::write_taxes(connection, id, receipt);
    ++written;
  }
  scope.commit();
  return written;
}

}  // namespace norimo::bench
