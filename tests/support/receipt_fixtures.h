// A few made-up but realistic Japanese shop receipts as raw JSON objects, for the tests of the
// flows. Each is consistent (no warnings) unless its name says otherwise; tests change single
// members to build the case they need.
#pragma once

#include <cstdint>
#include <string>

#include "norimo/model/models.h"

namespace norimo::testing {

// 内税, no registration number, three items, cash.
inline Json naizei_supermarket() {
  return Json::parse(R"({
    "store": {"name": "まるやまスーパー 桜台店", "address": "東京都練馬区桜台1-2-3",
              "phone": "03-1234-5678", "registrationNumber": null},
    "transaction": {"date": "2024-05-01", "dayOfWeek": "水", "time": "18:42"},
    "items": [
      {"name": "牛乳 1L", "price": 248, "quantity": 1, "reducedTax": true, "category": "食費"},
      {"name": "食パン 6枚切", "price": 178, "quantity": 2, "reducedTax": true, "category": "食費"},
      {"name": "ゴミ袋 45L", "price": 398, "quantity": 1, "reducedTax": false, "category": "日用品"}
    ],
    "total": 1002,
    "payment": {"method": "現金", "amount": 1002},
    "taxStyle": "内税"
  })");
}

// 外税 with both rates and a registration number, paid by card.
inline Json gaizei_drugstore() {
  return Json::parse(R"({
    "store": {"name": "ドラッグひかり 駅前店", "address": "東京都府中市宮町1-1",
              "phone": "042-000-1111", "registrationNumber": "T1234567890123"},
    "transaction": {"date": "2024-05-03", "dayOfWeek": "金", "time": "10:15"},
    "items": [
      {"name": "台所用洗剤", "price": 298, "quantity": 1, "reducedTax": false, "category": "日用品"},
      {"name": "ティッシュ 5箱", "price": 358, "quantity": 1, "reducedTax": false, "category": "日用品"},
      {"name": "緑茶 500ml", "price": 120, "quantity": 2, "reducedTax": true, "category": "食費"}
    ],
    "total": 980,
    "payment": {"method": "クレジット", "amount": 980},
    "taxStyle": "外税",
    "tax": [
      {"rate": 8, "amount": 19, "taxableAmount": 240},
      {"rate": 10, "amount": 65, "taxableAmount": 656}
    ],
    "note": "ポイント 9pt"
  })");
}

// 内税, no time and no weekday, one item, PayPay; the shop has a phone but no registration
// number, so registration never refreshes its contact fields.
inline Json cafe_without_time() {
  return Json::parse(R"({
    "store": {"name": "喫茶こもれび", "address": null, "phone": "03-5555-0101"},
    "transaction": {"date": "2024-04-28"},
    "items": [{"name": "ブレンドコーヒー", "price": 450}],
    "total": 450,
    "payment": {"method": "PayPay", "amount": 450}
  })");
}

// The supermarket receipt with one more yen of total than its items add up to: one warning.
inline Json naizei_with_sum_warning() {
  Json receipt = naizei_supermarket();
  receipt["total"] = 1003;
  receipt["payment"]["amount"] = 1003;
  return receipt;
}

// A family of distinct, consistent receipts (a different total per n) for batches.
inline Json numbered_receipt(std::int64_t n) {
  Json receipt = cafe_without_time();
  receipt["items"][0]["price"] = 100 + n;
  receipt["total"] = 100 + n;
  receipt["payment"]["amount"] = 100 + n;
  return receipt;
}

// One drink from a ticket or vending machine: same store, date, no time and the same total for
// every drink of that price, so two of them share the duplicate content.
inline Json vending_machine_drink(const std::string& item) {
  return Json{{"store", {{"name", "駅前自販機"}}},
              {"transaction", {{"date", "2026-12-01"}}},
              {"items", Json::array({{{"name", item}, {"price", 150}}})},
              {"total", 150},
              {"payment", {{"method", "現金"}, {"amount", 150}}}};
}

}  // namespace norimo::testing
