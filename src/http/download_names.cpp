/*
 * Builds download file names from a fixed prefix, the local time stamp of the given moment and the
 * extension; the caller supplies the moment, so one value can stamp several names alike.
 */
#include "http/download_names.h"

#include "norimo/platform/time_text.h"

namespace norimo::http {

std::string db_download_name(std::chrono::system_clock::time_point when) {
  return "norimo-" + local_file_stamp(when) + ".db";
}

std::string json_export_name(std::chrono::system_clock::time_point when) {
  return "norimo-export-" + local_file_stamp(when) + ".json";
}

std::string csv_export_name(std::string_view kind, std::chrono::system_clock::time_point when) {
  return "norimo-" + std::string(kind) + "-" + local_file_stamp(when) + ".csv";
}

std::string backup_download_name(std::chrono::system_clock::time_point when) {
  return "norimo-backup-" + local_file_stamp(when) + ".zip";
}

}  // namespace norimo::http
