// The photo tools of norimo-mcp, registered after the other tools.
//
// attach_receipt_photo copies a photo into the receipt book's photo folder and points the
// receipt's source at it (receipt_photos.h), so the user sees the photo beside the receipt. The
// photo is either a file the assistant can see on this machine (`path`, absolute) or its bytes
// (`data` in base64 with `media_type`, for a photo pasted into a chat), exactly one of the two.
// It answers update_receipt's result forms; problems of the receipt or the photo are results
// with the codes not_found, not_an_image, too_large, unreadable, media_type_mismatch, and
// validation_error (a bbox that is not four integers inside the upright photo, path and data
// both or neither, an unknown media_type, data that is not base64).
//
// get_receipt_photo (read-only) answers the receipt's photo upright as MCP image content, cropped
// to its bbox on request and scaled to max_side, followed by a text with the original's type and
// size; not_found, no_photo, undecodable and the like are JSON text results like other tools'.
//
// It reaches the database only through the given StorageSlot, at call time. Same thread as the
// server.
#pragma once

#include "mcp/server.h"
#include "mcp/storage_slot.h"

namespace norimo::mcp {

void add_photo_tools(McpServer& server, StorageSlot& storage);

}  // namespace norimo::mcp
