/*
 * Reduces stored receipt documents to the few members a list needs and checks the outcome. One
 * helper builds a complete document, which the tests pass on as it is, extend with a photo flag,
 * or replace by a broken one, so each expectation traces back to that sample.
 */
#include "norimo/storage/compact_listing.h"

#include <gtest/gtest.h>

namespace norimo {
namespace {

Json stored_document() {
  return Json::parse(R"({
    "id": "r1",
    "store": {"name": "スーパー山田", "address": "東京都", "phone": null,
              "registrationNumber": null},
    "transaction": {"date": "2024-05-01", "dayOfWeek": "水", "time": null},
    "items": [{"name": "牛乳", "price": 200, "quantity": 2, "reducedTax": true,
               "category": "食費"},
              {"name": "洗剤", "price": 400, "quantity": 1, "reducedTax": false,
               "category": null}],
    "total": 800,
    "payment": {"method": "PayPay", "amount": 800},
    "taxStyle": "内税", "tax": null, "source": null, "note": null,
    "createdAt": "2024-05-01T09:00:00Z"
  })");
}

// Comparing dumped text takes in spelling and member order as well as values. itemCount is 2, the
// number of lines, not the 3 pieces they add up to.
TEST(CompactListing, KeepsTheOverviewMembersInTheirOrder) {
  EXPECT_EQ(compact_receipt(stored_document()).dump(),
            Json::parse(R"({"id":"r1","date":"2024-05-01","dayOfWeek":"水","time":null,
                            "store":"スーパー山田","total":800,"payment":"PayPay",
                            "itemCount":2})")
                .dump());
}

TEST(CompactListing, CopiesThePhotoFlagOnlyWhenTheDocumentHasIt) {
  Json document = stored_document();
  document["hasPhoto"] = true;
  EXPECT_EQ(compact_receipt(document)["hasPhoto"], true);
  document["hasPhoto"] = false;
  EXPECT_EQ(compact_receipt(document)["hasPhoto"], false);
}

// A string where the store object belongs gives null, an object where the item array belongs
// counts as 0, and a bare string in the list still yields an entry.
TEST(CompactListing, AMalformedDocumentGivesNullsInsteadOfFailing) {
  const Json compact = compact_receipt(Json::parse(R"({"id":"r2","store":"x","items":{}})"));
  EXPECT_EQ(compact["store"], nullptr);
  EXPECT_EQ(compact["date"], nullptr);
  EXPECT_EQ(compact["itemCount"], 0);
  EXPECT_EQ(compact_receipts(Json::array({stored_document(), Json("x")})).size(), 2u);
}

}  // namespace
}  // namespace norimo
