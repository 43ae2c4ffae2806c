// How a receipt's photo is turned on screen: the quarter turns (clockwise, 1 to 3) a person chose
// for it, remembered per receipt together with the stored photo name they were chosen for. The
// turn belongs to that photo: once the receipt names another photo (a new one attached, or the
// photo taken off) it reads as 0, and it comes back when the receipt names that photo again (an
// undo or a revert) unless a turn was chosen for the other photo meanwhile. It is kept through
// edits, deletion to the trash and restoring, and goes when the receipt is purged from the trash.
// It changes nothing of the receipt: no version, no tag.
//
// The table travels with the database file (and so with a backup archive); the JSON export
// carries receipts only, and the turn is not part of it.
//
// read_photo_rotation: the turn of the receipt's current photo, or nothing when no receipt of
//   that id is stored (a trashed one included) or it names no photo. 0 when none was chosen.
// write_photo_rotation: remembers `quarter_turns` (taken modulo 4, negative turns counting
//   anticlockwise) for the receipt's current photo and answers the stored turn (0-3), or nothing,
//   with nothing written, when no receipt of that id is stored or it names no photo.
//
// Errors: StorageError. Thread-safety: as Storage.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "norimo/storage/storage.h"

namespace norimo {

std::optional<int> read_photo_rotation(const Storage& storage, const std::string& receipt_id);
std::optional<int> write_photo_rotation(const Storage& storage, const std::string& receipt_id,
                                        std::int64_t quarter_turns);

}  // namespace norimo
