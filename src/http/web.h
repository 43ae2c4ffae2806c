// The web host: one HTTP application that serves the receipt API under /api, the web UI's
// files (index.html, /assets/...) with a fallback to index.html for the page's own routes,
// and, in development mode only, a CORS layer for a separate UI development server.
//
// A request under /api is first checked for the host's access token (access_guard.h) and
// answered 401 without it, before anything else is looked at. Opening a page with ?token=<token>
// sets the access cookie and redirects to the same page without the token.
//
// Every request then passes the loopback guard: its Host header must name this server
// (127.0.0.1:<port>, localhost:<port> or [::1]:<port>) and an Origin header, when sent, must be
// this server's own origin or an allowed development origin; anything else is answered 403
// with a JSON error envelope before any route runs. Same-origin pages and clients without an
// Origin header (curl, the desktop window's own page) pass unchanged.
//
// Settings are read from the environment once, when a WebHost is constructed; later changes of
// the environment have no effect on it.
//
// Threads: a WebHost may be constructed on any thread; run() blocks the thread that calls it
// while request handlers run concurrently on the server's own worker threads. started(),
// port() and request_shutdown() may be called from any thread at any time.
#pragma once

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace httplib {
class Server;
}

namespace norimo::http {

inline constexpr int DEFAULT_PORT = 18765;
inline constexpr std::string_view APP_TITLE = "norimo";
// Request paths (without their leading slash) that the page fallback never answers: the usual
// addresses of an HTTP API's description and documentation pages. norimo serves none of them;
// a client that looks for one is told 404 instead of being handed the web UI's page.
inline constexpr std::string_view EXCLUDED_SPA_PATHS[] = {"openapi.json", "docs",
                                                          "docs/oauth2-redirect", "redoc"};
inline constexpr std::string_view DEV_PLACEHOLDER_TEXT =
    "norimo dev server. Run the Vite dev server at http://localhost:5173 for the UI; API is at "
    "/api.";

// NORIMO_DEV: on for "1", "true", "yes", "on" after trimming white space, in any case.
bool parse_dev_mode(const char* value);
// NORIMO_DEV_ORIGINS as read in development mode: unset or blank gives the two default
// origins of the UI development server; otherwise the comma-separated, trimmed, non-empty
// pieces in order (possibly none).
std::vector<std::string> parse_dev_origins(const char* value);

// A NORIMO_WEB_PORT value: decimal digits naming a port from 0 to 65535 (0: any free port);
// nothing for anything else, the empty text included.
std::optional<int> parse_port(std::string_view text);

struct WebSettings {
  bool dev_mode = false;
  std::vector<std::string> allowed_origins;  // empty outside development mode
  std::filesystem::path frontend_dist;
  bool ui_present = false;      // frontend_dist is a directory holding a regular index.html
  bool assets_present = false;  // ... and a directory assets/
  std::string access_token;     // what API requests must present; empty: every one is refused
};

// Reads NORIMO_DEV, NORIMO_DEV_ORIGINS and the web UI directory (see frontend_dir.h) now; the
// access token is left empty.
WebSettings read_web_settings();

// Puts the whole application on `server`: loopback guard, CORS layer, the API routes, the
// static files or the placeholder, the error bodies. Logs the development-mode and web UI
// lines through norimo.web. `bound_port` is read on every request (the port is known only
// once the socket is bound) and must outlive the server.
void build_app(httplib::Server& server, const WebSettings& settings,
               const std::atomic<int>& bound_port);

// The application on a server socket, with a started flag and a shut-down flag, so that a
// caller can run it on a thread of its choosing:
//
//   norimo::http::WebHost host("127.0.0.1", port);
//   std::thread server_thread([&] { host.run(); });
//   ... wait until host.started() ...
//   host.request_shutdown();   // run() returns soon after
class WebHost {
 public:
  // Builds the application now (reads the settings and logs). port 0: any free port. The
  // access token is the one beside the default database (host_access_token in access_token.h).
  WebHost(std::string host, int port);
  explicit WebHost(std::string host, int port, WebSettings settings);
  // Requests a shut-down; run() must have returned (or never been called) before destruction.
  ~WebHost();
  WebHost(const WebHost&) = delete;
  WebHost& operator=(const WebHost&) = delete;

  // Binds and serves until request_shutdown(). Returns false (after logging the reason) when
  // the address cannot be bound, true after a requested shut-down. Call at most once.
  bool run();
  // True once the listening socket is bound and the server accepts requests.
  bool started() const;
  // The bound port (the requested one, or the one the system chose for 0); 0 before binding.
  int port() const { return bound_port_.load(); }
  // Makes run() return; harmless before run() and after it has returned.
  void request_shutdown();

  const WebSettings& settings() const { return settings_; }

 private:
  std::string host_;
  int requested_port_;
  WebSettings settings_;
  std::atomic<int> bound_port_{0};
  std::unique_ptr<httplib::Server> server_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool shutdown_requested_ = false;
  std::atomic<bool> serving_done_{false};
};

}  // namespace norimo::http
