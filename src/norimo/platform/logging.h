// Logging for the whole system: one logger tree rooted at "norimo", one child per unit
// ("norimo.storage", "norimo.server", ...). Only the root writes: to standard error, one line
// per record, "<local time %Y-%m-%dT%H:%M:%S> <LEVEL> <logger name>: <message>", flushed at once.
// Nothing is ever written to standard output.
//
// The threshold is read once from NORIMO_LOG_LEVEL by configure_logging() (DEBUG, INFO,
// WARNING, ERROR, CRITICAL in any case, WARN and FATAL as aliases; anything else, the empty
// text included, is WARNING; unset is WARNING). Before configure_logging() runs, records at
// WARNING and above are written.
//
// Thread-safe: any thread may log or configure; records from several threads never interleave
// within a line.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace norimo {

enum class LogLevel { Debug = 10, Info = 20, Warning = 30, Error = 40, Critical = 50 };

// Idempotent; the first call fixes the threshold for the life of the process.
void configure_logging();

// The level that a NORIMO_LOG_LEVEL value selects (exposed for tests).
LogLevel parse_log_level(std::string_view value);
std::string_view level_name(LogLevel level);

class Logger {
 public:
  // `name` is the full dotted name, e.g. "norimo.storage".
  explicit Logger(std::string name) : name_(std::move(name)) {}

  bool enabled(LogLevel level) const;
  void log(LogLevel level, std::string_view message) const;
  void debug(std::string_view message) const { log(LogLevel::Debug, message); }
  void info(std::string_view message) const { log(LogLevel::Info, message); }
  void warning(std::string_view message) const { log(LogLevel::Warning, message); }
  void error(std::string_view message) const { log(LogLevel::Error, message); }
  void critical(std::string_view message) const { log(LogLevel::Critical, message); }

  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

// Test seams; production code never calls these.
// Sends every following record to `sink` instead of standard error (nullptr: back to standard
// error). The stream must outlive its use as the sink.
void set_log_sink_for_testing(std::ostream* sink);
// Forgets the configuration, as if configure_logging() had never run.
void reset_logging_for_testing();

}  // namespace norimo
