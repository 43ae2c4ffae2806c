// The history tools of norimo-mcp (history.h answers both):
//   get_receipt_history  read-only: the versions of one receipt, newest first, compact by default
//                        ({"version", "action", "origin", "at", "diff"} with the change from the
//                        version before); full adds each version's "receipt".
//   restore_receipt      puts a deleted receipt back from the trash with its id and content.
// They reach the database only through the given StorageSlot, at call time. Same thread as the
// server.
#pragma once

#include "mcp/server.h"
#include "mcp/storage_slot.h"

namespace norimo::mcp {

void add_history_tools(McpServer& server, StorageSlot& storage);

}  // namespace norimo::mcp
