/*
 * Writes receipts or their items as CSV, in UTF-8 or CP932, handing the text to a sink in pieces.
 * CsvExport::produce does the work for both the count of replaced characters and the real output:
 * it selects receipts, formats them through a column table into a buffer, and converts and hands
 * over that buffer once it is large enough. Each table pairs a column's name with the function
 * that fills its cell, so header and rows share one order. CsvExportOfSnapshot runs the same
 * export on a private copy of the book.
 */
#include "norimo/flows/csv_export.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/ustring.h>

#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "norimo/model/tax_bands.h"
#include "norimo/storage/storage_review.h"
#include "norimo/storage/whole_book.h"

namespace norimo {
namespace {

// Written in front of UTF-8 output only; spreadsheet programs recognise the encoding by it.
constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";
// A target, not a limit: pages end between dates, so a busy date can take one past it.
constexpr std::size_t kPageReceipts = 1000;

// ---- CP932 through ICU ------------------------------------------------------------------------

// Counts each character the converter cannot map, then lets ICU write the substitute ('?').
void count_and_substitute(const void* context, UConverterFromUnicodeArgs* args,
                          const UChar* code_units, int32_t length, UChar32 code_point,
                          UConverterCallbackReason reason, UErrorCode* error) {
  // ICU calls this for resets and closing too, which concern no character; without the test they
  // would be counted as replacements.
  if (reason == UCNV_UNASSIGNED || reason == UCNV_ILLEGAL || reason == UCNV_IRREGULAR) {
    ++*static_cast<std::int64_t*>(const_cast<void*>(context));
  }
  // The counter is not passed on, because ICU's substitute callback reads its own context as an
  // option; null selects its default behaviour.
  UCNV_FROM_U_CALLBACK_SUBSTITUTE(nullptr, args, code_units, length, code_point, reason, error);
}

// Owns one ICU converter and reports unmappable characters through the caller's counter. ICU keeps
// the counter's address, so the counter must outlive this object.
class Cp932Converter {
 public:
  explicit Cp932Converter(std::int64_t& replaced) {
    UErrorCode error = U_ZERO_ERROR;
    // Windows-31J: Shift_JIS with the NEC and IBM extensions, as Windows writes it.
    converter_ = ucnv_open("windows-31j", &error);
    if (U_FAILURE(error)) throw std::runtime_error(std::string("ICU: ") + u_errorName(error));
    // Characters CP932 holds in another form (the wave dash as the full-width tilde, the minus
    // sign as the full-width hyphen-minus) are written in that form, as Windows itself does.
    ucnv_setFallback(converter_, true);
    // ICU calls do nothing once the error code holds a failure, so one test after both settings is
    // enough.
    ucnv_setSubstChars(converter_, "?", 1, &error);
    ucnv_setFromUCallBack(converter_, count_and_substitute, &replaced, nullptr, nullptr, &error);
    if (U_FAILURE(error)) {
      // The destructor does not run when a constructor throws, so the converter is closed by hand
      // here.
      ucnv_close(converter_);
      throw std::runtime_error(std::string("ICU: ") + u_errorName(error));
    }
  }
  ~Cp932Converter() { ucnv_close(converter_); }
  // A copy would hold the same ICU handle and close it a second time.
  Cp932Converter(const Cp932Converter&) = delete;
  Cp932Converter& operator=(const Cp932Converter&) = delete;

  std::string convert(std::string_view utf8) {
    if (utf8.empty()) return {};
    UErrorCode error = U_ZERO_ERROR;
    // UTF-8 to UTF-16; bytes that are not UTF-8 become U+FFFD, which CP932 lacks in turn.
    utf16_.resize(utf8.size() + 1);
    // UTF-16 needs no more units than UTF-8 has bytes: a three-byte kanji becomes one unit, a
    // four-byte character two. The extra unit leaves room for the terminator. The buffer is a
    // member, so its memory is reused from piece to piece.
    int32_t units = 0;
    u_strFromUTF8WithSub(utf16_.data(), static_cast<int32_t>(utf16_.size()), &units, utf8.data(),
                         static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr, &error);
    if (U_FAILURE(error)) throw std::runtime_error(std::string("ICU: ") + u_errorName(error));
    // At most two bytes per UTF-16 unit (a supplementary character, two units, becomes one '?').
    std::string out(static_cast<std::size_t>(units) * 2 + 1, '\0');
    // This call starts from a reset converter and converts the whole text, so a piece must not end
    // in the middle of a character; produce hands over complete rows.
    const int32_t written = ucnv_fromUChars(
        converter_, out.data(), static_cast<int32_t>(out.size()), utf16_.data(), units, &error);
    if (U_FAILURE(error)) throw std::runtime_error(std::string("ICU: ") + u_errorName(error));
    // The count leaves out the terminator, so the string is cut to the converted bytes.
    out.resize(static_cast<std::size_t>(written));
    return out;
  }

 private:
  UConverter* converter_ = nullptr;
  std::vector<UChar> utf16_;
};

// ---- Rows -------------------------------------------------------------------------------------

std::string text_of(const Json& value) {
  return value.is_string() ? value.get<std::string>() : std::string();
}

// Builds one row at the end of a shared buffer, placing commas between cells. A writer serves a
// single row: end() does not reset the separator state, so the next row needs a new writer.
class RowWriter {
 public:
  explicit RowWriter(std::string& out) : out_(out) {}
  RowWriter& text(std::string_view value) {
    separate();
    out_ += csv_text_cell(value);
    return *this;
  }
  // A member that may be null or missing: an empty cell then.
  RowWriter& member(const Json& value) { return text(text_of(value)); }
  // Numbers bypass csv_text_cell on purpose: a discount of -300 starts with a minus sign and would
  // otherwise get an apostrophe and become text.
  RowWriter& number(std::int64_t value) {
    separate();
    out_ += std::to_string(value);
    return *this;
  }
  void end() { out_ += "\r\n"; }

 private:
  void separate() {
    if (!first_) out_ += ',';
    first_ = false;
  }
  std::string& out_;
  bool first_ = true;
};

// Null and other non-integers count as 0, so numeric columns are never left blank.
std::int64_t integer_of(const Json& value) {
  return value.is_number_integer() ? value.get<std::int64_t>() : 0;
}

bool is_outside_tax(const Json& receipt) {
  return text_of(receipt["taxStyle"]) == "外税";
}

// Feeds the receipt's items and, where "tax" is a list, its printed tax lines to ReceiptTaxBands.
// The column table reads the result by position: index 0 is 8 %, index 1 is 10 %.
std::array<TaxBand, 2> bands_of(const Json& receipt) {
  ReceiptTaxBands bands(is_outside_tax(receipt));
  for (const Json& item : receipt["items"]) {
    bands.add_item(item.value("reducedTax", false), integer_of(item["price"]),
                   integer_of(item["quantity"]));
  }
  if (receipt["tax"].is_array()) {
    for (const Json& line : receipt["tax"]) {
      bands.add_tax_line(integer_of(line["rate"]), integer_of(line["amount"]));
    }
  }
  return bands.finish();
}

// floor(price x (100 + rate) / 100): a 外税 price with its tax.
std::int64_t price_with_tax(std::int64_t price, int rate) {
  // price = whole x 100 + rest with 0 <= rest < 100: the tax is whole x rate + floor(rest x rate
  // / 100), and no product grows beyond the price itself.
  std::int64_t whole = price / 100;
  std::int64_t rest = price % 100;
  // C++ division truncates toward zero, so a negative price is shifted to keep rest in 0 to 99 and
  // the result a true floor. At 8 %, -55 becomes whole -1 and rest 45: tax -8 + 3 = -5, giving
  // -60, the floor of -59.4. For 198, whole 1 and rest 98 give 8 + 7 = 15, so 213.
  if (rest < 0) {
    rest += 100;
    --whole;
  }
  std::int64_t with_tax = 0;
  // Adding the tax is the step that can leave 64 bits; it throws instead of writing a wrapped
  // amount.
  if (__builtin_add_overflow(price, whole * rate + rest * rate / 100, &with_tax)) {
    throw std::overflow_error("amount");
  }
  return with_tax;
}

// ---- The columns: each one's name and value, in the file's order ------------------------------

// What every cell of one receipt row reads.
struct ReceiptRow {
  // The Json members are references into the caller's receipt, so a row must not outlive it.
  const Json& receipt;
  const Json& store;
  const Json& transaction;
  std::array<TaxBand, 2> bands;  // 8 %, then 10 %
};

// What every cell of one item row reads.
struct ItemRow {
  // The computed values are stored once per item, so several cells can use them without reading
  // the JSON again.
  const Json& receipt;
  const Json& item;
  bool outside_tax;
  bool reduced;
  std::int64_t price;
  std::int64_t quantity;
  std::int64_t amount;
};

// The cell is a plain function pointer, which lambdas without captures convert to; this lets the
// tables be constexpr. A cell function must write exactly one cell, or the columns after it shift.
template <typename Row>
struct Column {
  std::string_view name;
  void (*cell)(const Row& row, RowWriter& writer);
};

constexpr std::array<Column<ReceiptRow>, 16> kReceiptColumns = {{
    {"日付", [](const ReceiptRow& r, RowWriter& w) { w.member(r.transaction["date"]); }},
    {"曜日", [](const ReceiptRow& r, RowWriter& w) { w.member(r.transaction["dayOfWeek"]); }},
    {"時刻", [](const ReceiptRow& r, RowWriter& w) { w.member(r.transaction["time"]); }},
    {"店舗", [](const ReceiptRow& r, RowWriter& w) { w.member(r.store["name"]); }},
    {"登録番号",
     [](const ReceiptRow& r, RowWriter& w) { w.member(r.store["registrationNumber"]); }},
    {"合計", [](const ReceiptRow& r, RowWriter& w) { w.number(integer_of(r.receipt["total"])); }},
    {"支払方法",
     [](const ReceiptRow& r, RowWriter& w) { w.member(r.receipt["payment"]["method"]); }},
    {"支払金額", [](const ReceiptRow& r,
                    RowWriter& w) { w.number(integer_of(r.receipt["payment"]["amount"])); }},
    {"税区分", [](const ReceiptRow& r, RowWriter& w) { w.member(r.receipt["taxStyle"]); }},
    {"8%対象（税込）", [](const ReceiptRow& r, RowWriter& w) { w.number(r.bands[0].included); }},
    {"10%対象（税込）", [](const ReceiptRow& r, RowWriter& w) { w.number(r.bands[1].included); }},
    {"消費税8%", [](const ReceiptRow& r, RowWriter& w) { w.number(r.bands[0].tax); }},
    {"消費税10%", [](const ReceiptRow& r, RowWriter& w) { w.number(r.bands[1].tax); }},
    {"品目数",
     [](const ReceiptRow& r, RowWriter& w) {
       w.number(static_cast<std::int64_t>(r.receipt["items"].size()));
     }},
    {"メモ", [](const ReceiptRow& r, RowWriter& w) { w.member(r.receipt["note"]); }},
    {"レシートID", [](const ReceiptRow& r, RowWriter& w) { w.member(r.receipt["id"]); }},
}};

constexpr std::array<Column<ItemRow>, 10> kItemColumns = {{
    {"日付", [](const ItemRow& r, RowWriter& w) { w.member(r.receipt["transaction"]["date"]); }},
    {"店舗", [](const ItemRow& r, RowWriter& w) { w.member(r.receipt["store"]["name"]); }},
    {"品名", [](const ItemRow& r, RowWriter& w) { w.member(r.item["name"]); }},
    {"単価", [](const ItemRow& r, RowWriter& w) { w.number(r.price); }},
    {"数量", [](const ItemRow& r, RowWriter& w) { w.number(r.quantity); }},
    {"金額", [](const ItemRow& r, RowWriter& w) { w.number(r.amount); }},
    {"税込単価",
     [](const ItemRow& r, RowWriter& w) {
       // The rate comes from the item's reduced-tax flag. For other tax styles the price is
       // written unchanged.
       w.number(r.outside_tax ? price_with_tax(r.price, r.reduced ? 8 : 10) : r.price);
     }},
    {"軽減税率", [](const ItemRow& r, RowWriter& w) { w.text(r.reduced ? "○" : ""); }},
    {"カテゴリ", [](const ItemRow& r, RowWriter& w) { w.member(r.item["category"]); }},
    {"レシートID", [](const ItemRow& r, RowWriter& w) { w.member(r.receipt["id"]); }},
}};

// The header's names (csv_export.h, for callers) are the tables' own, in the same order.
template <typename Row, std::size_t N>
constexpr bool same_names(const std::array<Column<Row>, N>& columns,
                          const std::array<std::string_view, N>& names) {
  for (std::size_t i = 0; i < N; ++i) {
    if (columns[i].name != names[i]) return false;
  }
  return true;
}
// Adding, renaming or moving a column in the table alone stops the build here until the public
// list in the header matches.
static_assert(same_names(kReceiptColumns, RECEIPT_CSV_COLUMNS));
static_assert(same_names(kItemColumns, ITEM_CSV_COLUMNS));

template <typename Row, std::size_t N>
void append_header(const std::array<Column<Row>, N>& columns, std::string& out) {
  RowWriter row(out);
  for (const Column<Row>& column : columns) row.text(column.name);
  row.end();
}

// Cells are written in table order, the same order append_header uses, which keeps values under
// their names.
template <typename Row, std::size_t N>
void append_row(const std::array<Column<Row>, N>& columns, const Row& row, std::string& out) {
  RowWriter writer(out);
  for (const Column<Row>& column : columns) column.cell(row, writer);
  writer.end();
}

void append_receipt_row(const Json& receipt, std::string& out) {
  // The bands are worked out once per receipt and shared by the four tax columns.
  const ReceiptRow row{receipt, receipt["store"], receipt["transaction"], bands_of(receipt)};
  append_row(kReceiptColumns, row, out);
}

void append_item_rows(const Json& receipt, std::string& out) {
  const bool outside_tax = is_outside_tax(receipt);
  // One row per item, so a receipt without items adds nothing to this kind of file.
  for (const Json& item : receipt["items"]) {
    const std::int64_t price = integer_of(item["price"]);
    const std::int64_t quantity = integer_of(item["quantity"]);
    std::int64_t amount = 0;
    // Price times quantity is checked before the row is begun; on overflow the exception ends the
    // export, though earlier pieces may already have reached the sink.
    if (__builtin_mul_overflow(price, quantity, &amount)) throw std::overflow_error("amount");
    const ItemRow row{receipt, item,     outside_tax, item.value("reducedTax", false),
                      price,   quantity, amount};
    append_row(kItemColumns, row, out);
  }
}

}  // namespace

// Text starting with one of these characters could be taken for a formula by a spreadsheet, so an
// apostrophe goes in front: =1+1 becomes '=1+1. This happens before quoting, so that the
// apostrophe ends up inside the quotes.
std::string csv_text_cell(std::string_view text) {
  std::string cell;
  if (!text.empty() && (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@' ||
                        text[0] == '\t' || text[0] == '\r')) {
    cell += '\'';
  }
  cell += text;
  // Quotes are added only where a comma, quote or line break needs them; inner quotes are doubled,
  // so a"b,c becomes "a""b,c".
  if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
  std::string quoted = "\"";
  for (const char ch : cell) {
    if (ch == '"') quoted += '"';
    quoted += ch;
  }
  quoted += '"';
  return quoted;
}

// Adds to the caller's counter without clearing it, so counts can be summed over several texts.
std::string to_cp932(std::string_view utf8, std::int64_t& replaced) {
  Cp932Converter converter(replaced);
  return converter.convert(utf8);
}

// The connection scope opens with the object and is held in lock_, so a count followed by a write
// uses the same one.
CsvExport::CsvExport(const Storage& storage, CsvRequest request)
    : storage_(storage),
      request_(std::move(request)),
      // Constructed in place: a connection scope cannot be moved.
      lock_(new ConnectionScope(WholeBookAccess::connect(storage, Access::Write))) {}

CsvExport::~CsvExport() = default;

// Members are initialised in the order the class declares them, and each needs the one before:
// copy, book on the copy, export on that book. Reordering the declarations would break this. The
// export's write connection therefore opens on the copy, not on the live book.
CsvExportOfSnapshot::CsvExportOfSnapshot(const Storage& storage, CsvRequest request)
    : snapshot_(snapshot_book(storage)),
      book_(open_snapshot(snapshot_)),
      csv_(book_, std::move(request)) {}

// A full dry run with a sink that discards its pieces, so the count covers headers and all
// selected rows. UTF-8 can hold every character and returns 0 without reading the book.
std::int64_t CsvExport::count_replacements() {
  if (request_.encoding == CsvEncoding::Utf8) return 0;
  std::int64_t replaced = 0;
  produce([](std::string_view) { return true; }, 64 * 1024, replaced);
  return replaced;
}

// False means that the sink asked to stop; the replacement count of this run is dropped.
bool CsvExport::write(const ExportSink& sink, std::size_t piece_size) {
  std::int64_t replaced = 0;
  return produce(sink, piece_size, replaced);
}

bool CsvExport::produce(const ExportSink& sink, std::size_t piece_size, std::int64_t& replaced) {
  std::optional<Cp932Converter> cp932;
  if (request_.encoding == CsvEncoding::Cp932) cp932.emplace(replaced);
  std::string rows;
  // Passes on the buffered rows and empties the buffer. The sink's data is gone after the call, so
  // a sink that needs it longer must copy it. An empty buffer counts as success without calling
  // the sink.
  const auto hand_over = [&]() {
    if (rows.empty()) return true;
    const bool more = cp932 ? sink(cp932->convert(rows)) : sink(rows);
    rows.clear();
    return more;
  };

  // The mark goes into the buffer ahead of the header, so it leads the first piece; CP932 output
  // has none.
  if (!cp932) rows += kUtf8ByteOrderMark;
  if (request_.kind == CsvKind::Receipts) {
    append_header(kReceiptColumns, rows);
  } else {
    append_header(kItemColumns, rows);
  }
  const auto append = [&](const Json& receipt) {
    if (request_.kind == CsvKind::Receipts) {
      append_receipt_row(receipt, rows);
    } else {
      append_item_rows(receipt, rows);
    }
    // piece_size is a threshold in UTF-8 bytes, measured before any conversion: a piece holds
    // complete receipts and may be larger. A false result stops the listing at once.
    return rows.size() < piece_size || hand_over();
  };

  // The review selection comes as one listing, so its receipts are all in memory together, unlike
  // the pages below.
  if (request_.needs_review) {
    const Json listed = list_needing_review(storage_, request_.filter, -1);
    for (const Json& receipt : listed["receipts"]) {
      if (!append(receipt)) return false;
    }
    return hand_over();
  }

  // Pages of consecutive dates (newest first) of about kPageReceipts receipts each; a single
  // page without date bounds when some selected date is empty, which cannot bound a listing.
  struct Page {
    std::string newest, oldest;
  };
  std::vector<Page> pages;
  std::size_t in_page = 0;
  // With 600, 500 and 10 receipts on three dates, the first two share a page of 1100, since the
  // page was still below 1000 when the second came; the third opens a new one. No date is split,
  // so date bounds neither repeat nor drop receipts.
  for (const auto& [date, receipts] : Storage::listed_dates(lock_->connection(), request_.filter)) {
    if (date.empty()) {
      // Pages collected so far are discarded too: the unbounded page covers their dates as well,
      // and keeping them would write those receipts twice.
      pages.assign(1, Page{});
      break;
    }
    if (pages.empty() || in_page >= kPageReceipts) {
      pages.push_back(Page{date, date});
      in_page = 0;
    }
    // Dates arrive newest first, so the latest one seen is the page's lower bound.
    pages.back().oldest = date;
    in_page += static_cast<std::size_t>(receipts);
  }
  for (const Page& page : pages) {
    ReceiptFilter filter = request_.filter;
    if (!page.newest.empty()) {
      // The dates were found with this same filter, so these bounds lie within the caller's range;
      // the other criteria stay in force.
      filter.date_from = page.oldest;
      filter.date_to = page.newest;
    }
    for (const Json& receipt : storage_.list(filter, -1)) {
      if (!append(receipt)) return false;
    }
  }
  // Sends what is left below the threshold. When nothing was selected this is still the header
  // row, so the file is not empty.
  return hand_over();
}

}  // namespace norimo
