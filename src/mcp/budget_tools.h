// The budget tools of norimo-mcp (budget_status.h answers both, as it answers the HTTP API):
//   budget_status  read-only: a month's spending against its budgets, per category (the
//                  tax-included category totals of summarize) and for the whole month
//   set_budget     sets one monthly budget, valid from a month on until changed
// They reach the database only through the given StorageSlot, at call time. Same thread as the
// server.
#pragma once

#include "mcp/server.h"
#include "mcp/storage_slot.h"

namespace norimo::mcp {

void add_budget_tools(McpServer& server, StorageSlot& storage);

}  // namespace norimo::mcp
