// Timestamps as the system writes them: stored and exported times in UTC, file-name stamps in
// local time. Pure apart from reading the clock; any thread.
#pragma once

#include <chrono>
#include <string>

namespace norimo {

enum class TimeZone { Local, Utc };

// `when` to the second, formatted with strftime's `format` in the given zone.
std::string format_time(std::chrono::system_clock::time_point when, const char* format,
                        TimeZone zone);

// "2024-05-01T03:04:05Z": ISO 8601 in UTC, as in createdAt and exportedAt.
std::string utc_iso_timestamp(
    std::chrono::system_clock::time_point when = std::chrono::system_clock::now());

// "20240501-120304": the local-time stamp of download, export and backup file names.
std::string local_file_stamp(
    std::chrono::system_clock::time_point when = std::chrono::system_clock::now());

}  // namespace norimo
