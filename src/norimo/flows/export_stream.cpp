#include "norimo/flows/export_stream.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "norimo/flows/book_snapshot.h"
#include "norimo/flows/export_import.h"
#include "norimo/storage/whole_book.h"

namespace norimo {
namespace {

// Collects the text and hands it to the sink in pieces of about `piece_size` bytes.
class PieceWriter {
 public:
  PieceWriter(const ExportSink& sink, std::size_t piece_size)
      : sink_(sink), piece_size_(piece_size) {
    buffer_.reserve(piece_size + piece_size / 4);
  }

  std::string& buffer() { return buffer_; }

  // Hands the collected text over once it is a piece's worth; false when the sink stopped.
  bool hand_over_when_full() { return buffer_.size() < piece_size_ || hand_over(); }

  bool hand_over() {
    if (buffer_.empty()) return true;
    const bool more = sink_(buffer_);
    buffer_.clear();
    return more;
  }

 private:
  const ExportSink& sink_;
  std::size_t piece_size_;
  std::string buffer_;
};

// The receipts' dates in pages of consecutive dates (newest first), each of about
// `page_receipts` receipts. Empty when there are no receipts; a single page without bounds when
// some date is empty, since an empty date cannot bound a listing.
struct DatePage {
  std::string newest;
  std::string oldest;
};

std::vector<DatePage> date_pages(sqlite::Connection& connection, std::size_t page_receipts) {
  sqlite::Statement dates =
      connection.prepare("SELECT date, COUNT(*) FROM receipts GROUP BY date ORDER BY date DESC");
  std::vector<DatePage> pages;
  std::size_t in_page = 0;
  while (dates.step()) {
    const std::string date(dates.optional_text_view(0).value_or(""));
    if (date.empty()) return {DatePage{}};
    if (pages.empty() || in_page >= page_receipts) {
      pages.push_back(DatePage{date, date});
      in_page = 0;
    }
    pages.back().oldest = date;
    in_page += static_cast<std::size_t>(dates.integer(1));
  }
  return pages;
}

class EnvelopeText {
 public:
  explicit EnvelopeText(const ExportLayout& layout) : layout_(layout) {}

  // A line break followed by the indentation of nesting `depth` (nothing on one line).
  std::string line(int depth) const {
    if (layout_.indent < 0) return {};
    return "\n" + std::string(static_cast<std::size_t>(layout_.indent * depth), ' ');
  }
  std::string member(const char* name, int depth) const {
    return line(depth) + value(Json(name)) + (layout_.indent < 0 ? ":" : ": ");
  }
  std::string value(const Json& value) const {
    return value.dump(layout_.indent, ' ', false, layout_.invalid_utf8);
  }

  // The receipt's text as an element of the envelope's `receipts`, appended to `out`: its own
  // lines indented two levels further. Strings hold no raw line feed, so every one is a break.
  void append_receipt(const Json& receipt, std::string& out) const { append_at(receipt, 2, out); }

  // The value's text nested at `depth`: its own lines indented that many levels further.
  void append_at(const Json& nested, int depth, std::string& out) const {
    const std::string text = value(nested);
    if (layout_.indent < 0) {
      out += text;
      return;
    }
    const std::string break_at_depth = line(depth);
    std::size_t from = 0;
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', from)) {
      out.append(text, from, at - from);
      out += break_at_depth;
      from = at + 1;
    }
    out.append(text, from, std::string::npos);
  }

 private:
  ExportLayout layout_;
};

}  // namespace

bool write_export_json(const Storage& storage, const ExportLayout& layout, const ExportSink& sink,
                       const std::string& exported_at, std::size_t piece_size,
                       std::size_t page_receipts) {
  // The write lock keeps every other writer from committing until the last page is read, so
  // that the pages, each read by a connection of its own, see the same receipts.
  ConnectionScope lock = WholeBookAccess::connect(storage, Access::Write);
  const std::vector<DatePage> pages = date_pages(lock.connection(), page_receipts);
  const std::map<std::string, std::int64_t> purchases = storage.further_purchases();
  Json marks = Json::array();
  std::int64_t position = 0;

  const EnvelopeText envelope(layout);
  PieceWriter out(sink, piece_size);
  out.buffer() += "{";
  out.buffer() += envelope.member("version", 1) + envelope.value(std::string(EXPORT_JSON_VERSION));
  out.buffer() += "," + envelope.member("exportedAt", 1) + envelope.value(exported_at);
  out.buffer() += "," + envelope.member("receipts", 1) + "[";
  bool first = true;
  for (const DatePage& page : pages) {
    ReceiptFilter dates;
    dates.date_from = page.oldest;
    dates.date_to = page.newest;
    Json receipts = storage.list(dates, -1);
    for (Json& receipt : receipts) {
      if (const auto mark = purchases.find(receipt.value("id", std::string()));
          mark != purchases.end()) {
        marks.push_back(separate_purchase_entry(position, mark->second));
      }
      ++position;
      // The storage assigns these anew on import.
      receipt.erase("id");
      receipt.erase("createdAt");
      out.buffer() += first ? envelope.line(2) : "," + envelope.line(2);
      first = false;
      envelope.append_receipt(receipt, out.buffer());
      receipt = nullptr;  // its memory back before the next receipt's text grows the buffer
      if (!out.hand_over_when_full()) return false;
    }
  }
  if (!first) out.buffer() += envelope.line(1);
  out.buffer() += "]";
  if (!marks.empty()) {
    out.buffer() += "," + envelope.member("separatePurchases", 1);
    envelope.append_at(marks, 1, out.buffer());
  }
  out.buffer() += envelope.line(0) + "}";
  return out.hand_over();
}

bool write_export_json_from_snapshot(const Storage& storage, const ExportLayout& layout,
                                     const ExportSink& sink, const std::string& exported_at) {
  const DatabaseSnapshot snapshot = snapshot_book(storage);
  return write_export_json(open_snapshot(snapshot), layout, sink, exported_at);
}

}  // namespace norimo
