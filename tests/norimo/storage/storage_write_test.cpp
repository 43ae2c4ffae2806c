// Writing receipts: duplicate keys and ids, the store upsert, duplicate lookup, insert, update,
// delete, rollback of failing writes, and the refusals that callers tell apart.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "norimo/storage/storage_internal.h"
#include "support/storage_fixtures.h"

namespace norimo {
namespace {

using ::testing::HasSubstr;
using testing::make_receipt;
using testing::StorageFixture;

// Exercises the write side of the storage: the key and id made from a receipt's content, the
// choice of its store row, and insert, update and remove. Results are read back as documents, and
// through a raw connection where a document does not show the columns or rows in question. Each
// storage test works on a fixture of its own, so counts over whole tables and the store id 1 can
// be relied on. A recurring theme is that a receipt's key follows its content, its id stays as
// first given, and its store row is shared with other receipts.
Receipt full_receipt() {
  Receipt receipt;
  receipt.store =
      Store{"スーパーみなと 駅前店", "東京都港区1-2-3", "03-1234-5678", "T1234567890123"};
  receipt.transaction = Transaction{*Date::parse("2024-05-01"), DayOfWeek::Wed, "18:42"};
  receipt.items = {Item{"牛乳", 198, 2, true, "食品"}, Item{"洗剤", 398, 1, false, "日用品"},
                   Item{"パン", 150, 1, true, std::nullopt}};
  // Stored as given, without a check: the items come to 198 * 2 + 398 + 150 = 944 and the tax to
  // 82, which is 1026 and not 1010.
  receipt.total = 1010;
  receipt.payment = Payment{PaymentMethod::Credit, 1010};
  receipt.tax_style = TaxStyle::Gaizei;
  // Written with 10 % before 8 %, so that the order in which the rows are read back can be told
  // from the order of writing.
  receipt.tax =
      std::vector<TaxBreakdown>{{TaxRate::Standard, 39, 398}, {TaxRate::Reduced, 43, std::nullopt}};
  receipt.source = Source{"IMG_0001.jpg", std::vector<std::int64_t>{10, 20, 300, 400}, "det-1"};
  receipt.note = "ポイント 10";
  receipt.created_at = "1999-01-01T00:00:00Z";  // ignored by the storage
  return receipt;
}

// Counts store rows whether or not a receipt refers to them, which is how leftovers of a refused
// write become visible.
std::int64_t store_rows(const StorageFixture& f) {
  return f.scalar("SELECT COUNT(*) FROM stores");
}

// The digests are fixed literals because keys are stored with the receipts: if the hashed text
// changed by a single character, rows already written would no longer match new copies of the same
// receipt.
TEST(StorageKeys, DuplicateKeyIsTheDigestOfAnExactJsonText) {
  Receipt example = make_receipt("みどり商店", "2024-05-01", "12:30", 1280);
  const std::string key = StorageInternal::dedup_hash(example);
  EXPECT_EQ(key, "c8c208cd25d0753ea82f69af97c9bfc0aa35c9f6e14c2680b0ef0ba362996a92");
  // The id is built from the date without dashes and the first eight digits of the key.
  EXPECT_EQ(StorageInternal::new_id(example, key), "rcpt_20240501_c8c208cd");

  struct Case {
    const char* name;
    Receipt receipt;
    const char* digest;
  };
  // A quote, a backslash, control characters, DEL and a non-ASCII letter, since each way of
  // escaping them in JSON would give another digest. The backslash after \x01 and \x7f ends those
  // escapes; a hex digit there would be read as part of them.
  Receipt escapes = make_receipt("A\"B\\C\n\x01\x7f\u00e9\t\b\f\r", "2024-05-01", std::nullopt, -5);
  Receipt registered = make_receipt("ABC", "2024-05-01", "09:05", 100);
  registered.store.registration_number = "T1234567890123";
  registered.store.address = "ignored";
  registered.store.phone = "ignored";
  const std::vector<Case> cases = {
      {"escapes, no time, negative total", escapes,
       "4e64bead1eef93edbdad318fcebbcab02fcb130aab274615ef75919d25277fd0"},
      {"registration number in the store key", registered,
       "9a917142f90a3acf138e884fd9fbc91170a1dc3362322f288f7acf5d7780bd54"},
      {"zero total", make_receipt("ABC", "2024-12-31", "23:59", 0),
       "9f9c7773ee34b0f6462d393fd7a7cb0169e813816b4e29f0968443dc4080420e"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StorageInternal::dedup_hash(c.receipt), c.digest);
  }
}

TEST(StorageKeys, StoreKeyTakesNameAndNonEmptyRegistrationNumberOnly) {
  Receipt plain = make_receipt("ABC", "2024-05-01", "09:05", 100);
  // An empty number must give the same key as a missing one, or the same receipt could be stored
  // twice depending on how the blank was passed.
  Receipt empty_registration = plain;
  empty_registration.store.registration_number = "";
  Receipt host = plain;
  host.store.registration_number = "T1234567890123";
  // Host and tenant differ only in name, so the number alone must not decide the key.
  Receipt tenant = host;
  tenant.store.name = "ABC テナント";
  EXPECT_EQ(StorageInternal::dedup_hash(plain), StorageInternal::dedup_hash(empty_registration));
  EXPECT_NE(StorageInternal::dedup_hash(plain), StorageInternal::dedup_hash(host));
  EXPECT_NE(StorageInternal::dedup_hash(host), StorageInternal::dedup_hash(tenant));
}

TEST(StorageWrite, InsertedReceiptReadsBackAsItsDocument) {
  StorageFixture f;
  const Receipt receipt = full_receipt();
  const std::string id = f.storage().insert(receipt);
  EXPECT_EQ(id, StorageInternal::new_id(receipt, StorageInternal::dedup_hash(receipt)));

  Json document = f.storage().get(id);
  ASSERT_TRUE(document.is_object());
  const std::string created_at = document["createdAt"];
  EXPECT_TRUE(std::regex_match(created_at, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")))
      << created_at;
  // The receipt carries a creation time of its own; the storage must replace it with the time of
  // writing.
  EXPECT_NE(created_at, "1999-01-01T00:00:00Z");

  Json expected = canonical_json(receipt);
  // The receipt's own time is taken out and the stored one appended after the loop, because the
  // text comparison below needs id first and createdAt last.
  expected.erase("createdAt");
  Json with_system_fields = Json::object();
  with_system_fields["id"] = id;
  for (auto& [member, value] : expected.items()) with_system_fields[member] = value;
  with_system_fields["createdAt"] = created_at;
  // Tax rows come back in ascending rate.
  std::swap(with_system_fields["tax"][0], with_system_fields["tax"][1]);
  EXPECT_EQ(document, with_system_fields) << document.dump(2);
  EXPECT_EQ(document.dump(), with_system_fields.dump());  // member order too

  auto db = f.raw();
  // Reads the columns themselves: the box is kept as JSON text, and weekday and tax style as their
  // Japanese labels.
  auto row = db.prepare("SELECT source_bbox, dedup_hash, day_of_week, tax_style FROM receipts");
  ASSERT_TRUE(row.step());
  EXPECT_EQ(row.text(0), "[10, 20, 300, 400]");
  EXPECT_EQ(row.text(1), StorageInternal::dedup_hash(receipt));
  EXPECT_EQ(row.text(2), "水");
  EXPECT_EQ(row.text(3), "外税");
  // Each item gives flag:position, with positions counted from 0 in the order of the list. The
  // inner query sorts first so that the joined text comes out in that order.
  auto items = db.prepare(
      "SELECT group_concat(reduced_tax || ':' || position) FROM "
      "(SELECT * FROM items ORDER BY position)");
  ASSERT_TRUE(items.step());
  EXPECT_EQ(items.text(0), "1:0,0:1,1:2");
}

// An empty box or an empty string does not count as given when deciding whether there is a source.
// Once one field is given, an empty string beside it is kept as it is, while an empty box reads as
// null.
TEST(StorageWrite, SourceIsNullUnlessSomethingIsGiven) {
  struct Case {
    const char* name;
    std::optional<Source> source;
    Json expected;
  };
  const std::vector<Case> cases = {
      {"no source", std::nullopt, nullptr},
      {"empty box only", Source{std::nullopt, std::vector<std::int64_t>{}, std::nullopt}, nullptr},
      {"empty strings only", Source{"", std::nullopt, ""}, nullptr},
      {"detection id only", Source{std::nullopt, std::nullopt, "d-7"},
       Json{{"image", nullptr}, {"bbox", nullptr}, {"detectionId", "d-7"}}},
      {"image with empty detection id", Source{"a.jpg", std::vector<std::int64_t>{}, ""},
       Json{{"image", "a.jpg"}, {"bbox", nullptr}, {"detectionId", ""}}},
  };
  StorageFixture f;
  std::int64_t total = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rising total gives each receipt a key of its own; store, date and missing time are the
    // same throughout, so equal totals would be refused as duplicates.
    Receipt receipt = make_receipt("店", "2024-05-01", std::nullopt, total++);
    receipt.source = c.source;
    const Json document = f.storage().get(f.storage().insert(receipt));
    EXPECT_EQ(document["source"], c.expected);
  }
  // Empty boxes must be stored as NULL and not as an empty JSON list.
  EXPECT_EQ(f.scalar("SELECT COUNT(*) FROM receipts WHERE source_bbox IS NOT NULL"), 0);
}

TEST(StorageWrite, TaxRowsAreKeptWhateverTheStyleAndNullWhenAbsent) {
  StorageFixture f;
  Receipt naizei = make_receipt("店", "2024-05-01", "10:00", 1080);
  naizei.tax = std::vector<TaxBreakdown>{{TaxRate::Reduced, 80, 1000}};
  EXPECT_EQ(f.storage().get(f.storage().insert(naizei))["tax"],
            Json::array({Json{{"rate", 8}, {"amount", 80}, {"taxableAmount", 1000}}}));
  // An empty tax list and a missing one both read back as null, whereas an empty item list reads
  // back as an empty list.
  Receipt empty_tax = make_receipt("店", "2024-05-01", "10:01", 1);
  empty_tax.tax = std::vector<TaxBreakdown>{};
  empty_tax.items.clear();
  const Json document = f.storage().get(f.storage().insert(empty_tax));
  EXPECT_TRUE(document["tax"].is_null());
  EXPECT_EQ(document["items"], Json::array());
}

TEST(StorageUpsert, LookupRulesPickOrCreateTheStoreRow) {
  StorageFixture f;
  const Storage& s = f.storage();
  std::int64_t total = 100;
  // Inserts a receipt for the given store and returns its document. The total rises with each
  // call, so that receipts of the same shop on the same day do not collide on their key.
  auto insert = [&](Store store) {
    Receipt receipt = make_receipt("", "2024-05-01", std::nullopt, total++);
    receipt.store = std::move(store);
    return s.get(s.insert(receipt));
  };
  // Fetches the id of the store row behind a receipt, which tells a shared row from two rows with
  // equal content.
  auto store_row = [&](const std::string& id) {
    auto db = f.raw();
    auto row = db.prepare("SELECT store_id FROM receipts WHERE id = ?");
    row.bind(1, id);
    row.step();
    return row.integer(0);
  };

  // Without a registration number: empty and missing number, empty and missing address agree.
  const Json a = insert(Store{"八百屋", std::nullopt, "03-1", std::nullopt});
  const Json b = insert(Store{"八百屋", "", "03-2", ""});
  EXPECT_EQ(store_row(a["id"]), store_row(b["id"]));
  EXPECT_EQ(s.get(b["id"])["store"]["phone"], "03-1");  // never refreshed without a number
  // Without a number the address is part of the match, so the same name at another address gets a
  // new row.
  const Json elsewhere = insert(Store{"八百屋", "別の住所", std::nullopt, std::nullopt});
  EXPECT_NE(store_row(elsewhere["id"]), store_row(a["id"]));

  // With a registration number: matched by number and name, address and phone refreshed when
  // given (an empty string counts as given), kept when null.
  const Json c = insert(Store{"コンビニ", "住所1", "03-9", "T0000000000001"});
  const Json d = insert(Store{"コンビニ", "", "03-8", "T0000000000001"});
  const Json e = insert(Store{"コンビニ", std::nullopt, std::nullopt, "T0000000000001"});
  EXPECT_EQ(store_row(c["id"]), store_row(d["id"]));
  EXPECT_EQ(store_row(c["id"]), store_row(e["id"]));
  // Read through the first receipt, the row shows what the later inserts did: the empty address
  // and 03-8 came from the second, and the nulls of the third changed nothing.
  EXPECT_EQ(s.get(c["id"])["store"], (Json{{"name", "コンビニ"},
                                           {"address", ""},
                                           {"phone", "03-8"},
                                           {"registrationNumber", "T0000000000001"}}));
  // A tenant sharing the number under another name gets a row of its own.
  const Json tenant = insert(Store{"テナント", "住所1", std::nullopt, "T0000000000001"});
  EXPECT_NE(store_row(tenant["id"]), store_row(c["id"]));
  // The two 八百屋 addresses, コンビニ and テナント.
  EXPECT_EQ(store_rows(f), 4);
}

TEST(StorageFindExisting, MatchesByStoreNameDateTimeAndTotal) {
  StorageFixture f;
  const Storage& s = f.storage();
  Receipt no_time = make_receipt("みどり商店", "2024-05-01", std::nullopt, 500);
  const std::string no_time_id = s.insert(no_time);
  // Payment method and items differ, yet it is the same receipt: neither takes part in the lookup.
  Receipt other_payment = no_time;
  other_payment.payment.method = PaymentMethod::PayPay;
  other_payment.items.clear();
  EXPECT_EQ(s.find_existing(other_payment), no_time_id);
  // The second argument leaves one receipt out, so that a receipt about to be changed is not
  // reported as a duplicate of itself.
  EXPECT_EQ(s.find_existing(no_time, no_time_id), std::nullopt);

  // A missing time is a value of its own and does not match a receipt that has one.
  Receipt at_noon = make_receipt("みどり商店", "2024-05-01", "12:00", 500);
  EXPECT_EQ(s.find_existing(at_noon), std::nullopt);
  Receipt other_total = make_receipt("みどり商店", "2024-05-01", std::nullopt, 501);
  EXPECT_EQ(s.find_existing(other_total), std::nullopt);

  // Same name, other registration numbers: still the same receipt (stage 2) ...
  Receipt first = make_receipt("ABC", "2024-06-01", "10:00", 100);
  first.store.registration_number = "T1111111111111";
  const std::string first_id = s.insert(first);
  Receipt second = first;
  second.store.registration_number = "T2222222222222";
  // The second receipt is not stored yet, so only the match by name can find something.
  EXPECT_EQ(s.find_existing(second), first_id);
  // ... but the copy with the same number is preferred (stage 1).
  const std::string second_id = s.insert(second);
  EXPECT_EQ(s.find_existing(second), second_id);
  EXPECT_EQ(s.find_existing(first), first_id);
  // With its own copy left out, the lookup falls back from the number to the name and finds the
  // other one.
  EXPECT_EQ(s.find_existing(second, second_id), first_id);

  // A tenant and its host (one number, two names) are not duplicates.
  Receipt tenant = first;
  tenant.store.name = "ABC テナント";
  EXPECT_EQ(s.find_existing(tenant), std::nullopt);
}

// An update replaces the receipt's rows and recomputes its key, but the id was made from the first
// content and other places may hold it. It therefore still shows 20240501 after the date has moved
// to 2 May.
TEST(StorageUpdate, ReplacesContentButKeepsIdAndCreationTime) {
  StorageFixture f;
  const Storage& s = f.storage();
  Receipt original = full_receipt();
  const std::string id = s.insert(original);
  const Json before = s.get(id);

  Receipt changed = original;
  changed.transaction.date = *Date::parse("2024-05-02");
  changed.store = Store{"新しい店", std::nullopt, std::nullopt, std::nullopt};
  changed.items.clear();
  changed.tax.reset();
  changed.source.reset();
  s.update(id, changed);

  const Json after = s.get(id);
  EXPECT_EQ(after["id"], id);
  EXPECT_THAT(id, HasSubstr("20240501"));
  EXPECT_EQ(after["createdAt"], before["createdAt"]);
  EXPECT_EQ(after["transaction"]["date"], "2024-05-02");
  EXPECT_EQ(after["items"], Json::array());
  EXPECT_TRUE(after["tax"].is_null());
  EXPECT_TRUE(after["source"].is_null());
  EXPECT_EQ(after["store"]["name"], "新しい店");
  // Counted over the whole tables, so item or tax rows left from the old content would show.
  EXPECT_EQ(f.scalar("SELECT COUNT(*) FROM items"), 0);
  EXPECT_EQ(f.scalar("SELECT COUNT(*) FROM receipt_taxes"), 0);
  auto db = f.raw();
  auto key = db.prepare("SELECT dedup_hash FROM receipts");
  key.step();
  EXPECT_EQ(key.text(0), StorageInternal::dedup_hash(changed));
  // The old store row stays, now without receipts.
  EXPECT_EQ(f.scalar("SELECT COUNT(*) FROM stores"), 2);
}

TEST(StorageUpdate, UnknownIdThrowsReceiptNotFoundAndWritesNothing) {
  StorageFixture f;
  // The store is unknown to the database, so a store row created before the id was found missing
  // would be seen in the count.
  Receipt receipt = make_receipt("新規の店", "2024-05-01", std::nullopt, 1);
  // Written as try and catch because the test looks into the exception. FAIL returns from the test
  // instead of throwing, so the handler cannot swallow it.
  try {
    f.storage().update("rcpt_20240501_deadbeef", receipt);
    FAIL() << "no exception";
  } catch (const ReceiptNotFound& error) {
    EXPECT_EQ(error.id(), "rcpt_20240501_deadbeef");
  }
  EXPECT_EQ(store_rows(f), 0);
}

TEST(StorageUpdate, TakeFromReceiptMakesTheStoreRowCarryTheContactFields) {
  StorageFixture f;
  const Storage& s = f.storage();
  Receipt receipt = make_receipt("八百屋", "2024-05-01", "10:00", 300);
  receipt.store.phone = "03-1111-1111";
  const std::string id = s.insert(receipt);
  // Same name, no number and no address, so both receipts share one store row.
  const std::string neighbour = s.insert(make_receipt("八百屋", "2024-05-02", "10:00", 400));

  // The registration rules never refresh the phone of a shop without a number.
  Receipt new_phone = receipt;
  new_phone.store.phone = "03-0000-0000";
  s.update(id, new_phone);
  EXPECT_EQ(s.get(id)["store"]["phone"], "03-1111-1111");

  struct Step {
    const char* name;
    std::optional<std::string> phone;
  };
  // The steps build on each other. "cleared" writes null over the number set before, which the
  // usual rules would have kept; "unchanged" repeats it on a row that already holds null and must
  // not make a second row.
  for (const Step& step : {Step{"set", "03-0000-0000"}, Step{"cleared", std::nullopt},
                           Step{"unchanged", std::nullopt}}) {
    SCOPED_TRACE(step.name);
    Receipt patched = receipt;
    patched.store.phone = step.phone;
    s.update(id, patched, StoreContact::TakeFromReceipt);
    EXPECT_EQ(s.get(id)["store"]["phone"], step.phone ? Json(*step.phone) : Json(nullptr));
    // The row is shared: the other receipt of the shop shows the same contact fields.
    EXPECT_EQ(s.get(neighbour)["store"], s.get(id)["store"]);
    EXPECT_EQ(store_rows(f), 1);
  }
}

TEST(StorageWrite, FailingWriteLeavesNothingBehind) {
  StorageFixture f;
  const Storage& s = f.storage();
  Receipt bad = make_receipt("新しい店", "2024-05-01", "10:00", 100);
  // Two tax rows at the same rate are refused. The tables are counted afterwards, to show that the
  // store made for this receipt is gone as well.
  bad.tax = std::vector<TaxBreakdown>{{TaxRate::Standard, 1, std::nullopt},
                                      {TaxRate::Standard, 2, std::nullopt}};
  EXPECT_THROW(s.insert(bad), StorageError);
  for (const char* table : {"stores", "receipts", "items", "receipt_taxes"}) {
    SCOPED_TRACE(table);
    EXPECT_EQ(f.scalar(std::string("SELECT COUNT(*) FROM ") + table), 0);
  }

  // A failing update keeps the receipt as it was, store refresh included.
  Receipt good = full_receipt();
  const std::string id = s.insert(good);
  const Json before = s.get(id);
  Receipt bad_update = good;
  // The store has a registration number, so this phone would refresh its row. Together with the
  // cleared items it gives the failing update something to undo.
  bad_update.store.phone = "099-999";
  bad_update.items.clear();
  bad_update.tax = bad.tax;
  EXPECT_THROW(s.update(id, bad_update), StorageError);
  EXPECT_EQ(s.get(id), before);
}

TEST(StorageWrite, RefusedDuplicateKeyNamesTheReceiptHoldingIt) {
  StorageFixture f;
  const Storage& s = f.storage();
  const Receipt original = make_receipt("旧店名", "2024-05-01", "10:00", 100);
  const std::string holder = s.insert(original);
  // After a rename the content lookup no longer sees the copy, but the key is still held.
  ASSERT_EQ(s.update_store(1, Json{{"name", "新店名"}})["updated"], true);
  EXPECT_EQ(s.find_existing(original), std::nullopt);
  try {
    s.insert(original);
    FAIL() << "no exception";
  } catch (const DuplicateKeyConflict& conflict) {
    EXPECT_EQ(conflict.holder_id(), holder);
    EXPECT_EQ(conflict.dedup_hash(), StorageInternal::dedup_hash(original));
  }
  EXPECT_EQ(store_rows(f), 1);  // the store row made for the refused insert is rolled back

  // An update that would take another receipt's key.
  const Receipt other = make_receipt("旧店名", "2024-05-01", "10:00", 200);
  const std::string other_id = s.insert(other);
  const Json before = s.get(other_id);
  try {
    s.update(other_id, original);
    FAIL() << "no exception";
  } catch (const DuplicateKeyConflict& conflict) {
    EXPECT_EQ(conflict.holder_id(), holder);
  }
  EXPECT_EQ(s.get(other_id), before);
  // Updating a receipt with its own content is no conflict.
  EXPECT_NO_THROW(s.update(other_id, other));
}

TEST(StorageWrite, AReceiptHoldingTheNewIdIsNamedAsTheHolder) {
  StorageFixture f;
  const Receipt receipt = make_receipt("店", "2024-05-01", "10:00", 100);
  // An update keeps the id and changes the key. A second copy of the original content thus finds
  // its key free but its id taken, and the refusal must name the receipt that has the id.
  const std::string id = StorageInternal::new_id(receipt, StorageInternal::dedup_hash(receipt));
  // The holder was stored with this content and corrected since: its key is another one now.
  f.raw().exec(
      "INSERT INTO stores (name) VALUES ('x'); INSERT INTO receipts (id, store_id, date, "
      "total, payment_method, payment_amount, dedup_hash, created_at) VALUES ('" +
      id + "', 1, '2024-05-02', 1, '現金', 1, 'another key', '2024-05-01T00:00:00Z')");
  try {
    f.storage().insert(receipt);
    FAIL() << "no exception";
  } catch (const DuplicateKeyConflict& conflict) {
    EXPECT_EQ(conflict.holder_id(), id);
  }
  EXPECT_EQ(f.scalar("SELECT COUNT(*) FROM receipts"), 1);
  EXPECT_EQ(store_rows(f), 1);  // nothing of the refused insert is left
}

TEST(StorageDelete, RemovesTheReceiptWithItsRowsButKeepsTheStore) {
  StorageFixture f;
  const std::string id = f.storage().insert(full_receipt());
  EXPECT_TRUE(f.storage().remove(id));
  // Removing the same id again is no error; the result only tells that there was nothing to
  // delete.
  EXPECT_FALSE(f.storage().remove(id));
  EXPECT_TRUE(f.storage().get(id).is_null());
  EXPECT_EQ(f.scalar("SELECT COUNT(*) FROM items"), 0);
  EXPECT_EQ(f.scalar("SELECT COUNT(*) FROM receipt_taxes"), 0);
  EXPECT_EQ(store_rows(f), 1);
}

TEST(StorageRead, DocumentShowsTheCurrentStoreRow) {
  StorageFixture f;
  const std::string id = f.storage().insert(full_receipt());
  // The name is not copied into the receipt: a rename reaches the documents of receipts written
  // before it.
  ASSERT_EQ(f.storage().update_store(1, Json{{"name", "改名後"}})["updated"], true);
  EXPECT_EQ(f.storage().get(id)["store"]["name"], "改名後");
  // A stored flag other than 0 reads as true; a box that is not a JSON list reads as none.
  f.raw().exec(
      "UPDATE items SET reduced_tax = 7; UPDATE receipts SET source_bbox = 'oops', "
      "source_image = NULL, detection_id = NULL");
  const Json document = f.storage().get(id);
  for (const Json& item : document["items"]) EXPECT_EQ(item["reducedTax"], true);
  // With image and detection id NULL, the unreadable box is all that is left, and that counts as
  // no source.
  EXPECT_TRUE(document["source"].is_null());
}

}  // namespace
}  // namespace norimo
