#include "http/download_names.h"

#include <ctime>

namespace norimo::http {

std::string local_file_stamp(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  const std::size_t length = std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return std::string(text, length);
}

std::string db_download_name(std::chrono::system_clock::time_point when) {
  return "norimo-" + local_file_stamp(when) + ".db";
}

std::string json_export_name(std::chrono::system_clock::time_point when) {
  return "norimo-export-" + local_file_stamp(when) + ".json";
}

}  // namespace norimo::http
