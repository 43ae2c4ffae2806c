#include "mcp/line_reader.h"

#include <string_view>

namespace norimo::mcp {
namespace {

constexpr auto kEof = std::char_traits<char>::eof();

bool is_blank(std::string_view text) {
  return text.find_first_not_of(" \t\r") == std::string_view::npos;
}

}  // namespace

LineReader::Status LineReader::next(std::string& line) {
  for (;;) {
    line.clear();
    bool too_long = false;
    bool saw_any = false;
    for (;;) {
      const auto c = input_.sbumpc();
      if (c == kEof) break;
      saw_any = true;
      if (c == '\n') break;
      if (too_long) continue;
      if (line.size() >= max_bytes_) {
        too_long = true;
        line.clear();
        line.shrink_to_fit();
        continue;
      }
      line.push_back(static_cast<char>(c));
    }
    if (!saw_any) return Status::End;
    if (too_long) return Status::TooLong;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (is_blank(line)) continue;
    return Status::Line;
  }
}

}  // namespace norimo::mcp
