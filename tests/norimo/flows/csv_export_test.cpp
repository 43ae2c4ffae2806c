// The CSV export: cells as RFC 4180 and the formula guard want them, CP932 through ICU with the
// replaced characters counted, and whole exports read back by Python's csv module, whose rows
// must be the stored receipts and whose sums must be the summaries'.
#include "norimo/flows/csv_export.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/stalled_receiver.h"
#include "support/storage_fixtures.h"

namespace norimo {
namespace {

using testing::make_receipt;
using testing::StorageFixture;

TEST(CsvTextCell, QuotesWhereNeededAndGuardsFormulas) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"牛乳", "牛乳"},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\rin", "\"cr\rin\""},
      {"=SUM(A1:A9)", "'=SUM(A1:A9)"},
      {"+81", "'+81"},
      {"-5", "'-5"},
      {"@cmd", "'@cmd"},
      {"\tTAB", "'\tTAB"},
      {"\rCR", "\"'\rCR\""},
      {"=1,2", "\"'=1,2\""},
      {"a=b", "a=b"},
      {"'quoted", "'quoted"},
      {" =space first", " =space first"},
  };
  for (const auto& [text, cell] : cases) {
    EXPECT_EQ(csv_text_cell(text), cell) << text;
  }
}

TEST(ToCp932, WritesWhatCp932HoldsAndCountsTheRest) {
  struct Case {
    std::string utf8;
    std::string cp932;
    std::int64_t replaced;
  };
  const std::vector<Case> cases = {
      {"", "", 0},
      {"abc,1", "abc,1", 0},
      {"牛乳", "\x8b\x8d\x93\xfb", 0},
      {"ｶﾞ", "\xb6\xde", 0},           // half-width katakana: one byte each
      {"①髙", "\x87\x40\xfb\xfc", 0},  // NEC and IBM extensions of Windows
      {"～", "\x81\x60", 0},           // the full-width tilde
      {"〜", "\x81\x60", 0},           // the wave dash, written as Windows writes it
      {"お茶😀", "\x82\xa8\x92\x83?", 1},
      {"😀👍🏻", "???", 3},  // the skin tone is a character of its own
      {"\xff\xfe", "??", 2},       // bytes that are not UTF-8
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    std::int64_t replaced = 0;
    EXPECT_EQ(to_cp932(c.utf8, replaced), c.cp932);
    EXPECT_EQ(replaced, c.replaced);
  }
}

// Runs Python's csv module over `path` (in `encoding`) and answers the rows as JSON.
Json python_rows(const std::filesystem::path& path, const char* encoding) {
  const std::string command =
      "python3 -c 'import csv, json, sys; "
      "f = open(sys.argv[1], encoding=sys.argv[2], newline=\"\"); "
      "print(json.dumps(list(csv.reader(f, strict=True))))' '" +
      path.string() + "' " + encoding;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return nullptr;
  std::string out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  if (pclose(pipe) != 0) return nullptr;
  return Json::parse(out, nullptr, false);
}

class CsvExportBook : public ::testing::Test {
 protected:
  CsvExportBook() {
    Receipt awkward = make_receipt("=HYPERLINK(\"x\"),\"店\"\n2号", "2024-05-03", "09:05", 0);
    awkward.store.registration_number = "T1234567890123";
    awkward.items = {Item{"お茶😀, 冷", 150, 2, true, "飲料"}, Item{"-割引", -30, 1, true, "食費"},
                     Item{"洗剤", 398, 1, false, std::nullopt}};
    awkward.total = 668;
    awkward.payment.amount = 668;
    awkward.note = "メモ\r\n2行目";
    f_.storage().insert(awkward);

    Receipt outside = make_receipt("ホームセンター", "2024-05-02", std::nullopt, 0);
    outside.tax_style = TaxStyle::Gaizei;
    outside.items = {Item{"木材", 999, 3, false, "日用品"}, Item{"パン", 105, 1, true, "食費"}};
    outside.tax = std::vector<TaxBreakdown>{TaxBreakdown{TaxRate::Standard, 299, 2997},
                                            TaxBreakdown{TaxRate::Reduced, 8, 105}};
    outside.total = 2997 + 105 + 299 + 8;
    outside.payment.amount = outside.total;
    f_.storage().insert(outside);

    Receipt plain = make_receipt("みどり商店", "2024-04-30", "18:00", 1080);
    f_.storage().insert(plain);
  }

  std::filesystem::path write(CsvRequest request, std::int64_t* replaced = nullptr) {
    const std::filesystem::path path = f_.dir() / ("export-" + std::to_string(files_++) + ".csv");
    CsvExport csv(f_.storage(), std::move(request));
    if (replaced != nullptr) *replaced = csv.count_replacements();
    std::ofstream out(path, std::ios::binary);
    EXPECT_TRUE(csv.write(
        [&out](std::string_view piece) {
          out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
          return true;
        },
        16));  // small pieces: rows are handed over one at a time
    return path;
  }

  static std::string bytes_of(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  StorageFixture f_;
  int files_ = 0;
};

TEST_F(CsvExportBook, ReceiptRowsReadBackAsStored) {
  const auto path = write({});
  const std::string bytes = bytes_of(path);
  ASSERT_TRUE(
      bytes.starts_with("\xEF\xBB\xBF"
                        "日付,曜日,時刻,店舗,登録番号,合計,"));
  // Every row ends in CRLF; the only bare LF is inside a quoted cell.
  EXPECT_TRUE(bytes.ends_with("\r\n"));

  const Json rows = python_rows(path, "utf-8-sig");
  ASSERT_TRUE(rows.is_array()) << bytes;
  ASSERT_EQ(rows.size(), 4u);
  Json header = Json::array();
  for (const auto column : RECEIPT_CSV_COLUMNS) header.push_back(std::string(column));
  EXPECT_EQ(rows[0], header);
  // Newest first, as the list shows them.
  EXPECT_EQ(rows[1][0], "2024-05-03");
  EXPECT_EQ(rows[1][3], "'=HYPERLINK(\"x\"),\"店\"\n2号");
  EXPECT_EQ(rows[1][4], "T1234567890123");
  EXPECT_EQ(rows[1][5], "668");
  EXPECT_EQ(rows[1][8], "内税");
  // 8 %: 300 - 30 = 270 (tax floor(270 x 8 / 108) = 20); 10 %: 398 (tax 36).
  EXPECT_EQ((std::vector<std::string>{rows[1][9], rows[1][10], rows[1][11], rows[1][12]}),
            (std::vector<std::string>{"270", "398", "20", "36"}));
  EXPECT_EQ(rows[1][13], "3");
  EXPECT_EQ(rows[1][14], "メモ\r\n2行目");
  EXPECT_EQ(rows[2][2], "");  // no time
  EXPECT_EQ(rows[2][8], "外税");
  EXPECT_EQ((std::vector<std::string>{rows[2][9], rows[2][10], rows[2][11], rows[2][12]}),
            (std::vector<std::string>{"113", "3296", "8", "299"}));
}

TEST_F(CsvExportBook, ItemRowsReadBackAsStored) {
  CsvRequest request;
  request.kind = CsvKind::Items;
  const Json rows = python_rows(write(request), "utf-8-sig");
  ASSERT_TRUE(rows.is_array());
  ASSERT_EQ(rows.size(), 1u + 3 + 2 + 1);
  EXPECT_EQ(rows[0][2], "品名");
  // 日付, 店舗, 品名, 単価, 数量, 金額, 税込単価, 軽減税率, カテゴリ
  EXPECT_EQ(rows[1][2], "お茶😀, 冷");
  EXPECT_EQ((std::vector<std::string>{rows[1][3], rows[1][4], rows[1][5], rows[1][6], rows[1][7]}),
            (std::vector<std::string>{"150", "2", "300", "150", "○"}));
  EXPECT_EQ(rows[2][2], "'-割引");
  EXPECT_EQ(rows[2][5], "-30");
  EXPECT_EQ(rows[3][7], "");
  EXPECT_EQ(rows[3][8], "");
  // 外税: 999 x 110 / 100 = 1098.9 -> 1098; 105 x 108 / 100 = 113.4 -> 113.
  EXPECT_EQ(rows[4][6], "1098");
  EXPECT_EQ(rows[5][6], "113");
}

TEST_F(CsvExportBook, Cp932ReadsBackWithTheReplacementsCounted) {
  CsvRequest request;
  request.encoding = CsvEncoding::Cp932;
  std::int64_t replaced = -1;
  const auto path = write(request, &replaced);
  EXPECT_EQ(replaced, 0);  // no emoji in the receipt rows
  const Json rows = python_rows(path, "cp932");
  ASSERT_TRUE(rows.is_array());
  EXPECT_EQ(rows[1][3], "'=HYPERLINK(\"x\"),\"店\"\n2号");

  request.kind = CsvKind::Items;
  const auto items = write(request, &replaced);
  EXPECT_EQ(replaced, 1);
  const Json item_rows = python_rows(items, "cp932");
  ASSERT_TRUE(item_rows.is_array());
  EXPECT_EQ(item_rows[1][2], "お茶?, 冷");
  EXPECT_FALSE(bytes_of(items).starts_with("\xEF\xBB\xBF"));
}

TEST_F(CsvExportBook, FiltersSelectAsTheListDoes) {
  struct Case {
    const char* name;
    ReceiptFilter filter;
    bool needs_review;
    std::vector<std::string> dates;
  };
  ReceiptFilter amounts;
  amounts.min_total = 668;
  amounts.max_total = 1080;
  ReceiptFilter dates_and_store{"2024-05-01", "2024-05-31", "センター", {}, {}};
  const std::vector<Case> cases = {
      {"everything", {}, false, {"2024-05-03", "2024-05-02", "2024-04-30"}},
      {"amount range", amounts, false, {"2024-05-03", "2024-04-30"}},
      {"dates and store", dates_and_store, false, {"2024-05-02"}},
      {"matching nothing", {{}, {}, "ない店", {}, {}}, false, {}},
      {"needing review", {}, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CsvRequest request;
    request.filter = c.filter;
    request.needs_review = c.needs_review;
    const Json rows = python_rows(write(request), "utf-8-sig");
    ASSERT_TRUE(rows.is_array());
    std::vector<std::string> dates;
    for (std::size_t i = 1; i < rows.size(); ++i) dates.push_back(rows[i][0]);
    EXPECT_EQ(dates, c.dates);
  }
}

// The columns add up to what the summaries give for the same receipts.
TEST_F(CsvExportBook, SumsEqualTheSummaries) {
  const Json rows = python_rows(write({}), "utf-8-sig");
  ASSERT_TRUE(rows.is_array());
  std::int64_t total = 0;
  std::map<std::string, std::pair<std::int64_t, std::int64_t>> bands;  // included, tax
  for (std::size_t i = 1; i < rows.size(); ++i) {
    total += std::stoll(rows[i][5].get<std::string>());
    bands["8%"].first += std::stoll(rows[i][9].get<std::string>());
    bands["10%"].first += std::stoll(rows[i][10].get<std::string>());
    bands["8%"].second += std::stoll(rows[i][11].get<std::string>());
    bands["10%"].second += std::stoll(rows[i][12].get<std::string>());
  }
  std::int64_t by_store = 0;
  for (const Json& group : f_.storage().summarize({}, {}, "store"))
    by_store += group["total"].get<std::int64_t>();
  EXPECT_EQ(total, by_store);
  for (const Json& group : f_.storage().summarize({}, {}, "tax_rate")) {
    SCOPED_TRACE(group.dump());
    EXPECT_EQ(bands[group["key"]].first, group["total"].get<std::int64_t>());
    EXPECT_EQ(bands[group["key"]].second, group["tax"].get<std::int64_t>());
  }
}

// A spreadsheet program that reads the text slowly keeps the export waiting; the assistant's
// registration in the live book must still get through at once, and the text, read from the
// snapshot, must not show the receipt that arrived meanwhile.
TEST_F(CsvExportBook, AStalledReaderOfASnapshotExportNeverBlocksAWriter) {
  testing::StalledReceiver reader;
  std::thread exporter([&] {
    CsvExportOfSnapshot exported(f_.storage(), CsvRequest{});
    exported.csv().write(reader.sink(), 16);
  });
  reader.wait_for_first_piece();
  const Storage other_program(f_.path());
  EXPECT_NO_THROW(other_program.insert(make_receipt("後から", "2024-06-01", "09:00", 7)));
  reader.let_go_on();
  exporter.join();
  const std::string& text = reader.text();
  EXPECT_EQ(text.find("後から"), std::string::npos);
  EXPECT_NE(text.find("みどり商店"), std::string::npos);
  EXPECT_EQ(f_.storage().count(), 4);
  for (const auto& entry : std::filesystem::directory_iterator(f_.path().parent_path())) {
    EXPECT_EQ(entry.path().filename().string().find("snapshot"), std::string::npos);
  }
}

}  // namespace
}  // namespace norimo
