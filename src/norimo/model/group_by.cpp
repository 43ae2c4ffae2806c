/*
 * Turns groupings into parameter text and back by way of the header's table.
 */
#include "norimo/model/group_by.h"

namespace norimo {

std::optional<GroupBy> parse_group_by(std::string_view text) {
  for (const GroupByText& entry : GROUP_BY_TABLE) {
    if (entry.text == text) return entry.value;
  }
  return std::nullopt;
}

// The enumerator's value is the table index, which holds because the table follows the
// enumeration's order.
std::string_view to_text(GroupBy value) {
  return GROUP_BY_TABLE[static_cast<std::size_t>(value)].text;
}

// Joined on the first call and shared afterwards.
const std::string& group_by_refusal() {
  static const std::string text = [] {
    std::string joined = "group_by must be ";
    for (std::size_t i = 0; i < GROUP_BY_TABLE.size(); ++i) {
      if (i > 0) joined += '|';
      joined += GROUP_BY_TABLE[i].text;
    }
    return joined;
  }();
  return text;
}

}  // namespace norimo
