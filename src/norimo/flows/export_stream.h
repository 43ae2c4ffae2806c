// The JSON export written as it is read: the envelope of export_all_json (same members, same
// receipts in the same order) handed to a sink piece by piece, so that a book of any size is
// exported in bounded memory.
//
// The text is byte for byte what nlohmann's dump of the whole envelope gives with the same
// settings (indentation, non-ASCII characters as themselves, how invalid UTF-8 is treated), with
// no line feed after the closing brace. Receipts are read in pages of consecutive dates through
// Storage::list, so their order is the listing's own. The pages see one state of the file: the
// export holds the file's write lock from its first read to its last, so no other writer can
// commit in between. The front ends therefore export from a private snapshot of the book
// (write_export_json_from_snapshot), whose lock nobody else wants: writers of the live book wait
// at most for the page copy, never for a slow receiver.
//
// Errors: database failures throw StorageError, and a text that the chosen UTF-8 handling
// refuses throws nlohmann's type_error, both after part of the text may have been handed over;
// the receiver must treat a text without a normal end as incomplete.
//
// Thread-safety: no state of its own; any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "norimo/model/models.h"
#include "norimo/storage/storage.h"

namespace norimo {

// Takes the next piece of the text; answers false to stop the export (its receiver is gone).
using ExportSink = std::function<bool(std::string_view piece)>;

struct ExportLayout {
  int indent = -1;  // as nlohmann's dump: -1 for one line, else spaces per level
  Json::error_handler_t invalid_utf8 = Json::error_handler_t::strict;
};

// Receipts read at once; the pages hold whole dates, so a page may hold more.
inline constexpr std::size_t EXPORT_PAGE_RECEIPTS = 1000;

// Writes the export of every stored receipt to `sink`, in pieces of about `piece_size` bytes
// (a single receipt's text may make a piece larger), with `exported_at` as the envelope's
// exportedAt. Answers true when the whole text was handed over, false when the sink stopped it.
bool write_export_json(const Storage& storage, const ExportLayout& layout, const ExportSink& sink,
                       const std::string& exported_at, std::size_t piece_size = 64 * 1024,
                       std::size_t page_receipts = EXPORT_PAGE_RECEIPTS);

// The same export read from a snapshot of the book taken first (book_snapshot.h), removed when
// the call returns or throws, also when the sink stopped it.
bool write_export_json_from_snapshot(const Storage& storage, const ExportLayout& layout,
                                     const ExportSink& sink, const std::string& exported_at);

}  // namespace norimo
