// The receipt tools of norimo-mcp (register, list, read, change, delete and summarise receipts,
// and take one off the review list), each a thin call of the shared operations or of Storage,
// registered on an McpServer in the order in which tools/list lists them.
//
// Every tool reaches the database only through the given StorageSlot, at call time, so adding
// the tools touches no file. Domain problems come back as the tools' own result objects;
// database failures propagate to the server, which reports them as failed tool calls.
//
// Same thread as the server.
#pragma once

#include "mcp/server.h"
#include "mcp/storage_slot.h"

namespace norimo::mcp {

void add_receipt_tools(McpServer& server, StorageSlot& storage);

}  // namespace norimo::mcp
