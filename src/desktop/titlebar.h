// The macOS unified title bar: the bar is transparent and untitled, the web view reaches up
// under it, and a press in a band along the top edge (as high as the title bar) drags the
// window instead of reaching the page. Nothing of this happens on other systems.
//
// Every decision that needs no AppKit lives here, as plain functions over numbers and over
// small interfaces that the macOS layer (titlebar_macos.mm) implements with AppKit and tests
// implement with fakes. Geometry is in AppKit window coordinates: points, origin at the
// window's bottom-left corner.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace norimo::desktop::titlebar {

inline constexpr double TITLEBAR_DRAG_HEIGHT_FALLBACK = 28.0;
inline constexpr double kMaxTitlebarHeight = 200.0;  // accepted: 0 < height < 200
inline constexpr unsigned long kFullSizeContentViewMask =
    32768;                               // NSWindowStyleMaskFullSizeContentView
inline constexpr long kTitleHidden = 1;  // NSWindowTitleHidden
inline constexpr unsigned long kWidthHeightSizable = 2 | 16;  // NSViewWidthSizable|HeightSizable
inline constexpr std::string_view kLightAppearance = "NSAppearanceNameAqua";
inline constexpr std::chrono::seconds kPageLoadWait{15};

// The drag band height for a measured title bar height (nothing: the measurement failed).
double accepted_titlebar_height(std::optional<double> measured);

// Title bar height from the window frame and the content rectangle AppKit computes for it.
double titlebar_height(double frame_height, double content_rect_height);

enum class MouseDownRoute { kDragWindow, kPage };

// Where a press at window y goes. A view without a window (nothing) hands every press on.
MouseDownRoute route_mouse_down(std::optional<double> window_height, double press_y,
                                double titlebar_height);

// The native window during the treatment. Called on the main thread only.
class UnifiedTitlebarWindow {
 public:
  virtual ~UnifiedTitlebarWindow() = default;
  // Looks up the named appearance and, when it exists, sets it on the window.
  virtual void set_appearance_named(std::string_view name) = 0;
  virtual unsigned long style_mask() = 0;
  virtual void set_style_mask(unsigned long mask) = 0;
  virtual void set_titlebar_appears_transparent(bool transparent) = 0;
  virtual void set_title_visibility(long visibility) = 0;
  // Clears the background of the view the window system paints behind the title bar; does
  // nothing when that view or its background colour is missing.
  virtual void clear_titlebar_background() = 0;
  virtual bool has_content_view() = 0;
  virtual double frame_width() = 0;
  virtual double frame_height() = 0;
  virtual void set_content_view_frame(double x, double y, double width, double height) = 0;
  virtual void set_content_view_autoresizing_mask(unsigned long mask) = 0;
};

// The window changes, in their order. Main thread.
void apply_unified_titlebar_changes(UnifiedTitlebarWindow& window);

// What the treatment needs of the platform and of the window facility.
struct TitlebarHost {
  bool is_macos = false;
  std::function<bool()> has_window;
  std::function<std::optional<std::string>()> appkit_load_error;          // nothing: available
  std::function<bool(std::chrono::milliseconds)> wait_loaded;             // the first window's page
  std::function<std::shared_ptr<UnifiedTitlebarWindow>()> native_window;  // null: none
  std::function<void(std::function<void()>)> run_on_main_later;           // returns at once
};

// The treatment, on the ready-callback thread: waits up to 15 s for the page (and goes on
// after the time-out), then hands the window changes to the main thread without waiting.
// Logs a WARNING beginning "macOS unified titlebar skipped" when AppKit is not available.
void apply_macos_unified_titlebar(const TitlebarHost& host);

// The installation of the drag handler on the web view class, at most once per process.
struct DragPatchHost {
  std::function<std::optional<std::string>()> load_error;  // AppKit bridge or class missing
  std::function<bool()> marker_set;                        // _norimo_drag_patched is true
  std::function<void()> replace_mouse_down;
  std::function<void()> set_marker;
};
// True when the handler is in place afterwards. Logs a WARNING beginning
// "macOS titlebar drag patch skipped" when the bridge or the class cannot be loaded.
bool install_drag_handler(const DragPatchHost& host);

}  // namespace norimo::desktop::titlebar
