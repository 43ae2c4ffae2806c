/*
 * Runs the desktop program: an HTTP server on a loopback port in a background thread, and a native
 * window that shows its page. main() picks the port, starts the server, waits until it answers as
 * started, and only then opens the window and hands control to the window loop. Calls from the
 * page come back through the bridge, which joins native dialogs to exports of the book held by
 * http::get_storage(). Once the loop ends or something in it throws, the server is asked to stop,
 * with a time limit.
 */
#include "desktop/app.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "desktop/app_state.h"
#include "desktop/first_run_offer.h"
#include "desktop/photo_bridge.h"
#include "desktop/titlebar.h"
#include "http/api.h"
#include "norimo/flows/backup_archive.h"
#include "norimo/flows/book_snapshot.h"
#include "norimo/flows/csv_export.h"
#include "norimo/flows/export_stream.h"
#include "norimo/flows/operations.h"
#include "norimo/platform/file_descriptor.h"
#include "norimo/platform/logging.h"
#include "norimo/platform/time_text.h"

#if defined(__APPLE__)
#include "desktop/titlebar_macos.h"
#endif

namespace norimo::desktop {

namespace fs = std::filesystem;

namespace {

// Built on first use, which C++ makes safe between threads; both the server thread and the main
// thread log through it.
const Logger& logger() {
  static const Logger instance("norimo.app");
  return instance;
}

// As a constant rather than a macro it can be passed as an argument and tested in plain code, so
// both branches are compiled on every platform.
constexpr bool kIsMacos =
#if defined(__APPLE__)
    true;
#else
    false;
#endif

// Callers look the window up at each use and keep no pointer to it, so each has to handle the null
// that means no window exists.
Window* first_window(WindowFacility& facility) {
  auto windows = facility.windows();
  return windows.empty() ? nullptr : windows.front();
}

}  // namespace

// Binding to port 0 lets the system choose, and getsockname reads the choice back. The socket
// never listens, and closing it on return leaves the port for the WebHost to bind.
int find_free_port() {
  const FileDescriptor listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener.valid()) throw std::system_error(errno, std::generic_category(), "socket");
  const int fd = listener.get();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = 0;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::system_error(errno, std::generic_category(), "bind 127.0.0.1:0");
  }
  // The port is in network byte order: 8080 would read as 36895 on a little-endian machine without
  // this.
  return ntohs(address.sin_port);
}

// Polls every 50 ms against the steady clock, so a change of the system time neither shortens nor
// lengthens the wait. The message rounds down to whole seconds: 1500 ms reads as 1.
void wait_for_server(const http::WebHost& server, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (server.started()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  throw std::runtime_error("the HTTP server did not start within " +
                           std::to_string(timeout.count() / 1000) + " seconds");
}

std::string window_url(int port, bool macos) {
  std::string url = "http://127.0.0.1:" + std::to_string(port);
  if (macos) url += "?platform=macos-unified";
  return url;
}

// The token goes in as it is, without escaping, so it must consist of characters that are legal in
// a query. It already opens the query with "?", so the platform follows with "&", unlike in the
// overload above.
std::string window_url(int port, bool macos, const std::string& access_token) {
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/?token=" + access_token;
  if (macos) url += "&platform=macos-unified";
  return url;
}

// The dialog callbacks hold `facility` by reference, so it must outlive the returned BridgeApi.
// Storage is fetched anew inside each callback rather than captured here.
BridgeApi make_bridge(WindowFacility& facility) {
  BridgeEnvironment environment;
  environment.has_window = [&facility] { return first_window(facility) != nullptr; };
  environment.save_dialog = [&facility](const std::string& name, const FileFilters& filters) {
    Window* window = first_window(facility);
    return window ? window->save_file_dialog(name, filters) : std::vector<fs::path>{};
  };
  environment.write_export = [](const ExportSink& sink) {
    return write_export_json_from_snapshot(*http::get_storage(), EXPORT_FILE_LAYOUT, sink,
                                           utc_iso_timestamp());
  };
  environment.write_backup = [](const ExportSink& sink, std::chrono::system_clock::time_point now) {
    return write_backup_archive(*http::get_storage(), sink, now);
  };
  environment.write_csv = [](const CsvRequest& request, const ExportSink& sink) {
    CsvExportOfSnapshot exported(*http::get_storage(), request);
    // The count and the write use the same snapshot object, so receipts added meanwhile do not set
    // the two apart.
    const std::int64_t replaced = exported.csv().count_replacements();
    return CsvWritten{exported.csv().write(sink), replaced};
  };
  environment.database_path = [] { return http::get_storage()->db_path(); };
  environment.snapshot_database = [] { return snapshot_book(*http::get_storage()); };
  environment.now = [] { return std::chrono::system_clock::now(); };
  return BridgeApi(std::move(environment));
}

namespace {

void apply_unified_titlebar(WindowFacility& facility) {
  titlebar::TitlebarHost host;
  host.is_macos = kIsMacos;
  host.has_window = [&facility] { return first_window(facility) != nullptr; };
  host.appkit_load_error = []() -> std::optional<std::string> { return std::nullopt; };
  host.wait_loaded = [&facility](std::chrono::milliseconds timeout) {
    Window* window = first_window(facility);
    return window != nullptr && window->wait_loaded(timeout);
  };
  // Needs the preprocessor, not kIsMacos, because the AppKit header is included only on Apple
  // systems. Elsewhere the host has no native window to offer.
  host.native_window = [&facility]() -> std::shared_ptr<titlebar::UnifiedTitlebarWindow> {
    Window* window = first_window(facility);
    if (window == nullptr) return nullptr;
#if defined(__APPLE__)
    return make_appkit_titlebar_window(window->native_window());
#else
    return nullptr;
#endif
  };
  host.run_on_main_later = [&facility](std::function<void()> work) {
    facility.run_on_main_later(std::move(work));
  };
  titlebar::apply_macos_unified_titlebar(host);
}

void offer_claude_integration(WindowFacility& facility) {
  OfferEnvironment environment;
  environment.state_path = app_state_path();
  environment.config_path = desktop_integration::claude_desktop_config_path();
  environment.mcp_binary = bundled_mcp_binary();
  environment.has_window = [&facility] { return first_window(facility) != nullptr; };
  // An empty optional means there was no window to ask in, which is kept apart from false, the
  // user's no.
  environment.confirm = [&facility](const std::string& title,
                                    const std::string& message) -> std::optional<bool> {
    Window* window = first_window(facility);
    if (window == nullptr) return std::nullopt;
    return window->confirm_dialog(title, message);
  };
  maybe_offer_claude_integration(environment);
}

// The ready callback: the title bar treatment, then the first-run offer.
void on_window_ready(WindowFacility& facility) {
  apply_unified_titlebar(facility);
  offer_claude_integration(facility);
}

}  // namespace

// Returns EXIT_SUCCESS after the window loop has ended and the server has stopped. A failure is
// rethrown to the caller once the server is down; if the server hangs, the process ends inside
// stop_server instead.
int main() {
  // The desktop program never opens the development CORS layer, whatever the shell says.
  ::unsetenv("NORIMO_DEV");
  ::unsetenv("NORIMO_DEV_ORIGINS");

  // Every change the window makes is recorded as the desktop's.
  http::set_change_origin(ChangeOrigin::App);
  const int port = find_free_port();
  logger().info("starting norimo-app on http://127.0.0.1:" + std::to_string(port));

  // Shared with the server thread, which may outlive this function when it does not stop.
  auto server = std::make_shared<http::WebHost>("127.0.0.1", port);
  std::promise<void> server_done;
  std::future<void> server_finished = server_done.get_future();
  // The thread is detached and the future takes the place of join(), because join() cannot give up
  // after a time limit.
  std::thread([server, done = std::move(server_done)]() mutable {
    try {
      server->run();
    } catch (const std::exception& failure) {
      logger().error(std::string("HTTP server failed: ") + failure.what());
    }
    // Reached after a failure of run() as well, so stop_server does not wait for a server that has
    // already ended.
    done.set_value();
  }).detach();

  // Whatever happens from here on, the server is told to stop and given 5 seconds.
  const auto stop_server = [&server, &server_finished](int status, const std::string& failure) {
    server->request_shutdown();
    if (server_finished.wait_for(kServerStopTimeout) != std::future_status::ready) {
      logger().warning("HTTP server did not stop within 5 seconds; exiting anyway");
      // _Exit never returns to the caller, so the rethrow that would report the failure is not
      // reached and it is printed here. _Exit may also leave stdio buffers unwritten, hence the
      // flush of all streams.
      if (!failure.empty()) std::fprintf(stderr, "norimo-app: %s\n", failure.c_str());
      std::fflush(nullptr);
      std::_Exit(status);  // the server thread must not run on into static destruction
    }
    logger().info("HTTP server stopped");
  };

  try {
    wait_for_server(*server);
    // Owned inside the try block, so the facility is destroyed before stop_server runs on either
    // path: the window goes first, then the server it talks to.
    std::unique_ptr<WindowFacility> facility = make_window_facility();
    WindowOptions options;
    options.title = "norimo";
    // The first load sets the web view's access cookie and lands on the page without the token.
    options.url = window_url(port, kIsMacos, server->settings().access_token);
    options.width = kWindowWidth;
    options.height = kWindowHeight;
    options.bridge_methods = {"save_export"};
    // Where the window layer has no open dialog (Cocoa so far), the page's file input stays.
    if (!kIsMacos) options.bridge_methods.push_back(kAttachPhotoMethod);
    auto bridge = std::make_shared<BridgeApi>(make_bridge(*facility));
    WindowFacility& windows = *facility;
    // The shared pointer keeps the BridgeApi alive for as long as the window layer holds this
    // callback, while `windows` is only a reference to the facility. Photo attachment is handled
    // here because it needs an open dialog; every other method goes to the BridgeApi.
    options.bridge = [bridge, &windows](const std::string& method, const Json& arguments) {
      if (method == kAttachPhotoMethod) {
        const OpenDialog open_dialog = [&windows](const std::string& title,
                                                  const FileFilters& filters) {
          Window* window = first_window(windows);
          return window ? window->open_file_dialog(title, filters) : std::vector<fs::path>{};
        };
        return attach_photo_with_dialog(arguments, open_dialog, *http::get_storage());
      }
      return bridge->call(method, arguments);
    };
    // The options are moved away, so everything in them has to be set before this line.
    facility->create_window(std::move(options));
    WindowFacility& loop = *facility;
    // The server is stopped as soon as start() returns, so start() has to keep control while the
    // window is in use.
    facility->start([&loop] { on_window_ready(loop); });
  } catch (const std::exception& failure) {
    stop_server(EXIT_FAILURE, failure.what());
    throw;
  }
  stop_server(EXIT_SUCCESS, "");
  return EXIT_SUCCESS;
}

}  // namespace norimo::desktop
