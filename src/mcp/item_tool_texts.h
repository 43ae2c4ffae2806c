// The Japanese texts that the assistant reads for the item and trend tools (search_items,
// monthly_totals): when to use each tool and how to read its answer. Their paging parameter
// `offset` shares its text with list_receipts (tool_texts.h).
#pragma once

#include <string_view>

namespace norimo::mcp::texts {

extern const std::string_view kSearchItemsTitle;
extern const std::string_view kSearchItemsDescription;
extern const std::string_view kItemNameParam;
extern const std::string_view kItemCategoryParam;
extern const std::string_view kItemStoreParam;
extern const std::string_view kItemLimitParam;

extern const std::string_view kMonthlyTotalsTitle;
extern const std::string_view kMonthlyTotalsDescription;

}  // namespace norimo::mcp::texts
