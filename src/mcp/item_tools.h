// The item and trend tools of norimo-mcp, both read-only, registered on an McpServer after the
// receipt tools in this order: search_items (item lines with price statistics, item_search.h),
// monthly_totals (spending per month, monthly_totals.h).
//
// They reach the database only through the given StorageSlot, at call time. A figure beyond 64
// bits comes back as the result {"error": {"code": "amount_out_of_range", ...}}; database
// failures propagate to the server, which reports them as failed tool calls.
//
// Same thread as the server.
#pragma once

#include "mcp/server.h"
#include "mcp/storage_slot.h"

namespace norimo::mcp {

void add_item_tools(McpServer& server, StorageSlot& storage);

}  // namespace norimo::mcp
