// Reads the MCP stdio stream one line at a time, with a cap on the length of a line.
//
// Input is taken in chunks of what the stream already holds, so a reader never waits for more
// bytes than a line needs. A line longer than the cap is skipped up to its end and reported as
// `TooLong`, so a peer can never make the server hold more than the cap plus one chunk. A final
// line without a line feed still counts as a line; a trailing carriage return is dropped. Blank
// lines are skipped.
//
// One reader per stream; not thread-safe.
#pragma once

#include <cstddef>
#include <streambuf>
#include <string>

namespace norimo::mcp {

// Large enough for a photo of the 20 MiB limit sent as base64 (about 27 MiB) with its call, and
// for a batch of fifty receipts with long item lists many times over.
inline constexpr std::size_t MAX_MESSAGE_BYTES = 28 * 1024 * 1024;

class LineReader {
 public:
  enum class Status { Line, TooLong, End };

  LineReader(std::streambuf& input, std::size_t max_bytes = MAX_MESSAGE_BYTES)
      : input_(input), max_bytes_(max_bytes) {}
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Line: `line` holds the next line without its terminator. TooLong: a line over the cap was
  // skipped. End: the stream has ended and nothing is left.
  Status next(std::string& line);

  std::size_t max_bytes() const { return max_bytes_; }

 private:
  // Reads what the stream holds (at least one byte, waiting if need be) into the buffer.
  // False at the end of input.
  bool fill();

  std::streambuf& input_;
  std::size_t max_bytes_;
  std::string buffer_;       // bytes read but not yet handed out
  std::size_t scanned_ = 0;  // prefix of buffer_ known to hold no line feed
};

}  // namespace norimo::mcp
