// The window layer on Cocoa and WKWebView (Objective-C++ with ARC), the macOS counterpart of
// window_gtk.cpp; see window.h for the contract. Compiled on macOS only; it cannot be built on
// Linux. Of the test automation (test_automation.h) only the scripted dialogs are supported
// here; probes and screenshots are a Linux test facility.
#import <AppKit/AppKit.h>
#import <WebKit/WebKit.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "desktop/test_automation.h"
#include "desktop/window.h"
#include "norimo/platform/logging.h"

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

constexpr const char* kMessageChannel = "norimoDesktop";

const Logger& logger() {
  static const Logger instance("norimo.app");
  return instance;
}

NSString* to_ns(const std::string& text) {
  return [NSString stringWithUTF8String:text.c_str()];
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
  bool closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }
  void wake_all() { changed_.notify_all(); }

  // Called by the delegate on the main thread.
  void did_finish_load();
  void will_close();
  void received(NSString* body);

 private:
  template <typename T>
  std::optional<T> run_dialog_on_main(std::function<T()> work);
  bool wait_until_shown();
  void settle(long long id, bool ok, const std::string& payload_json);

  CocoaFacility& facility_;
  WindowOptions options_;
  std::string origin_;
  NSWindow* window_ = nil;
  NorimoWebView* view_ = nil;
  NorimoWindowDelegate* delegate_ = nil;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool shown_ = false;
  bool loaded_ = false;
  bool closed_ = false;
};

class CocoaFacility final : public WindowFacility {
 public:
  CocoaFacility() {
    [NSApplication sharedApplication];
    [NSApp setActivationPolicy:NSApplicationActivationPolicyRegular];
    automation_ = TestAutomation::from_environment();
  }
  ~CocoaFacility() override { join_threads(); }

  Window& create_window(WindowOptions options) override {
    auto window = std::make_unique<CocoaWebWindow>(*this, std::move(options));
    std::lock_guard lock(mutex_);
    windows_.push_back(std::move(window));
    return *windows_.back();
  }

  std::vector<Window*> windows() override {
    std::lock_guard lock(mutex_);
    std::vector<Window*> open;
    for (const auto& window : windows_) {
      if (!window->closed()) open.push_back(window.get());
    }
    return open;
  }

  void start(std::function<void()> on_ready) override {
    {
      std::lock_guard lock(mutex_);
      if (windows_.empty()) return;
      for (const auto& window : windows_) window->show();
    }
    dispatch_async(dispatch_get_main_queue(), ^{
      spawn([on_ready] {
        try {
          on_ready();
        } catch (const std::exception& failure) {
          logger().error(std::string("ready callback failed: ") + failure.what());
        }
      });
    });
    [NSApp activateIgnoringOtherApps:YES];
    [NSApp run];
    loop_ended_.store(true);
    {
      std::lock_guard lock(mutex_);
      for (const auto& window : windows_) window->wake_all();
    }
    join_threads();
  }

  void run_on_main_later(std::function<void()> work) override {
    dispatch_async(dispatch_get_main_queue(), ^{
      work();
    });
  }

  void spawn(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    threads_.emplace_back(std::move(work));
  }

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

  bool loop_ended() const { return loop_ended_.load(); }
  TestAutomation* automation() { return automation_.get(); }

 private:
  void join_threads() {
    for (;;) {
      std::thread next;
      {
        std::lock_guard lock(mutex_);
        if (threads_.empty()) return;
        next = std::move(threads_.back());
        threads_.pop_back();
      }
      if (next.joinable()) next.join();
    }
  }

  std::mutex mutex_;
  std::vector<std::unique_ptr<CocoaWebWindow>> windows_;
  std::vector<std::thread> threads_;
  std::atomic<bool> loop_ended_{false};
  std::unique_ptr<TestAutomation> automation_;
};

CocoaWebWindow::CocoaWebWindow(CocoaFacility& facility, WindowOptions options)
    : facility_(facility), options_(std::move(options)), origin_(url_origin(options_.url)) {
  delegate_ = [[NorimoWindowDelegate alloc] init];
  delegate_.owner = this;

  WKWebViewConfiguration* configuration = [[WKWebViewConfiguration alloc] init];
  WKUserContentController* content = configuration.userContentController;
  WKUserScript* script = [[WKUserScript alloc]
        initWithSource:to_ns(bridge_user_script(options_.bridge_methods, kMessageChannel))
         injectionTime:WKUserScriptInjectionTimeAtDocumentStart
      forMainFrameOnly:YES];
  [content addUserScript:script];
  [content addScriptMessageHandler:delegate_ name:to_ns(kMessageChannel)];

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
  std::lock_guard lock(mutex_);
  shown_ = true;
  changed_.notify_all();
}

bool CocoaWebWindow::wait_until_shown() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return shown_ || closed_ || facility_.loop_ended(); });
  return shown_ && !closed_;
}

template <typename T>
std::optional<T> CocoaWebWindow::run_dialog_on_main(std::function<T()> work) {
  if (!wait_until_shown()) return std::nullopt;
  struct Call {
    std::mutex mutex;
    std::condition_variable done_changed;
    bool done = false;
    std::optional<T> result;
  };
  auto call = std::make_shared<Call>();
  dispatch_async(dispatch_get_main_queue(), ^{
    std::optional<T> result;
    if (!closed()) result = work();
    std::lock_guard lock(call->mutex);
    call->result = std::move(result);
    call->done = true;
    call->done_changed.notify_all();
  });
  std::unique_lock lock(call->mutex);
  while (!call->done) {
    if (call->done_changed.wait_for(lock, std::chrono::milliseconds(100),
                                    [&] { return call->done; })) {
      break;
    }
    if (facility_.loop_ended()) return std::nullopt;
  }
  return call->result;
}

std::vector<fs::path> CocoaWebWindow::save_file_dialog(const std::string& default_name,
                                                       const FileFilters& filters) {
  if (TestAutomation* automation = facility_.automation()) {
    if (!wait_until_shown()) return {};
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
    if (!wait_until_shown()) return std::nullopt;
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
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout,
                           [this] { return loaded_ || closed_ || facility_.loop_ended(); }) &&
         loaded_ && !closed_;
}

void CocoaWebWindow::did_finish_load() {
  std::lock_guard lock(mutex_);
  loaded_ = true;
  changed_.notify_all();
}

void CocoaWebWindow::will_close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }
  [view_.configuration.userContentController
      removeScriptMessageHandlerForName:to_ns(kMessageChannel)];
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
  Json message = Json::parse(body.UTF8String ? body.UTF8String : "", nullptr, false);
  if (!message.is_object() || !message["id"].is_number_integer() ||
      !message["method"].is_string() || !message["args"].is_array()) {
    logger().warning("malformed bridge message ignored");
    return;
  }
  const long long id = message["id"].get<long long>();
  const std::string method = message["method"].get<std::string>();
  const Json arguments = message["args"];
  const BridgeHandler handler = options_.bridge;
  facility_.spawn([this, handler, id, method, arguments] {
    bool ok = true;
    std::string payload;
    try {
      payload = handler(method, arguments).dump(-1, ' ', false, Json::error_handler_t::replace);
    } catch (const std::exception& failure) {
      ok = false;
      payload =
          Json(std::string(failure.what())).dump(-1, ' ', false, Json::error_handler_t::replace);
      logger().error("bridge call " + method + " failed: " + failure.what());
    }
    dispatch_async(dispatch_get_main_queue(), ^{
      settle(id, ok, payload);
    });
  });
}

void CocoaWebWindow::settle(long long id, bool ok, const std::string& payload_json) {
  if (view_ == nil) return;
  const std::string script = "window.__norimoDesktopSettle && window.__norimoDesktopSettle(" +
                             std::to_string(id) + ", " + (ok ? "true" : "false") + ", " +
                             payload_json + ");";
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
