// AppKit side of the macOS unified title bar: the drag handler on the web view class, the
// title bar measurement and the window changes. Every decision is made in titlebar.cpp.
// Compiled on macOS only (Objective-C++ with ARC); it cannot be built on Linux.
#include "desktop/titlebar_macos.h"

#import <AppKit/AppKit.h>
#import <WebKit/WebKit.h>
#include <objc/message.h>
#include <objc/runtime.h>

#include "desktop/titlebar.h"

namespace norimo::desktop {

namespace {

// The key of the marker `_norimo_drag_patched` on the web view class.
const char kDragPatchedKey = 0;
// The superclass whose mouseDown: handles presses outside the drag band.
Class g_standard_class = Nil;

void norimo_patched_mousedown(id self, SEL command, NSEvent* event) {
  NSView* view = (NSView*)self;
  NSWindow* window = view.window;
  std::optional<double> window_height;
  double band = titlebar::TITLEBAR_DRAG_HEIGHT_FALLBACK;
  if (window != nil) {
    window_height = window.frame.size.height;
    band = appkit_titlebar_height((__bridge void*)window);
  }
  if (titlebar::route_mouse_down(window_height, event.locationInWindow.y, band) ==
      titlebar::MouseDownRoute::kDragWindow) {
    [window performWindowDragWithEvent:event];
    return;
  }
  struct objc_super standard = {self, g_standard_class};
  using SendSuper = void (*)(struct objc_super*, SEL, NSEvent*);
  reinterpret_cast<SendSuper>(objc_msgSendSuper)(&standard, command, event);
}

// Installs the handler on the window layer's web view class when this unit is loaded.
__attribute__((constructor)) void install_norimo_drag_handler() {
  Class web_view_class = NSClassFromString(@"NorimoWebView");
  titlebar::DragPatchHost host;
  host.load_error = [web_view_class]() -> std::optional<std::string> {
    if (web_view_class == Nil) return std::string("class NorimoWebView not found");
    return std::nullopt;
  };
  host.marker_set = [web_view_class] {
    NSNumber* marker = objc_getAssociatedObject(web_view_class, &kDragPatchedKey);
    return marker != nil && marker.boolValue;
  };
  host.replace_mouse_down = [web_view_class] {
    g_standard_class = class_getSuperclass(web_view_class);
    class_replaceMethod(web_view_class, @selector(mouseDown:), (IMP)norimo_patched_mousedown,
                        "v@:@");
  };
  host.set_marker = [web_view_class] {
    objc_setAssociatedObject(web_view_class, &kDragPatchedKey, @YES,
                             OBJC_ASSOCIATION_RETAIN_NONATOMIC);
  };
  titlebar::install_drag_handler(host);
}

class AppKitTitlebarWindow final : public titlebar::UnifiedTitlebarWindow {
 public:
  explicit AppKitTitlebarWindow(NSWindow* window) : window_(window) {}

  void set_appearance_named(std::string_view name) override {
    NSString* appearance_name = [[NSString alloc] initWithBytes:name.data()
                                                         length:name.size()
                                                       encoding:NSUTF8StringEncoding];
    NSAppearance* appearance = [NSAppearance appearanceNamed:appearance_name];
    if (appearance != nil) window_.appearance = appearance;
  }
  unsigned long style_mask() override { return window_.styleMask; }
  void set_style_mask(unsigned long mask) override { window_.styleMask = mask; }
  void set_titlebar_appears_transparent(bool transparent) override {
    window_.titlebarAppearsTransparent = transparent ? YES : NO;
  }
  void set_title_visibility(long visibility) override {
    window_.titleVisibility = (NSWindowTitleVisibility)visibility;
  }
  void clear_titlebar_background() override {
    NSView* background = window_.contentView.superview.subviews.lastObject;
    if (background == nil || ![background respondsToSelector:@selector(setBackgroundColor:)]) {
      return;
    }
    if ([background respondsToSelector:@selector(backgroundColor)] &&
        [background performSelector:@selector(backgroundColor)] == nil) {
      return;
    }
    [background performSelector:@selector(setBackgroundColor:) withObject:NSColor.clearColor];
  }
  bool has_content_view() override { return window_.contentView != nil; }
  double frame_width() override { return window_.frame.size.width; }
  double frame_height() override { return window_.frame.size.height; }
  void set_content_view_frame(double x, double y, double width, double height) override {
    window_.contentView.frame = NSMakeRect(x, y, width, height);
  }
  void set_content_view_autoresizing_mask(unsigned long mask) override {
    window_.contentView.autoresizingMask = mask;
  }

 private:
  NSWindow* window_;
};

}  // namespace

double appkit_titlebar_height(void* ns_window) {
  @try {
    NSWindow* window = (__bridge NSWindow*)ns_window;
    if (window == nil) return titlebar::TITLEBAR_DRAG_HEIGHT_FALLBACK;
    const NSRect frame = window.frame;
    const NSRect content = [[window class] contentRectForFrameRect:frame
                                                         styleMask:window.styleMask];
    return titlebar::titlebar_height(frame.size.height, content.size.height);
  } @catch (NSException*) {
    return titlebar::TITLEBAR_DRAG_HEIGHT_FALLBACK;
  }
}

std::shared_ptr<titlebar::UnifiedTitlebarWindow> make_appkit_titlebar_window(void* ns_window) {
  if (ns_window == nullptr) return nullptr;
  return std::make_shared<AppKitTitlebarWindow>((__bridge NSWindow*)ns_window);
}

}  // namespace norimo::desktop
