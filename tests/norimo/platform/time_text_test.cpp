#include "norimo/platform/time_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace norimo {
namespace {

// 2024-05-01T03:04:05Z: one digit in every field shows that each is zero-padded.
const auto kMoment = std::chrono::system_clock::from_time_t(1714532645);

TEST(TimeText, UtcTimestampIsIsoToTheSecondWithZ) {
  EXPECT_EQ(utc_iso_timestamp(kMoment), "2024-05-01T03:04:05Z");
  EXPECT_EQ(utc_iso_timestamp(kMoment + std::chrono::milliseconds(999)), "2024-05-01T03:04:05Z");
}

TEST(TimeText, FileStampUsesTheLocalZone) {
  const char* saved = std::getenv("TZ");
  const std::string previous = saved ? saved : "";
  setenv("TZ", "JST-9", 1);  // a POSIX zone rule: needs no time-zone database
  tzset();
  EXPECT_EQ(local_file_stamp(kMoment), "20240501-120405");
  EXPECT_EQ(format_time(kMoment, "%Y%m%dT%H%M%SZ", TimeZone::Utc), "20240501T030405Z");
  if (saved) {
    setenv("TZ", previous.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace
}  // namespace norimo
