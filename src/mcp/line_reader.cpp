#include "mcp/line_reader.h"

#include <algorithm>
#include <string_view>

namespace norimo::mcp {
namespace {

constexpr auto kEof = std::char_traits<char>::eof();
constexpr std::size_t kChunkBytes = 64 * 1024;

bool is_blank(std::string_view text) {
  return text.find_first_not_of(" \t\r") == std::string_view::npos;
}

}  // namespace

bool LineReader::fill() {
  if (input_.sgetc() == kEof) return false;
  // What the stream already holds can be taken without waiting for more input.
  const auto available = std::max<std::streamsize>(input_.in_avail(), 1);
  const auto wanted = std::min<std::streamsize>(available, kChunkBytes);
  const auto old_size = buffer_.size();
  buffer_.resize(old_size + static_cast<std::size_t>(wanted));
  const auto got = input_.sgetn(buffer_.data() + old_size, wanted);
  buffer_.resize(old_size + static_cast<std::size_t>(std::max<std::streamsize>(got, 0)));
  return got > 0;
}

LineReader::Status LineReader::next(std::string& line) {
  bool too_long = false;
  for (;;) {
    const auto newline = buffer_.find('\n', scanned_);
    if (newline == std::string::npos) {
      if (buffer_.size() > max_bytes_) {
        // Keep nothing of an oversized line: drop what has arrived and skip to its end.
        too_long = true;
        buffer_.clear();
        scanned_ = 0;
      } else {
        scanned_ = buffer_.size();
      }
      if (fill()) continue;
      // End of input: whatever is left is the last line.
      if (too_long) return Status::TooLong;
      if (buffer_.empty()) return Status::End;
      line.assign(buffer_);
      buffer_.clear();
      scanned_ = 0;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (is_blank(line)) return Status::End;
      return Status::Line;
    }

    const bool over = too_long || newline > max_bytes_;
    if (!over) line.assign(buffer_, 0, newline);
    buffer_.erase(0, newline + 1);
    scanned_ = 0;
    if (over) return Status::TooLong;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (is_blank(line)) continue;
    return Status::Line;
  }
}

}  // namespace norimo::mcp
