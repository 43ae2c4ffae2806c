// The streamed export against a dump of the in-memory envelope: the same bytes for every layout,
// piece size and page size, on books holding every kind of value a receipt document can carry.
#include "norimo/flows/export_stream.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "norimo/flows/export_import.h"
#include "support/stalled_receiver.h"
#include "support/storage_fixtures.h"

namespace norimo {
namespace {

using testing::make_receipt;
using testing::StorageFixture;

constexpr const char* kExportedAt = "2026-12-15T01:02:03Z";

// A receipt with every kind of member value: non-ASCII and control characters, the largest
// integers, nulls, an empty item list, tax rows and a source.
Receipt every_kind_of_value() {
  Receipt receipt = make_receipt("まるやま\u30b9ーパー 🍙 \"本店\"", "2024-05-03", "23:59", 0);
  receipt.store.address = "東京都\t千代田区\\1-1";
  receipt.store.phone = std::nullopt;
  receipt.store.registration_number = "T1234567890123";
  receipt.transaction.day_of_week = DayOfWeek::Fri;
  receipt.items = {
      Item{"ctl\x01\x1f\x7f end", std::numeric_limits<std::int64_t>::max(), 1, true, std::nullopt},
      Item{"負の値引き", std::numeric_limits<std::int64_t>::min(), 1, false, ""},
      Item{"改行\nと\r復帰", 0, 3, false, "日用品"}};
  receipt.total = 0;
  receipt.payment = Payment{PaymentMethod::Suica, 0};
  receipt.tax_style = TaxStyle::Gaizei;
  receipt.tax = std::vector<TaxBreakdown>{{TaxRate::Reduced, 8, 100}, {TaxRate::Standard, 0, {}}};
  receipt.source =
      Source{"img/レシート 1.jpg", std::vector<std::int64_t>{0, -1, 4096, 99}, "d\u00e9"};
  receipt.note = "メモ\u2028 \u00a0";
  return receipt;
}

Receipt without_items(const std::string& date) {
  Receipt receipt = make_receipt("空", date, std::nullopt, 0);
  receipt.items.clear();
  receipt.source = Source{std::nullopt, std::vector<std::int64_t>{}, std::nullopt};
  return receipt;
}

// Many receipts on few dates (pages hold whole dates), times alike and missing, and a receipt
// whose store row is gone, which neither export shows.
void fill_book(const StorageFixture& book) {
  book.storage().insert(every_kind_of_value());
  book.storage().insert(without_items("2024-05-03"));
  for (int i = 0; i < 23; ++i) {
    const std::string date = "2024-0" + std::to_string(1 + i % 4) + "-1" + std::to_string(i % 3);
    const std::optional<std::string> time =
        i % 5 == 0 ? std::nullopt : std::optional<std::string>("12:00");
    book.storage().insert(make_receipt("店" + std::to_string(i % 6), date, time, 100 + i));
  }
  sqlite::Connection db = book.raw();
  db.exec("INSERT INTO stores (name) VALUES ('消える店')");
  book.storage().insert(make_receipt("消える店", "2024-02-11", "10:00", 1));
  db.exec("DELETE FROM stores WHERE name = '消える店'");
}

std::string streamed(const Storage& storage, const ExportLayout& layout, std::size_t piece_size,
                     std::size_t page_receipts, std::size_t* pieces = nullptr) {
  std::string text;
  const bool complete = write_export_json(
      storage, layout,
      [&](std::string_view piece) {
        EXPECT_FALSE(piece.empty());
        text += piece;
        if (pieces != nullptr) ++*pieces;
        return true;
      },
      kExportedAt, piece_size, page_receipts);
  EXPECT_TRUE(complete);
  return text;
}

std::string in_memory(const Storage& storage, const ExportLayout& layout) {
  Json envelope = export_all_json(storage);
  envelope["exportedAt"] = kExportedAt;
  return envelope.dump(layout.indent, ' ', false, layout.invalid_utf8);
}

struct Layout {
  const char* name;
  ExportLayout layout;
};
const std::vector<Layout> kLayouts = {
    {"one line, invalid UTF-8 replaced", {-1, Json::error_handler_t::replace}},
    {"two spaces, strict", {2, Json::error_handler_t::strict}},
    {"four spaces", {4, Json::error_handler_t::strict}},
};

TEST(ExportStream, GivesTheBytesOfTheWholeEnvelopesDump) {
  StorageFixture empty;
  StorageFixture one;
  one.storage().insert(every_kind_of_value());
  StorageFixture book;
  fill_book(book);
  ASSERT_EQ(book.storage().list({}, -1).size(), 25u);
  // Further purchases of one content, spread over pages, give the envelope its last member.
  StorageFixture purchases;
  fill_book(purchases);
  for (const std::int64_t purchase : {2, 3}) {
    Receipt further = make_receipt("店1", "2024-01-05", std::nullopt, 777);
    further.items.front().name = "品" + std::to_string(purchase);
    purchases.storage().insert(further, purchase);
  }
  purchases.storage().insert(make_receipt("店1", "2024-01-05", std::nullopt, 777));
  ASSERT_NE(in_memory(purchases.storage(), kLayouts[0].layout).find("separatePurchases"),
            std::string::npos);

  for (const Layout& l : kLayouts) {
    for (const auto* fixture : {&empty, &one, &book, &purchases}) {
      const std::string expected = in_memory(fixture->storage(), l.layout);
      for (const std::size_t page_receipts : {std::size_t{1}, std::size_t{3}, std::size_t{1000}}) {
        for (const std::size_t piece_size :
             {std::size_t{1}, std::size_t{700}, std::size_t{1} << 20}) {
          SCOPED_TRACE(std::string(l.name) + ", page " + std::to_string(page_receipts) +
                       ", piece " + std::to_string(piece_size));
          EXPECT_EQ(streamed(fixture->storage(), l.layout, piece_size, page_receipts), expected);
        }
      }
    }
  }
}

TEST(ExportStream, HandsOverPiecesOfAboutTheAskedSize) {
  StorageFixture book;
  fill_book(book);
  std::size_t pieces = 0;
  const std::string text = streamed(book.storage(), {2}, 4096, 3, &pieces);
  EXPECT_GT(pieces, text.size() / 8192);
  EXPECT_LE(pieces, text.size() / 4096 + 1);
}

TEST(ExportStream, InvalidUtf8IsReplacedOrRefusedAsTheLayoutSays) {
  StorageFixture book;
  book.storage().insert(make_receipt("店", "2024-05-01", "10:00", 5));
  book.raw().exec("UPDATE receipts SET note = CAST(X'41FF42' AS TEXT)");

  const ExportLayout replaced{-1, Json::error_handler_t::replace};
  const std::string text = streamed(book.storage(), replaced, 64, 1);
  EXPECT_EQ(text, in_memory(book.storage(), replaced));
  EXPECT_NE(text.find("A\xEF\xBF\xBD"
                      "B"),
            std::string::npos);

  EXPECT_THROW(write_export_json(
                   book.storage(), {2}, [](std::string_view) { return true; }, kExportedAt),
               Json::type_error);
}

TEST(ExportStream, StopsWhenTheSinkStops) {
  StorageFixture book;
  fill_book(book);
  int calls = 0;
  const bool complete = write_export_json(
      book.storage(), {2},
      [&](std::string_view) {
        ++calls;
        return calls < 2;
      },
      kExportedAt, 256, 3);
  EXPECT_FALSE(complete);
  EXPECT_EQ(calls, 2);
}

// A writer that comes while the export runs cannot commit before it ends, so the pages see one
// state of the file; afterwards it can.
TEST(ExportStream, NoWriterCommitsWhileTheExportRuns) {
  for (const char* mode : {"DELETE", "WAL"}) {
    SCOPED_TRACE(mode);
    StorageFixture book;
    fill_book(book);
    book.raw().exec(std::string("PRAGMA journal_mode = ") + mode);
    const std::string expected = in_memory(book.storage(), {2});

    sqlite::Connection writer = book.raw();  // no busy wait: a held lock fails at once
    int refused = 0;
    std::string text;
    write_export_json(
        book.storage(), {2},
        [&](std::string_view piece) {
          text += piece;
          try {
            writer.exec("BEGIN IMMEDIATE");
            writer.exec("DELETE FROM items");
            writer.exec("COMMIT");
          } catch (const StorageError&) {
            ++refused;
            if (writer.in_transaction()) writer.exec("ROLLBACK");
          }
          return true;
        },
        kExportedAt, 512, 3);
    EXPECT_GT(refused, 2);
    EXPECT_EQ(text, expected);
    writer.exec("DELETE FROM items");
    EXPECT_EQ(book.scalar("SELECT COUNT(*) FROM items"), 0);
  }
}

// A receiver that stops taking pieces after the first one keeps the export waiting; a writer of
// the live book (another program's registration) must still get through at once, and the export,
// read from its snapshot, must not show the receipt that arrived meanwhile.
TEST(ExportFromSnapshot, AStalledReceiverNeverBlocksAWriter) {
  StorageFixture book;
  for (int day = 1; day <= 28; ++day) {
    book.storage().insert(make_receipt(
        "店" + std::to_string(day),
        "2024-02-" + std::string(day < 10 ? "0" : "") + std::to_string(day), "12:00", 100 + day));
  }
  testing::StalledReceiver receiver;
  std::thread exporter([&] {
    write_export_json_from_snapshot(book.storage(), {-1, Json::error_handler_t::strict},
                                    receiver.sink(), kExportedAt);
  });
  receiver.wait_for_first_piece();
  const Storage other_program(book.path());
  std::string new_id;
  EXPECT_NO_THROW(new_id = other_program.insert(make_receipt("後から", "2024-03-01", "09:00", 7)));
  receiver.let_go_on();
  exporter.join();
  const std::string& text = receiver.text();
  const Json exported = Json::parse(text);
  EXPECT_EQ(exported["receipts"].size(), 28u);
  EXPECT_EQ(book.storage().count(), 29);
  for (const auto& entry : std::filesystem::directory_iterator(book.path().parent_path())) {
    EXPECT_EQ(entry.path().filename().string().find("snapshot"), std::string::npos);
  }
}

}  // namespace
}  // namespace norimo
