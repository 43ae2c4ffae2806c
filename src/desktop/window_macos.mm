// The window layer on Cocoa and WKWebView (Objective-C++ with ARC), the macOS counterpart of
// window_gtk.cpp; see window.h for the contract. Compiled on macOS only; it cannot be built on
// Linux. Of the test automation (test_automation.h) only the scripted dialogs are supported
// here; probes and screenshots are a Linux test facility.
#import <AppKit/AppKit.h>
#import <WebKit/WebKit.h>

#include "desktop/test_automation.h"
#include "desktop/window.h"
#include "desktop/window_common.h"

namespace norimo::desktop {
class CocoaWebWindow;
}

// The web view class of the window layer; the title bar unit installs its drag handler on it.
@interface NorimoWebView : WKWebView
@end
@implementation NorimoWebView
@end

@interface NorimoWindowDelegate
    : NSObject <WKScriptMessageHandler, WKNavigationDelegate, NSWindowDelegate>
@property(nonatomic, assign) norimo::desktop::CocoaWebWindow* owner;
@end

namespace norimo::desktop {

namespace fs = std::filesystem;

namespace {

const Logger& logger() {
  return window_logger();
}

NSString* to_ns(const std::string& text) {
  return [NSString stringWithUTF8String:text.c_str()];
}

// Queues `work` on the main queue, which the application's event loop drains.
void post_to_main(std::function<void()> work) {
  dispatch_async(dispatch_get_main_queue(), ^{
    work();
  });
}

}  // namespace

class CocoaFacility;

class CocoaWebWindow final : public Window {
 public:
  CocoaWebWindow(CocoaFacility& facility, WindowOptions options);

  std::vector<fs::path> save_file_dialog(const std::string& default_name,
                                         const FileFilters& filters) override;
  std::optional<bool> confirm_dialog(const std::string& title, const std::string& message) override;
  bool wait_loaded(std::chrono::milliseconds timeout) override;
  void* native_window() override { return (__bridge void*)window_; }

  void show();
  bool closed() const { return state_.closed(); }
  WindowState& state() { return state_; }

  // Called by the delegate on the main thread.
  void did_finish_load();
  void will_close();
  void received(NSString* body);

 private:
  template <typename T>
  std::optional<T> run_dialog_on_main(std::function<T()> work);
  void run_page_script(const std::string& script);

  CocoaFacility& facility_;
  WindowOptions options_;
  std::string origin_;
  NSWindow* window_ = nil;
  NorimoWebView* view_ = nil;
  NorimoWindowDelegate* delegate_ = nil;
  WindowState state_;
};

class CocoaFacility final : public WindowFacility {
 public:
  CocoaFacility() {
    [NSApplication sharedApplication];
    [NSApp setActivationPolicy:NSApplicationActivationPolicyRegular];
    automation_ = TestAutomation::from_environment();
  }
  ~CocoaFacility() override { threads_.join_all(); }

  Window& create_window(WindowOptions options) override {
    return windows_.add(std::make_unique<CocoaWebWindow>(*this, std::move(options)));
  }

  std::vector<Window*> windows() override { return windows_.open(); }

  void start(std::function<void()> on_ready) override {
    windows_.start(
        threads_, post_to_main,
        [] {
          [NSApp activateIgnoringOtherApps:YES];
          [NSApp run];
        },
        std::move(on_ready));
  }

  void run_on_main_later(std::function<void()> work) override { post_to_main(std::move(work)); }

  void window_closed() {
    if (!windows().empty()) return;
    [NSApp stop:nil];
    // -stop: takes effect after the next event; post one so that -run returns now.
    NSEvent* wake = [NSEvent otherEventWithType:NSEventTypeApplicationDefined
                                       location:NSZeroPoint
                                  modifierFlags:0
                                      timestamp:0
                                   windowNumber:0
                                        context:nil
                                        subtype:0
                                          data1:0
                                          data2:0];
    [NSApp postEvent:wake atStart:YES];
  }

  FacilityThreads& threads() { return threads_; }
  TestAutomation* automation() { return automation_.get(); }

 private:
  FacilityWindows<CocoaWebWindow> windows_;
  FacilityThreads threads_;
  std::unique_ptr<TestAutomation> automation_;
};

CocoaWebWindow::CocoaWebWindow(CocoaFacility& facility, WindowOptions options)
    : facility_(facility),
      options_(std::move(options)),
      origin_(url_origin(options_.url)),
      state_(facility.threads()) {
  delegate_ = [[NorimoWindowDelegate alloc] init];
  delegate_.owner = this;

  WKWebViewConfiguration* configuration = [[WKWebViewConfiguration alloc] init];
  WKUserContentController* content = configuration.userContentController;
  WKUserScript* script = [[WKUserScript alloc]
        initWithSource:to_ns(bridge_user_script(options_.bridge_methods, BRIDGE_CHANNEL))
         injectionTime:WKUserScriptInjectionTimeAtDocumentStart
      forMainFrameOnly:YES];
  [content addUserScript:script];
  [content addScriptMessageHandler:delegate_ name:to_ns(BRIDGE_CHANNEL)];

  const NSRect frame = NSMakeRect(0, 0, options_.width, options_.height);
  window_ = [[NSWindow alloc]
      initWithContentRect:frame
                styleMask:NSWindowStyleMaskTitled | NSWindowStyleMaskClosable |
                          NSWindowStyleMaskMiniaturizable | NSWindowStyleMaskResizable
                  backing:NSBackingStoreBuffered
                    defer:NO];
  window_.releasedWhenClosed = NO;
  window_.title = to_ns(options_.title);
  window_.delegate = delegate_;
  [window_ center];

  view_ = [[NorimoWebView alloc] initWithFrame:frame configuration:configuration];
  view_.navigationDelegate = delegate_;
  window_.contentView = view_;
  [view_ loadRequest:[NSURLRequest requestWithURL:[NSURL URLWithString:to_ns(options_.url)]]];
}

void CocoaWebWindow::show() {
  [window_ makeKeyAndOrderFront:nil];
  state_.mark_shown();
}

template <typename T>
std::optional<T> CocoaWebWindow::run_dialog_on_main(std::function<T()> work) {
  return desktop::run_dialog_on_main<T>(state_, facility_.threads(), post_to_main,
                                        std::move(work));
}

std::vector<fs::path> CocoaWebWindow::save_file_dialog(const std::string& default_name,
                                                       const FileFilters& filters) {
  if (TestAutomation* automation = facility_.automation()) {
    if (!state_.wait_until_shown()) return {};
    return automation->answer_save(default_name, filters);
  }
  // Every filter list of this program ends with "All files", so the panel restricts nothing.
  auto chosen = run_dialog_on_main<std::vector<fs::path>>([default_name] {
    NSSavePanel* panel = [NSSavePanel savePanel];
    panel.nameFieldStringValue = to_ns(default_name);
    panel.canCreateDirectories = YES;
    std::vector<fs::path> paths;
    if ([panel runModal] == NSModalResponseOK && panel.URL != nil) {
      paths.emplace_back(panel.URL.path.UTF8String);
    }
    return paths;
  });
  return chosen.value_or(std::vector<fs::path>{});
}

std::optional<bool> CocoaWebWindow::confirm_dialog(const std::string& title,
                                                   const std::string& message) {
  if (TestAutomation* automation = facility_.automation()) {
    if (!state_.wait_until_shown()) return std::nullopt;
    return automation->answer_confirm(title, message);
  }
  return run_dialog_on_main<bool>([title, message] {
    NSAlert* alert = [[NSAlert alloc] init];
    alert.messageText = to_ns(title);
    alert.informativeText = to_ns(message);
    [alert addButtonWithTitle:@"OK"];
    [alert addButtonWithTitle:@"Cancel"];
    return [alert runModal] == NSAlertFirstButtonReturn;
  });
}

bool CocoaWebWindow::wait_loaded(std::chrono::milliseconds timeout) {
  return state_.wait_loaded(timeout);
}

void CocoaWebWindow::did_finish_load() {
  state_.mark_loaded();
}

void CocoaWebWindow::will_close() {
  state_.mark_closed();
  [view_.configuration.userContentController
      removeScriptMessageHandlerForName:to_ns(BRIDGE_CHANNEL)];
  view_ = nil;
  logger().info("window closed");
  facility_.window_closed();
}

void CocoaWebWindow::received(NSString* body) {
  if (view_ == nil) return;
  NSString* page = view_.URL.absoluteString;
  if (page == nil || url_origin(page.UTF8String) != origin_) {
    logger().warning("bridge call from a foreign page ignored");
    return;
  }
  std::optional<BridgeCall> call = parse_bridge_message(body.UTF8String ? body.UTF8String : "");
  if (!call) return;
  dispatch_bridge_call(facility_.threads(), options_.bridge, std::move(*call),
                       [this](const std::string& script) {
                         post_to_main([this, script] { run_page_script(script); });
                       });
}

void CocoaWebWindow::run_page_script(const std::string& script) {
  if (view_ == nil) return;  // the window closed meanwhile
  [view_ evaluateJavaScript:to_ns(script) completionHandler:nil];
}

std::unique_ptr<WindowFacility> make_window_facility() {
  return std::make_unique<CocoaFacility>();
}

}  // namespace norimo::desktop

@implementation NorimoWindowDelegate
- (void)userContentController:(WKUserContentController*)controller
      didReceiveScriptMessage:(WKScriptMessage*)message {
  if (self.owner != nullptr && [message.body isKindOfClass:[NSString class]]) {
    self.owner->received((NSString*)message.body);
  }
}
- (void)webView:(WKWebView*)webView didFinishNavigation:(WKNavigation*)navigation {
  if (self.owner != nullptr) self.owner->did_finish_load();
}
- (void)windowWillClose:(NSNotification*)notification {
  if (self.owner != nullptr) self.owner->will_close();
}
@end
