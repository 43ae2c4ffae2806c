// BridgeApi: the object the page in the desktop window calls as window.norimoDesktop.
// Its one operation, save_export(kind[, query]), saves the JSON export ("json"), a copy of the
// database file ("db"), the backup archive with every photo ("backup", backup_archive.h,
// offered as "norimo-backup-<stamp>.zip") or the CSV export ("csv", csv_export.h, of the query
// the page would download it with: "kind=items&encoding=cp932&date_from=…", read as the HTTP
// API reads it, listing_queries.h) to a path the user picks in a native save dialog, and answers:
//   {"ok": false, "error": "no window"}                  no window is open
//   {"ok": false, "error": "unknown kind: <kind>"}       kind is not one of the four
//   {"ok": false, "error": "<Japanese message>"}         the CSV query is refused (no dialog)
//   {"ok": false, "cancelled": true}                     the dialog was cancelled
//   {"ok": false, "error": "<system's description>"}     writing or copying failed
//   {"ok": true, "path": "<chosen path>"}                saved
//   {"ok": true, "path": ..., "replaced": <count>}       the CSV saved; `replaced` characters
//                                                        CP932 could not hold became '?'
// Failures other than those of writing (a database error while the export is read) throw,
// and the page's call fails. Either way no file that looks complete is left at the chosen path:
// the export and the backup are written under a temporary name and renamed into place once
// complete. Every kind reads a private snapshot of the book, never the live file while it writes.
//
// Threads: save_export blocks while its dialog is open, so it must not run on the main
// thread; the window layer runs every bridge call on a worker thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "norimo/flows/csv_export.h"
#include "norimo/flows/export_stream.h"
#include "norimo/model/models.h"
#include "norimo/platform/database_snapshot.h"

namespace norimo::desktop {

using FileFilters = std::vector<std::string>;  // "<label> (<pattern>)", e.g. "All files (*.*)"

// The export file's text: two-space indentation, non-ASCII characters as themselves, no line
// feed after the closing brace.
inline constexpr ExportLayout EXPORT_FILE_LAYOUT{2, Json::error_handler_t::strict};

// Writes the whole export text to the sink; false when the sink stopped it.
using ExportWriter = std::function<bool(const ExportSink& sink)>;

// Write the export file (what `write_export` writes, put in place only when complete) / copy
// the database (bytes, permission bits, access and modification times; in place). Both throw
// std::system_error for file failures; the export passes on what `write_export` throws.
void write_json_export(const std::filesystem::path& path, const ExportWriter& write_export);
// Written like the export file: put in place only when complete.
void write_replacing(const std::filesystem::path& path, const ExportWriter& write);
void copy_database(const std::filesystem::path& db_path, const std::filesystem::path& target);

struct CsvWritten {
  bool complete;
  std::int64_t replaced;
};

// What save_export reaches outside itself.
struct BridgeEnvironment {
  std::function<bool()> has_window;
  // Modal save dialog over the window: the chosen paths (the first counts), empty when
  // cancelled.
  std::function<std::vector<std::filesystem::path>(const std::string& default_name,
                                                   const FileFilters& filters)>
      save_dialog;
  // write_export_json over a snapshot of the API's Storage in EXPORT_FILE_LAYOUT
  std::function<bool(const ExportSink&)> write_export;
  // write_backup_archive of the API's Storage
  std::function<bool(const ExportSink&, std::chrono::system_clock::time_point)> write_backup;
  // CsvExportOfSnapshot of that Storage: the whole text to the sink, and how many characters
  // became '?'
  std::function<CsvWritten(const CsvRequest&, const ExportSink&)> write_csv;
  std::function<std::filesystem::path()> database_path;  // db_path of that Storage
  // A snapshot of that database (book_snapshot.h), copied for "db" with the live file's times;
  // when unset, the file at database_path itself is copied.
  std::function<DatabaseSnapshot()> snapshot_database;
  std::function<std::chrono::system_clock::time_point()> now;
};

class BridgeApi {
 public:
  explicit BridgeApi(BridgeEnvironment environment) : environment_(std::move(environment)) {}

  Json save_export(const std::string& kind, const std::string& csv_query = "") const;

  // Dispatch of a call from the page: method name and its JSON array of arguments (the kind,
  // and for "csv" the query text). Unknown methods and wrong arguments throw
  // std::invalid_argument.
  Json call(const std::string& method, const Json& arguments) const;

 private:
  BridgeEnvironment environment_;
};

}  // namespace norimo::desktop
