// How a spending summary groups its receipts, and the one reader of the `group_by` parameter
// that both front ends are given (the MCP tool summarize, GET /api/summarize).
//
// GROUP_BY_TABLE pairs each grouping with its parameter text; parse_group_by, to_text and the
// refusal's list are made from it, so a grouping added to the enumeration without its text, or
// out of order, fails to compile.
//
// Pure; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace norimo {

enum class GroupBy { Store, Category, Payment, TaxRate };

struct GroupByText {
  GroupBy value;
  std::string_view text;
};
inline constexpr std::array<GroupByText, 4> GROUP_BY_TABLE = {{
    {GroupBy::Store, "store"},
    {GroupBy::Category, "category"},
    {GroupBy::Payment, "payment"},
    {GroupBy::TaxRate, "tax_rate"},
}};
static_assert(GROUP_BY_TABLE.size() == static_cast<std::size_t>(GroupBy::TaxRate) + 1,
              "every grouping has exactly one text");
static_assert(
    [] {
      for (std::size_t i = 0; i < GROUP_BY_TABLE.size(); ++i) {
        if (GROUP_BY_TABLE[i].value != static_cast<GroupBy>(i)) return false;
      }
      return true;
    }(),
    "the grouping table is in the enumeration's order");

// The grouping named exactly by `text`, or nothing.
std::optional<GroupBy> parse_group_by(std::string_view text);

std::string_view to_text(GroupBy value);

// "group_by must be store|category|payment|tax_rate": what a refused `group_by` is told.
const std::string& group_by_refusal();

}  // namespace norimo
