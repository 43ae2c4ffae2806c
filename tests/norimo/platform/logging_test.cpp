/*
 * Checks the threshold, the line format and the output of the logger. The configuration is
 * process-wide, so the fixture resets it around each of its tests and catches the records in a
 * string stream. A test then sets NORIMO_LOG_LEVEL, calls configure_logging and logs, in that
 * order, because the variable is read at configuration and the first configuration stays.
 */
#include "norimo/platform/logging.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace norimo {
namespace {

// The name may have one dotted part of lowercase letters and underscores: `norimo.storage`
// matches, `norimo.thread_3` does not because of its digit, so the thread test uses a pattern of
// its own.
const std::regex kLine(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2} (DEBUG|INFO|WARNING|ERROR|CRITICAL) )"
                       R"(norimo(\.[a-z_]+)?: .*)");

// A final newline adds no empty entry: "a\nb\n" gives two lines and empty text gives none, so the
// size can be read as a count of records.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Each test starts unconfigured, with its own NORIMO_LOG_LEVEL and records caught in `sink`.
class LoggingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied before a test changes the variable, as the pointer from getenv may not survive
    // setenv.
    if (const char* value = std::getenv("NORIMO_LOG_LEVEL")) saved_level_ = value;
    reset_logging_for_testing();
    set_log_sink_for_testing(&sink);
  }
  void TearDown() override {
    // The stream dies with the fixture, so the logger has to let go of it first.
    set_log_sink_for_testing(nullptr);
    reset_logging_for_testing();
    // A variable that was unset becomes unset again, not empty.
    if (saved_level_) {
      setenv("NORIMO_LOG_LEVEL", saved_level_->c_str(), 1);
    } else {
      unsetenv("NORIMO_LOG_LEVEL");
    }
  }
  static void set_level(const char* value) {
    if (value == nullptr) {
      unsetenv("NORIMO_LOG_LEVEL");
    } else {
      setenv("NORIMO_LOG_LEVEL", value, 1);
    }
  }

  std::ostringstream sink;

 private:
  std::optional<std::string> saved_level_;
};

TEST(ParseLogLevel, TakesStandardNamesAndAliasesInAnyCase) {
  // Values that are not a known name fall back to Warning, and nothing is trimmed or read as a
  // number: " debug" and "10" both give Warning.
  const struct {
    const char* value;
    LogLevel level;
  } cases[] = {
      {"DEBUG", LogLevel::Debug},       {"debug", LogLevel::Debug},
      {"Info", LogLevel::Info},         {"WARNING", LogLevel::Warning},
      {"warn", LogLevel::Warning},      {"error", LogLevel::Error},
      {"CRITICAL", LogLevel::Critical}, {"fatal", LogLevel::Critical},
      {"verbose", LogLevel::Warning},   {"", LogLevel::Warning},
      {" debug", LogLevel::Warning},    {"10", LogLevel::Warning},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(parse_log_level(c.value), c.level);
  }
}

TEST(LevelName, NamesEveryLevel) {
  EXPECT_EQ(level_name(LogLevel::Debug), "DEBUG");
  EXPECT_EQ(level_name(LogLevel::Info), "INFO");
  EXPECT_EQ(level_name(LogLevel::Warning), "WARNING");
  EXPECT_EQ(level_name(LogLevel::Error), "ERROR");
  EXPECT_EQ(level_name(LogLevel::Critical), "CRITICAL");
}

TEST_F(LoggingTest, ReadsTheThresholdFromTheEnvironment) {
  const struct {
    const char* value;  // nullptr: unset
    LogLevel threshold;
  } cases[] = {
      {nullptr, LogLevel::Warning}, {"debug", LogLevel::Debug},    {"Info", LogLevel::Info},
      {"warn", LogLevel::Warning},  {"fatal", LogLevel::Critical}, {"verbose", LogLevel::Warning},
      {"", LogLevel::Warning},
  };
  // Built once, before any configuration, so the loop also shows that a logger follows the current
  // threshold and keeps no copy from its construction.
  const Logger logger("norimo.storage");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value == nullptr ? "unset" : c.value);
    // Without the reset the first case's threshold would stay for all the others.
    reset_logging_for_testing();
    set_level(c.value);
    configure_logging();
    for (LogLevel level : {LogLevel::Debug, LogLevel::Info, LogLevel::Warning, LogLevel::Error,
                           LogLevel::Critical}) {
      // Relies on the enum being ordered by severity: with the threshold at Info, Debug is off and
      // the other four are on.
      EXPECT_EQ(logger.enabled(level), level >= c.threshold) << level_name(level);
    }
  }
}

TEST_F(LoggingTest, WritesOneFormattedLinePerRecordAboveTheThreshold) {
  set_level(nullptr);
  configure_logging();
  const Logger storage("norimo.storage");
  storage.info("not written");
  storage.debug("not written");
  // The text outside ASCII has to come out byte for byte, as the comparison of the line's end
  // shows.
  storage.warning("ディスクがいっぱいです");
  Logger("norimo").critical("stop");
  const std::vector<std::string> lines = lines_of(sink.str());
  ASSERT_EQ(lines.size(), 2u) << sink.str();
  EXPECT_TRUE(std::regex_match(lines[0], kLine)) << lines[0];
  EXPECT_TRUE(lines[0].ends_with(" WARNING norimo.storage: ディスクがいっぱいです")) << lines[0];
  EXPECT_TRUE(lines[1].ends_with(" CRITICAL norimo: stop")) << lines[1];
  EXPECT_TRUE(sink.str().ends_with("\n"));
}

TEST_F(LoggingTest, KeepsTheFirstConfigurationAndWritesEachRecordOnce) {
  set_level("DEBUG");
  configure_logging();
  set_level("ERROR");
  // The second call must change nothing: a threshold of ERROR would lose the debug record, and a
  // second output would write it twice.
  configure_logging();
  const Logger logger("norimo.api");
  EXPECT_TRUE(logger.enabled(LogLevel::Debug));
  logger.debug("once");
  EXPECT_EQ(lines_of(sink.str()).size(), 1u) << sink.str();
}

TEST_F(LoggingTest, WritesWarningsBeforeConfiguration) {
  const Logger logger("norimo.server");
  // Before configure_logging runs, info is dropped but an error still gets out.
  logger.info("early info");
  logger.error("early error");
  const std::vector<std::string> lines = lines_of(sink.str());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with(" ERROR norimo.server: early error"));
}

TEST_F(LoggingTest, WritesToStandardErrorAndNeverToStandardOutput) {
  // Takes the fixture's stream away, which would otherwise catch the record instead of standard
  // error.
  set_log_sink_for_testing(nullptr);
  set_level("DEBUG");
  configure_logging();
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  Logger("norimo.web").debug("to stderr");
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "");
  EXPECT_TRUE(err.ends_with(" DEBUG norimo.web: to stderr\n")) << err;
}

TEST_F(LoggingTest, KeepsLinesWholeWhenThreadsLogAtOnce) {
  configure_logging();
  constexpr int kThreads = 8;
  constexpr int kRecords = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is captured by value, as the loop goes on changing it while the threads run.
    threads.emplace_back([t] {
      const Logger logger("norimo.thread_" + std::to_string(t));
      for (int i = 0; i < kRecords; ++i) logger.warning("record " + std::to_string(i));
    });
  }
  // The stream may be read only once every writer has ended.
  for (std::thread& thread : threads) thread.join();
  const std::vector<std::string> lines = lines_of(sink.str());
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kRecords));
  // Works together with the count of 8 * 200 = 1600: two records joined on one line could slip
  // through the leading `.*`, but then a line would be missing or an empty one would fail to
  // match. The single `\d` allows for at most ten threads.
  const std::regex whole_record(R"(.* WARNING norimo\.thread_\d: record \d+)");
  for (const std::string& line : lines) {
    ASSERT_TRUE(std::regex_match(line, whole_record)) << line;
  }
}

}  // namespace
}  // namespace norimo
