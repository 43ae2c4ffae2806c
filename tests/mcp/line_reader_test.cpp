/*
 * Feeds LineReader from in-memory buffers and checks how it cuts input into lines under a byte
 * cap. next() fills the caller's string and returns a status: a line, a line over the cap, or the
 * end. read_all() drives it until End and collects the outcomes, so a whole input can be compared
 * with one expected list.
 */
#include "mcp/line_reader.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace norimo::mcp {
namespace {

struct Read {
  LineReader::Status status;
  std::string line;
  friend bool operator==(const Read&, const Read&) = default;
};

std::vector<Read> read_all(const std::string& input, std::size_t max_bytes) {
  std::stringbuf buffer(input);
  LineReader reader(buffer, max_bytes);
  std::vector<Read> reads;
  std::string line;
  for (;;) {
    const auto status = reader.next(line);
    if (status == LineReader::Status::End) break;
    // The text is kept only for Line, so no expectation rests on what next() leaves in the string
    // after TooLong.
    reads.push_back({status, status == LineReader::Status::Line ? line : ""});
  }
  return reads;
}

void PrintTo(const Read& read, std::ostream* out) {
  *out << static_cast<int>(read.status) << ":'" << read.line << "'";
}

TEST(LineReaderTest, SplitsLinesAndCapsTheirLength) {
  using S = LineReader::Status;
  struct Case {
    const char* name;
    std::string input;
    std::vector<Read> expected;
  };
  // The cap is 8 here: "12345678" passes and "123456789" is TooLong. The reader then resumes after
  // that line's end, so "ok" follows and no leftover "9" shows up as a line.
  const std::vector<Case> cases = {
      {"empty input", "", {}},
      {"two lines", "a\nb\n", {{S::Line, "a"}, {S::Line, "b"}}},
      {"last line without line feed", "a\nb", {{S::Line, "a"}, {S::Line, "b"}}},
      {"carriage return dropped", "a\r\nb\r\n", {{S::Line, "a"}, {S::Line, "b"}}},
      {"blank lines skipped", "\n  \n\r\na\n\n", {{S::Line, "a"}}},
      {"exactly the cap", "12345678\n", {{S::Line, "12345678"}}},
      {"over the cap, then on", "123456789\nok\n", {{S::TooLong, ""}, {S::Line, "ok"}}},
      {"over the cap at the end", "ok\n1234567890123", {{S::Line, "ok"}, {S::TooLong, ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_all(c.input, 8), c.expected);
  }
}

TEST(LineReaderTest, KeepsUtf8BytesAsTheyAre) {
  EXPECT_EQ(read_all("{\"name\":\"食費\"}\n", 64),
            (std::vector<Read>{{LineReader::Status::Line, "{\"name\":\"食費\"}"}}));
}

TEST(LineReaderTest, EndStaysEnd) {
  std::stringbuf buffer("x\n");
  LineReader reader(buffer, 16);
  std::string line;
  EXPECT_EQ(reader.next(line), LineReader::Status::Line);
  EXPECT_EQ(reader.next(line), LineReader::Status::End);
  EXPECT_EQ(reader.next(line), LineReader::Status::End);
}

}  // namespace
}  // namespace norimo::mcp
