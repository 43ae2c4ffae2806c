// Collects the log records written while the object lives (at every level from `threshold`).
#pragma once

#include <cstdlib>
#include <sstream>
#include <string>

#include "norimo/platform/logging.h"

namespace norimo::testing {

class LogCapture {
 public:
  explicit LogCapture(const char* threshold = "WARNING") {
    reset_logging_for_testing();
    ::setenv("NORIMO_LOG_LEVEL", threshold, 1);
    configure_logging();
    set_log_sink_for_testing(&lines_);
  }
  ~LogCapture() {
    set_log_sink_for_testing(nullptr);
    reset_logging_for_testing();
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::string text() const { return lines_.str(); }
  bool contains(const std::string& piece) const { return text().find(piece) != std::string::npos; }

 private:
  std::ostringstream lines_;
};

}  // namespace norimo::testing
