// The desktop window's photo operation, window.norimoDesktop.attach_photo(receiptId): the
// native open-file dialog (JPEG/PNG/WebP/HEIC filter) picks a photo, which is attached to the
// receipt in-process (attach_photo_file, receipt_photos.h), with no upload. Answers:
//   {"ok": false, "cancelled": true}         the dialog was cancelled
//   {"ok": true, "result": <update result>}  the attach flow's answer, its errors included
//                                            (not_found, unreadable, not_an_image, too_large)
// A call whose arguments are not [<receipt id text>] throws std::invalid_argument, and the
// page's call fails; database failures throw as well.
//
// Threads: blocks while its dialog is open, so it runs on the window layer's worker thread.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "desktop/bridge_api.h"
#include "norimo/model/models.h"
#include "norimo/storage/storage.h"

namespace norimo::desktop {

inline constexpr const char* kAttachPhotoMethod = "attach_photo";

// The photo types, in upper and lower case (the dialog's patterns match case-sensitively).
FileFilters photo_file_filters();

using OpenDialog = std::function<std::vector<std::filesystem::path>(const std::string& title,
                                                                    const FileFilters& filters)>;

Json attach_photo_with_dialog(const Json& arguments, const OpenDialog& open_dialog,
                              const Storage& storage);

}  // namespace norimo::desktop
