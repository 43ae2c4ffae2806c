/*
 * Breaks a clock reading into calendar fields, in UTC or local time, and prints them through
 * strftime with a caller's or a fixed pattern.
 */
#include "norimo/platform/time_text.h"

#include <ctime>

namespace norimo {

std::string format_time(std::chrono::system_clock::time_point when, const char* format,
                        TimeZone zone) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm parts{};
  if (zone == TimeZone::Utc) {
    gmtime_r(&seconds, &parts);
  } else {
    localtime_r(&seconds, &parts);
  }
  // strftime returns 0 when the text and its terminating null exceed these 64 bytes, and the
  // result is then empty.
  char text[64];
  const std::size_t length = std::strftime(text, sizeof text, format, &parts);
  return std::string(text, length);
}

std::string utc_iso_timestamp(std::chrono::system_clock::time_point when) {
  return format_time(when, "%Y-%m-%dT%H:%M:%SZ", TimeZone::Utc);
}

std::string local_file_stamp(std::chrono::system_clock::time_point when) {
  return format_time(when, "%Y%m%d-%H%M%S", TimeZone::Local);
}

}  // namespace norimo
