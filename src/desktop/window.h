// The window layer: a native window with an embedded web view, and the few things the
// desktop program needs of it. Linux: GTK3 + WebKitGTK 4.1 (window_gtk.cpp). macOS: Cocoa +
// WKWebView (window_macos.mm, Objective-C++). Windows has no window layer: building the desktop
// program there stops with a compile-time error.
//
// The page reaches the program through a bridge: a script injected at document start defines
// window.norimoDesktop, whose operations (the names in WindowOptions::bridge_methods) return
// Promises; each call travels to the program as a message, runs on a worker thread of its own
// (it may block, e.g. on a dialog), and its JSON result resolves the Promise; a thrown
// exception rejects it with the exception's text. Messages from pages of any other origin than
// the window's own address are ignored. The event "norimodesktopready" is dispatched on window
// once the object exists.
//
// Threads: create a facility, its windows and start() on the main thread; start() runs the
// event loop there and every change to native windows happens on it. Dialogs and
// wait_loaded() are for other threads: they wait until the window is shown, run the dialog on
// the main thread and block the caller until the user answers. windows() and
// run_on_main_later() may be called from any thread.
#pragma once

#if defined(_WIN32)
#error \
    "norimo-app has no window layer for Windows: only Linux (GTK/WebKitGTK) and macOS are supported"
#endif

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/bridge_api.h"
#include "norimo/model/models.h"

namespace norimo::desktop {

// Runs one call of the page: the operation's name and its arguments as a JSON array.
using BridgeHandler = std::function<Json(const std::string& method, const Json& arguments)>;

struct WindowOptions {
  std::string title;
  std::string url;
  int width = 800;
  int height = 600;
  std::vector<std::string> bridge_methods;  // operations of window.norimoDesktop
  BridgeHandler bridge;
};

class Window {
 public:
  virtual ~Window() = default;

  // Modal save-file dialog over this window with a suggested file name and filters
  // ("<label> (<pattern>[;<pattern>...])"). The chosen path(s); empty when cancelled or when
  // the window closed meanwhile. Not on the main thread.
  virtual std::vector<std::filesystem::path> save_file_dialog(const std::string& default_name,
                                                              const FileFilters& filters) = 0;

  // Modal open-file dialog over this window with a title and filters as above: the chosen
  // existing file; empty when cancelled, when the window closed meanwhile, or where the window
  // layer has no such dialog (the page then falls back to its own file input). Not on the main
  // thread.
  virtual std::vector<std::filesystem::path> open_file_dialog(const std::string& /*title*/,
                                                              const FileFilters& /*filters*/) {
    return {};
  }

  // Modal OK/Cancel dialog: true for OK, false for Cancel, nothing when the window closed
  // before an answer. Not on the main thread.
  virtual std::optional<bool> confirm_dialog(const std::string& title,
                                             const std::string& message) = 0;

  // Waits until the page has finished loading (true), the time-out passed or the window
  // closed (false). Not on the main thread.
  virtual bool wait_loaded(std::chrono::milliseconds timeout) = 0;

  // The native window: NSWindow* on macOS, nullptr elsewhere. Use on the main thread only.
  virtual void* native_window() = 0;
};

class WindowFacility {
 public:
  virtual ~WindowFacility() = default;

  // Main thread, before start(). The window stays owned by the facility.
  virtual Window& create_window(WindowOptions options) = 0;

  // The windows created and not yet closed, in creation order.
  virtual std::vector<Window*> windows() = 0;

  // Shows the windows and runs the event loop until the last window has closed. `on_ready`
  // runs on a thread of its own once the loop runs; whatever it throws is logged and ends only
  // that thread. Returns after the ready thread and every bridge call have finished.
  virtual void start(std::function<void()> on_ready) = 0;

  // Queues `work` on the main thread's event loop and returns at once.
  virtual void run_on_main_later(std::function<void()> work) = 0;
};

// The facility of this system. Throws std::runtime_error when no display can be opened.
std::unique_ptr<WindowFacility> make_window_facility();

// The page-side half of the bridge: the user script defining window.norimoDesktop with the
// given operations. `handler_name` is the message channel the script posts to.
std::string bridge_user_script(const std::vector<std::string>& methods,
                               const std::string& handler_name);

// Splits "<label> (<patterns>)" into the label as given and the patterns ("*.*" becomes "*",
// which is what every file-name matcher means by "all files").
struct ParsedFilter {
  std::string name;
  std::vector<std::string> patterns;
};
ParsedFilter parse_file_filter(const std::string& filter);

// The origin ("scheme://host:port") of an address, for checking who posts bridge messages.
std::string url_origin(const std::string& url);

}  // namespace norimo::desktop
