// The photo tool of norimo-mcp, registered after the other tools: attach_receipt_photo copies a
// photo the assistant can see on this machine (an absolute path) into the receipt book's photo
// folder and points the receipt's source at it (receipt_photos.h), so the user sees the photo
// beside the receipt. It answers update_receipt's result forms; problems of the receipt or the
// file are results with the codes not_found, not_an_image, too_large, unreadable, and
// validation_error for a bbox that is not four integers.
//
// It reaches the database only through the given StorageSlot, at call time. Same thread as the
// server.
#pragma once

#include "mcp/server.h"
#include "mcp/storage_slot.h"

namespace norimo::mcp {

void add_photo_tools(McpServer& server, StorageSlot& storage);

}  // namespace norimo::mcp
