/*
 * Filters log records by a process-wide threshold and writes the accepted ones as single lines to
 * one shared stream. Loggers hold just a name; threshold, sink and mutex live in one root object.
 * Until configuration runs, the default level applies.
 */
#include "norimo/platform/logging.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <mutex>
#include <string>

#include "norimo/platform/time_text.h"

namespace norimo {

namespace {

constexpr LogLevel kDefaultLevel = LogLevel::Warning;

// The root logger's state. Guarded by `mutex` except `threshold`, which is read on every
// record without taking the lock.
struct RootLogger {
  std::mutex mutex;
  bool configured = false;
  // Not owned; a stream set here must stay alive until it is replaced.
  std::ostream* sink = nullptr;  // nullptr: standard error
  std::atomic<int> threshold{static_cast<int>(kDefaultLevel)};
};

RootLogger& root() {
  // Built on first use, so logging works even from the initialisers of other static objects.
  static RootLogger instance;
  return instance;
}

}  // namespace

LogLevel parse_log_level(std::string_view value) {
  std::string upper(value);
  // toupper is undefined for negative char values, hence the unsigned char parameter. Spaces are
  // not trimmed, so " info" falls through to the default.
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  if (upper == "DEBUG") return LogLevel::Debug;
  if (upper == "INFO") return LogLevel::Info;
  if (upper == "WARNING" || upper == "WARN") return LogLevel::Warning;
  if (upper == "ERROR") return LogLevel::Error;
  if (upper == "CRITICAL" || upper == "FATAL") return LogLevel::Critical;
  return kDefaultLevel;
}

std::string_view level_name(LogLevel level) {
  switch (level) {
    case LogLevel::Debug:
      return "DEBUG";
    case LogLevel::Info:
      return "INFO";
    case LogLevel::Warning:
      return "WARNING";
    case LogLevel::Error:
      return "ERROR";
    case LogLevel::Critical:
      return "CRITICAL";
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer.
  return "WARNING";
}

void configure_logging() {
  RootLogger& state = root();
  std::lock_guard lock(state.mutex);
  // Later calls return here, so changing the environment variable afterwards has no effect.
  if (state.configured) return;
  const char* value = std::getenv("NORIMO_LOG_LEVEL");
  const LogLevel level = parse_log_level(value == nullptr ? "WARNING" : value);
  state.threshold.store(static_cast<int>(level));
  state.configured = true;
}

bool Logger::enabled(LogLevel level) const {
  // The threshold itself passes: at 30, Warning (30) and Error (40) are written and Info (20) is
  // not.
  return static_cast<int>(level) >= root().threshold.load();
}

void Logger::log(LogLevel level, std::string_view message) const {
  if (!enabled(level)) return;
  // The line is assembled before the lock is taken, which keeps the locked part down to choosing
  // the sink, one write and a flush.
  std::string line =
      format_time(std::chrono::system_clock::now(), "%Y-%m-%dT%H:%M:%S", TimeZone::Local);
  line += ' ';
  line += level_name(level);
  line += ' ';
  line += name_;
  line += ": ";
  line += message;
  line += '\n';
  RootLogger& state = root();
  std::lock_guard lock(state.mutex);
  std::ostream& out = state.sink != nullptr ? *state.sink : std::cerr;
  out.write(line.data(), static_cast<std::streamsize>(line.size()));
  out.flush();
}

void set_log_sink_for_testing(std::ostream* sink) {
  RootLogger& state = root();
  std::lock_guard lock(state.mutex);
  state.sink = sink;
}

void reset_logging_for_testing() {
  RootLogger& state = root();
  std::lock_guard lock(state.mutex);
  // Lets the next configure_logging() read the environment again. The sink is left as it is.
  state.configured = false;
  state.threshold.store(static_cast<int>(kDefaultLevel));
}

}  // namespace norimo
