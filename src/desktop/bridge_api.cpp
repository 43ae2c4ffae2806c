/*
 * Turns a request from the page into a file at a path the user picks. A call is checked for its
 * shape, then save_export settles the file name and filters by kind, opens the dialog, and only
 * afterwards fetches data through the environment's callbacks. Streamed kinds go through
 * write_replacing, while the database is copied file to file. Refusals and write failures come
 * back as JSON answers, malformed calls as exceptions.
 */
#include "desktop/bridge_api.h"

#include <optional>
#include <stdexcept>
#include <system_error>
#include <variant>

#include "desktop/file_ops.h"
#include "http/download_names.h"
#include "http/listing_queries.h"
#include "norimo/model/json_text.h"
#include "norimo/platform/replacing_file.h"

namespace norimo::desktop {

namespace fs = std::filesystem;

// Streams the pieces into a ReplacingFile and commits only when the writer reports that it
// finished. An exception skips the commit as well, so the file at path is not replaced by a
// partial one.
void write_replacing(const fs::path& path, const ExportWriter& write) {
  ReplacingFile file(path);
  const bool complete = write([&file](std::string_view piece) {
    file.write(piece);
    return true;
  });
  if (complete) file.commit();
}

void write_json_export(const fs::path& path, const ExportWriter& write_export) {
  write_replacing(path, write_export);
}

void copy_database(const fs::path& db_path, const fs::path& target) {
  copy_file_with_metadata(db_path, target);
}

Json BridgeApi::save_export(const std::string& kind, const std::string& csv_query) const {
  // This check comes first, so an unknown kind without a window is answered with "no window".
  if (!environment_.has_window()) return Json{{"ok", false}, {"error", "no window"}};
  // One instant serves both the suggested name and the backup's content, however long the dialog
  // stays open.
  const auto now = environment_.now();

  std::string default_name;
  FileFilters filters;
  std::optional<CsvRequest> csv;
  if (kind == "csv") {
    auto read = http::csv_request_from_query(csv_query);
    // The query is read before the dialog opens, so the user is not asked for a path when the
    // export is refused.
    if (const auto* refused = std::get_if<std::string>(&read)) {
      return Json{{"ok", false}, {"error", *refused}};
    }
    csv = std::get<CsvRequest>(std::move(read));
    default_name = http::csv_export_name(csv->kind == CsvKind::Items ? "items" : "receipts", now);
    filters = {"CSV files (*.csv)", "All files (*.*)"};
  } else if (kind == "json") {
    default_name = http::json_export_name(now);
    filters = {"JSON files (*.json)", "All files (*.*)"};
  } else if (kind == "db") {
    default_name = http::db_download_name(now);
    filters = {"SQLite database (*.db)", "All files (*.*)"};
  } else if (kind == "backup") {
    default_name = http::backup_download_name(now);
    filters = {"ZIP archive (*.zip)", "All files (*.*)"};
  } else {
    return Json{{"ok", false}, {"error", "unknown kind: " + kind}};
  }

  const std::vector<fs::path> chosen = environment_.save_dialog(default_name, filters);
  if (chosen.empty()) return Json{{"ok", false}, {"cancelled", true}};
  const fs::path& target = chosen.front();

  // Reading the export may fail in the database; only the writing counts as "writing failed".
  if (kind != "db") {
    std::int64_t replaced = 0;
    ExportWriter writer;
    if (csv) {
      // Holding csv and replaced by reference works because write_replacing runs the writer before
      // this block ends; the count is filled in by the time the answer is built.
      writer = [this, &csv, &replaced](const ExportSink& sink) {
        const CsvWritten written = environment_.write_csv(*csv, sink);
        replaced = written.replaced;
        return written.complete;
      };
    } else if (kind == "json") {
      writer = environment_.write_export;
    } else {
      writer = [this, now](const ExportSink& sink) { return environment_.write_backup(sink, now); };
    }
    try {
      write_replacing(target, writer);
    } catch (const std::system_error& failure) {
      return Json{{"ok", false}, {"error", failure.what()}};
    }
    Json saved{{"ok", true}, {"path", target.string()}};
    if (csv) saved["replaced"] = replaced;
    return saved;
  }
  const fs::path source = environment_.database_path();
  std::optional<DatabaseSnapshot> snapshot;
  // Taken outside the try, so a failed snapshot throws to the caller instead of counting as a
  // write failure. The optional lives until the return and so outlasts the copy.
  if (environment_.snapshot_database) snapshot.emplace(environment_.snapshot_database());
  try {
    if (snapshot) {
      copy_database(snapshot->path(), target);
      // The copy has just received the snapshot's times, so the live file's times must be set
      // after it.
      copy_file_times(source, target);
    } else {
      copy_database(source, target);
    }
  } catch (const std::system_error& failure) {
    return Json{{"ok", false}, {"error", failure.what()}};
  }
  return Json{{"ok", true}, {"path", target.string()}};
}

Json BridgeApi::call(const std::string& method, const Json& arguments) const {
  if (method != "save_export") throw std::invalid_argument("unknown bridge method: " + method);
  if (!arguments.is_array() || arguments.empty() || arguments.size() > 2) {
    throw std::invalid_argument("save_export takes the kind and, for csv, a query");
  }
  const Json& kind = arguments[0];
  // For example, ["csv", "kind=items"] passes its query on, ["json", ""] throws, and ["csv"] alone
  // goes on with an empty query.
  if (arguments.size() == 2) {
    if (kind != "csv" || !arguments[1].is_string()) {
      throw std::invalid_argument("only save_export('csv', query) takes a second argument");
    }
    return save_export("csv", arguments[1].get<std::string>());
  }
  // A kind that is not text is unknown; the answer quotes it as text.
  return save_export(kind.is_string() ? kind.get<std::string>() : plain_notation(kind));
}

}  // namespace norimo::desktop
