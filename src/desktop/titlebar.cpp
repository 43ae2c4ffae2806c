/*
 * Decides how high the drag band is, where a press goes, and in what order the unified title bar
 * is applied. The platform is reached only through the host structs and the window interface.
 * Window changes are queued for the main thread after the page wait, while the drag handler is
 * installed separately, guarded by a marker.
 */
#include "desktop/titlebar.h"

#include <cmath>

#include "norimo/platform/logging.h"

namespace norimo::desktop::titlebar {

namespace {

const Logger& titlebar_logger() {
  static const Logger instance("norimo.app");
  return instance;
}

}  // namespace

double accepted_titlebar_height(std::optional<double> measured) {
  // Both bounds are exclusive: 0, 200, NaN and a failed measurement all give 28.
  if (measured && std::isfinite(*measured) && *measured > 0.0 && *measured < kMaxTitlebarHeight) {
    return *measured;
  }
  return TITLEBAR_DRAG_HEIGHT_FALLBACK;
}

double titlebar_height(double frame_height, double content_rect_height) {
  // A frame of 632 over a content height of 600 gives 32; equal heights give 0 and so the fallback
  // of 28.
  return accepted_titlebar_height(frame_height - content_rect_height);
}

MouseDownRoute route_mouse_down(std::optional<double> window_height, double press_y,
                                double titlebar) {
  if (!window_height) return MouseDownRoute::kPage;
  // y grows upwards: with height 600 and a bar of 28, a press at 580 drags, while 572 itself still
  // goes to the page.
  return press_y > *window_height - titlebar ? MouseDownRoute::kDragWindow : MouseDownRoute::kPage;
}

void apply_unified_titlebar_changes(UnifiedTitlebarWindow& window) {
  // Light whatever the system setting, so the page's light bar matches the window buttons.
  window.set_appearance_named(kLightAppearance);
  // OR-ed in, so the window's other style bits survive.
  window.set_style_mask(window.style_mask() | kFullSizeContentViewMask);
  window.set_titlebar_appears_transparent(true);
  window.set_title_visibility(kTitleHidden);
  window.clear_titlebar_background();
  if (window.has_content_view()) {
    // Stretches the view over the whole frame, bar included; the autoresizing mask keeps it so
    // when the window is resized.
    window.set_content_view_frame(0.0, 0.0, window.frame_width(), window.frame_height());
    window.set_content_view_autoresizing_mask(kWidthHeightSizable);
  }
}

void apply_macos_unified_titlebar(const TitlebarHost& host) {
  if (!host.is_macos) return;
  if (!host.has_window()) return;
  if (auto error = host.appkit_load_error()) {
    titlebar_logger().warning(
        "macOS unified titlebar skipped (AppKit or main-thread dispatch not "
        "available: " +
        *error + ")");
    return;
  }
  // Until the page has loaded the content view is a placeholder, not the web view.
  (void)host.wait_loaded(kPageLoadWait);
  // Fetched after the wait, as the window may be gone by then.
  std::shared_ptr<UnifiedTitlebarWindow> window = host.native_window();
  if (!window) return;
  // The captured shared_ptr keeps the object alive until the queued work has run.
  host.run_on_main_later([window] { apply_unified_titlebar_changes(*window); });
}

bool install_drag_handler(const DragPatchHost& host) {
  if (auto error = host.load_error()) {
    titlebar_logger().warning(
        "macOS titlebar drag patch skipped (AppKit bridge not loadable: " + *error + ")");
    return false;
  }
  if (host.marker_set()) return true;
  host.replace_mouse_down();
  // Set last, so a replacement that throws leaves the marker unset.
  host.set_marker();
  return true;
}

}  // namespace norimo::desktop::titlebar
