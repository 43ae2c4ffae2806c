// The AppKit half of the macOS unified title bar (titlebar_macos.mm, compiled on macOS only).
// The decisions live in titlebar.h; this file only carries them out on an NSWindow.
#pragma once

#include <memory>

#include "desktop/titlebar.h"

namespace norimo::desktop {

// The treatment's view of an NSWindow (passed as void*); null for a null window. The object
// must be used on the main thread only.
std::shared_ptr<titlebar::UnifiedTitlebarWindow> make_appkit_titlebar_window(void* ns_window);

// The title bar height of an NSWindow (passed as void*) in points, 28 when it cannot be
// measured or is out of range.
double appkit_titlebar_height(void* ns_window);

}  // namespace norimo::desktop
