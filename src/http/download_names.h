// File names offered for downloads and save dialogs, stamped with the local time as
// YYYYMMDD-HHMMSS: "norimo-<stamp>.db", "norimo-export-<stamp>.json", "norimo-backup-<stamp>.zip"
// and the CSV exports' "norimo-receipts-<stamp>.csv" / "norimo-items-<stamp>.csv".
// Pure apart from reading the clock; any thread.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace norimo::http {

std::string db_download_name(std::chrono::system_clock::time_point when);
std::string json_export_name(std::chrono::system_clock::time_point when);
// `kind` is "receipts" or "items".
std::string csv_export_name(std::string_view kind, std::chrono::system_clock::time_point when);
std::string backup_download_name(std::chrono::system_clock::time_point when);

}  // namespace norimo::http
