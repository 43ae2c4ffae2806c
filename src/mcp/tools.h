// The receipt tools of norimo-mcp (register, list, read, change, delete and summarise receipts,
// and take one off the review list), each a thin call of the shared operations or of Storage,
// registered on an McpServer in the order in which tools/list lists them.
//
// get_receipt answers {"receipt", "etag"} (the receipt or null, and its tag); for a receipt in
// the trash {"receipt": null, "inTrash": true, "message"} with the message as its first text.
// update_receipt answers the receipt's tag after the call as "etag" whenever the receipt exists.
// A batch of more than MAX_REGISTER_BATCH receipts is answered with one row (refused_batch).
//
// Every tool reaches the database only through the given StorageSlot, at call time, so adding
// the tools touches no file. Domain problems come back as the tools' own result objects;
// database failures propagate to the server, which reports them as failed tool calls.
//
// Same thread as the server.
#pragma once

#include <string>

#include "mcp/read_only.h"
#include "mcp/server.h"
#include "mcp/storage_slot.h"
#include "norimo/storage/storage.h"

namespace norimo::mcp {

// The answer of a call that changed receipt `receipt_id` or tried to, with the receipt's tag as
// it is now as "etag" (kept when the answer has one; none when there is no such receipt), which
// the next conditional call passes back.
Json with_current_tag(Json answer, const std::string& receipt_id, const Storage& storage);

// With ToolAccess::ReadOnly the tools' texts name no tool that such a server lacks.
void add_receipt_tools(McpServer& server, StorageSlot& storage,
                       ToolAccess access = ToolAccess::All);

}  // namespace norimo::mcp
