// File names offered for downloads and save dialogs, stamped with the local time as
// YYYYMMDD-HHMMSS: "norimo-<stamp>.db", "norimo-export-<stamp>.json" and
// "norimo-backup-<stamp>.zip".
// Pure apart from reading the clock; any thread.
#pragma once

#include <chrono>
#include <string>

namespace norimo::http {

std::string db_download_name(std::chrono::system_clock::time_point when);
std::string json_export_name(std::chrono::system_clock::time_point when);
std::string backup_download_name(std::chrono::system_clock::time_point when);

}  // namespace norimo::http
