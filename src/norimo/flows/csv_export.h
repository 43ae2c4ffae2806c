// The receipt book as CSV for spreadsheets and accounting software: one row per receipt or one
// row per item line, of the receipts a listing filter selects, in the listing's order.
//
// The text follows RFC 4180: CRLF after every row (the last included), a cell quoted with double
// quotes when it holds a comma, a double quote, CR or LF, a double quote inside doubled. The first
// row names the columns in Japanese (RECEIPT_CSV_COLUMNS, ITEM_CSV_COLUMNS). Amounts are plain
// integers (yen, no separators); an absent text is an empty cell. A text cell that begins with
// '=', '+', '-', '@', a tab or a CR gets a leading "'", so that a spreadsheet shows it as text
// instead of running it as a formula (store and item names are read from photos).
//
// Encodings: UTF-8 with a byte order mark (Excel reads UTF-8 only with one), or CP932 (Shift_JIS
// as Windows extends it) through ICU's converter, where a character CP932 cannot hold is written
// as '?' and counted (characters CP932 holds in another form, such as the wave dash, are written
// in that form).
//
// Receipt rows: the tax bands of tax_bands.h (the tax-included amount and the tax at 8 % and
// 10 %), so that their sums are those of the tax-rate summary. Item rows: 金額 is price x
// quantity as printed; 税込単価 is the price itself on a 内税 receipt and
// floor(price x (100 + rate) / 100) on a 外税 one; 軽減税率 is "○" for an item at 8 %.
//
// Reading: like the JSON export, the receipts are read in pages of consecutive dates, all of them
// in one state of the file (CsvExport holds the file's write lock from its construction to its
// destruction, so no writer commits in between; writers wait up to their busy timeout). The
// front ends therefore export through CsvExportOfSnapshot, which reads a private snapshot of the
// book (book_snapshot.h): writers of the live book wait at most for the page copy, never for a
// slow reader of the text.
//
// Errors: StorageError for database failures, also after part of the text was handed over.
// Thread-safety: a CsvExport belongs to one thread at a time; the free functions are pure.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "norimo/flows/book_snapshot.h"
#include "norimo/flows/export_stream.h"
#include "norimo/storage/storage.h"

namespace norimo {

enum class CsvKind { Receipts, Items };
enum class CsvEncoding { Utf8, Cp932 };

// The first row of each kind: the names of the column tables in csv_export.cpp, where each name
// stands beside its value (the compiler holds these lists to those tables).
inline constexpr std::array<std::string_view, 16> RECEIPT_CSV_COLUMNS = {
    "日付",      "曜日",     "時刻",   "店舗",           "登録番号",        "合計",
    "支払方法",  "支払金額", "税区分", "8%対象（税込）", "10%対象（税込）", "消費税8%",
    "消費税10%", "品目数",   "メモ",   "レシートID"};
inline constexpr std::array<std::string_view, 10> ITEM_CSV_COLUMNS = {
    "日付", "店舗",     "品名",     "単価",     "数量",
    "金額", "税込単価", "軽減税率", "カテゴリ", "レシートID"};

struct CsvRequest {
  CsvKind kind = CsvKind::Receipts;
  CsvEncoding encoding = CsvEncoding::Utf8;
  ReceiptFilter filter;
  bool needs_review = false;  // only receipts that give consistency warnings (storage_review.h)
};

// One text cell: guarded against formulas and quoted where RFC 4180 needs it.
std::string csv_text_cell(std::string_view text);

// `utf8` in CP932; every character CP932 cannot hold (and every byte that is not UTF-8) becomes
// '?' and adds one to `replaced`.
std::string to_cp932(std::string_view utf8, std::int64_t& replaced);

class CsvExport {
 public:
  // Takes the write lock that keeps the selection still. Throws StorageError.
  CsvExport(const Storage& storage, CsvRequest request);
  ~CsvExport();
  CsvExport(const CsvExport&) = delete;
  CsvExport& operator=(const CsvExport&) = delete;

  // How many characters the text will have replaced by '?' (0 for UTF-8), found by producing the
  // text once without keeping it.
  std::int64_t count_replacements();

  // Hands the whole text to `sink` in pieces of whole rows; false when the sink stopped it.
  bool write(const ExportSink& sink, std::size_t piece_size = 64 * 1024);

 private:
  bool produce(const ExportSink& sink, std::size_t piece_size, std::int64_t& replaced);

  const Storage& storage_;
  CsvRequest request_;
  std::unique_ptr<ConnectionScope> lock_;
};

// The export of a snapshot of `storage`, taken at construction and removed with the object.
// Throws StorageError (SQLITE_BUSY when a writer's lock outlasted the busy wait) and
// std::system_error for the snapshot's file.
class CsvExportOfSnapshot {
 public:
  CsvExportOfSnapshot(const Storage& storage, CsvRequest request);
  CsvExport& csv() { return csv_; }

 private:
  DatabaseSnapshot snapshot_;
  Storage book_;
  CsvExport csv_;
};

}  // namespace norimo
