/*
 * Assembles the web application on an httplib server and runs it on a socket until a shut-down is
 * requested. Settings are gathered first, build_app then installs the guard, the error handlers
 * and the routes, and run() binds the socket, publishes the port and serves. A request passes
 * guard_request before its route; an error answer left without a body gets one from
 * fill_empty_error, and an exception that leaves a route ends in answer_failure. Worker threads
 * read the settings and the bound port by reference, while mutex_ and wake_ carry the shut-down
 * request to a helper thread inside run().
 */
#include "http/web.h"

#include <httplib.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <thread>
#include <utility>

#include "http/access_guard.h"
#include "http/access_token.h"
#include "http/api.h"
#include "http/frontend_dir.h"
#include "http/http_answers.h"
#include "http/static_files.h"
#include "norimo/model/errors.h"
#include "norimo/model/json_text.h"
#include "norimo/platform/logging.h"
#include "norimo/platform/sqlite.h"

namespace norimo::http {

namespace fs = std::filesystem;

namespace {

const Logger web_log("norimo.web");
const Logger api_log("norimo.api");

std::string_view trimmed_of_spaces(std::string_view text) {
  // The cast matters: std::isspace is undefined for negative values, which a plain char can hold
  // for bytes above 127.
  const auto is_space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

std::string lowered(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return result;
}

// The three names under which this server is reached on the loopback interface.
bool is_own_host(std::string_view host_header, int port) {
  // With port 18765, "LocalHost:18765" matches after lower-casing, while "localhost" without the
  // port does not. A missing Host header reads as empty text and matches nothing.
  const std::string host = lowered(trimmed_of_spaces(host_header));
  const std::string suffix = ":" + std::to_string(port);
  return host == "127.0.0.1" + suffix || host == "localhost" + suffix || host == "[::1]" + suffix;
}

// Compared exactly as sent, without trimming or lower-casing: browsers already write the scheme
// and host of an origin in lower case. The opaque origin "null" matches none of the three.
bool is_own_origin(std::string_view origin, int port) {
  const std::string suffix = ":" + std::to_string(port);
  return origin == "http://127.0.0.1" + suffix || origin == "http://localhost" + suffix ||
         origin == "http://[::1]" + suffix;
}

bool is_allowed_origin(const WebSettings& settings, std::string_view origin) {
  return std::find(settings.allowed_origins.begin(), settings.allowed_origins.end(), origin) !=
         settings.allowed_origins.end();
}

constexpr std::string_view ALLOWED_METHODS = "DELETE, GET, HEAD, OPTIONS, PATCH, POST, PUT";
constexpr int PREFLIGHT_MAX_AGE_SECONDS = 600;

// Runs before any route and before a request body is read: the loopback guard, then the CORS
// layer (answering preflights itself).
httplib::Server::HandlerResponse guard_and_cors(const WebSettings& settings,
                                                const std::atomic<int>& bound_port,
                                                const httplib::Request& req,
                                                httplib::Response& res) {
  const int port = bound_port.load();
  if (!is_own_host(req.get_header_value("Host"), port)) {
    answer_refusal(res, Refusal{RefusalKind::ForeignHost,
                                "this server answers only requests addressed to itself", "Host"});
    // The body of a refused request has not been read. On a reused connection its bytes would
    // stand where the next request is expected, so the client is told that this connection ends
    // here.
    res.set_header("Connection", "close");
    return httplib::Server::HandlerResponse::Handled;
  }
  if (!req.has_header("Origin")) return httplib::Server::HandlerResponse::Unhandled;
  const std::string origin = req.get_header_value("Origin");
  if (is_own_origin(origin, port)) return httplib::Server::HandlerResponse::Unhandled;
  if (!is_allowed_origin(settings, origin)) {
    answer_refusal(res, Refusal{RefusalKind::ForeignOrigin,
                                "requests from origin " + origin + " are not allowed", "Origin"});
    res.set_header("Connection", "close");
    return httplib::Server::HandlerResponse::Handled;
  }
  // Set before the route runs and left on the response, so the route's own answer carries these
  // headers too. The one matching origin is echoed instead of a list because the header can hold
  // only a single origin; Vary keeps a cache from handing the answer to a page of another origin.
  res.set_header("Access-Control-Allow-Origin", origin);
  res.set_header("Vary", "Origin");
  // What a page of the development server reads of a CSV download besides its body.
  res.set_header("Access-Control-Expose-Headers",
                 "Content-Disposition, X-Norimo-Replaced-Characters");
  // A preflight is told from an ordinary OPTIONS request by Access-Control-Request-Method; an
  // OPTIONS request without it goes on to routing.
  if (req.method == "OPTIONS" && req.has_header("Access-Control-Request-Method")) {
    res.set_header("Access-Control-Allow-Methods", std::string(ALLOWED_METHODS));
    if (req.has_header("Access-Control-Request-Headers")) {
      res.set_header("Access-Control-Allow-Headers",
                     req.get_header_value("Access-Control-Request-Headers"));
    }
    res.set_header("Access-Control-Max-Age", std::to_string(PREFLIGHT_MAX_AGE_SECONDS));
    res.status = 200;
    res.set_content("OK", "text/plain; charset=utf-8");
    return httplib::Server::HandlerResponse::Handled;
  }
  return httplib::Server::HandlerResponse::Unhandled;
}

// Picks the requests that guard_request excuses from the token check. Keep it in step with the
// preflight branch of guard_and_cors: a request excused here but not answered there would go on to
// routing without a token. With an empty allowed_origins list it is never true.
bool is_allowed_preflight(const WebSettings& settings, const httplib::Request& req) {
  return req.method == "OPTIONS" && req.has_header("Access-Control-Request-Method") &&
         is_allowed_origin(settings, req.get_header_value("Origin"));
}

// Runs before any route and before a request body is read: the access check of API requests
// (which comes first, so that nothing else answers a caller without the token), the loopback
// guard and CORS layer, then the opening of a page with the token.
httplib::Server::HandlerResponse guard_request(const WebSettings& settings,
                                               const std::atomic<int>& bound_port,
                                               const httplib::Request& req,
                                               httplib::Response& res) {
  const int port = bound_port.load();
  const bool api = is_api_path(req.path);
  // A browser sends a preflight without credentials; it is answered by the CORS layer and never
  // reaches an endpoint.
  if (api && !is_allowed_preflight(settings, req) &&
      !presents_token(req, settings.access_token, port)) {
    answer_unauthorized(res);
    res.set_header("Connection", "close");
    return httplib::Server::HandlerResponse::Handled;
  }
  if (guard_and_cors(settings, bound_port, req, res) == httplib::Server::HandlerResponse::Handled) {
    return httplib::Server::HandlerResponse::Handled;
  }
  // Comes after the guard, so the token is looked at only when the Host and Origin checks have
  // passed. API paths are left out: for them the check above has already decided.
  if (!api && (req.method == "GET" || req.method == "HEAD") &&
      req.has_param(std::string(TOKEN_QUERY_PARAMETER).c_str())) {
    answer_token_address(req, res, settings.access_token, port);
    return httplib::Server::HandlerResponse::Handled;
  }
  return httplib::Server::HandlerResponse::Unhandled;
}

// Expects the path without its leading slash. Everything below api/ is excluded, so that an
// unknown endpoint gives a 404 and not the page's HTML; the listed names must match in full, so
// "docs" is excluded but "docs/guide" is not.
bool is_excluded_from_fallback(std::string_view path) {
  if (path.starts_with("api/")) return true;
  return std::find(std::begin(EXCLUDED_SPA_PATHS), std::end(EXCLUDED_SPA_PATHS), path) !=
         std::end(EXCLUDED_SPA_PATHS);
}

void add_web_ui_routes(httplib::Server& server, const WebSettings& settings) {
  if (settings.assets_present) {
    const fs::path assets = settings.frontend_dist / "assets";
    // The handler copies the directory path, since the local variable is gone when requests
    // arrive. A missing asset gives 404 and does not fall back to index.html, so a script or style
    // request is not answered with a page.
    server.Get(R"(/assets/(.*))", [assets](const httplib::Request& req, httplib::Response& res) {
      const auto file = confined_file(assets, req.matches[1].str());
      if (!file || !answer_file(res, *file, media_type_for(*file))) res.status = 404;
    });
  }
  const fs::path index = settings.frontend_dist / "index.html";
  // Matches every GET path, and the library takes the first registered pattern that fits, so this
  // route has to be added last.
  server.Get(R"(.*)", [index](const httplib::Request& req, httplib::Response& res) {
    std::string_view path = req.path;
    if (path.starts_with('/')) path.remove_prefix(1);
    if (is_excluded_from_fallback(path) || !answer_file(res, index, media_type_for(index))) {
      res.status = 404;
    }
  });
}

std::string status_text(int status) {
  switch (status) {
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 416:
      return "Range Not Satisfiable";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    default:
      return "HTTP status " + std::to_string(status);
  }
}

// Bodies for the answers that the HTTP library makes by itself (no route, unreadable
// request, ...), so that every refusal is a JSON error envelope.
httplib::Server::HandlerResponse fill_empty_error(const httplib::Request&, httplib::Response& res) {
  // A body that is already there came from a handler that described its own refusal; it is kept.
  // The web UI routes set only a status, so their 404 gets its body below.
  if (!res.body.empty()) {
    return httplib::Server::HandlerResponse::Unhandled;
  }
  // 404 is tested first, then the server errors: 503 becomes InternalError, while 405 or 413 falls
  // through to InvalidRequest.
  const RefusalKind kind = res.status == 404   ? RefusalKind::NoRoute
                           : res.status >= 500 ? RefusalKind::InternalError
                                               : RefusalKind::InvalidRequest;
  const Json body = refusal_body(Refusal{kind, status_text(res.status), ""});
  res.set_content(json_text(body), JSON_MEDIA_TYPE);
  return httplib::Server::HandlerResponse::Handled;
}

void answer_failure(const httplib::Request& req, httplib::Response& res,
                    std::exception_ptr failure) {
  std::string what = "unknown failure";
  try {
    // An exception_ptr cannot be inspected directly, so it is thrown again to sort it by type. A
    // null pointer, or something not derived from std::exception, keeps the text "unknown
    // failure".
    if (failure) std::rethrow_exception(failure);
  } catch (const StorageError& error) {
    // Another program kept the book locked beyond the busy wait: nothing was done, and the same
    // request may simply be sent again.
    if (error.busy()) {
      api_log.warning(req.method + " " + req.path + " met a locked database: " + error.what());
      answer_json(res, database_busy_envelope(), 503);
      res.set_header("Retry-After", std::to_string(DATABASE_BUSY_RETRY_SECONDS));
      return;
    }
    what = error.what();
  } catch (const std::exception& error) {
    what = error.what();
  } catch (...) {
  }
  api_log.error(req.method + " " + req.path + " failed: " + what);
  // The failure's own text goes only to the log; the client gets a fixed message.
  answer_refusal(res, Refusal{RefusalKind::InternalError, "Internal Server Error", ""});
}

}  // namespace

bool parse_dev_mode(const char* value) {
  if (value == nullptr) return false;
  const std::string word = lowered(trimmed_of_spaces(value));
  return word == "1" || word == "true" || word == "yes" || word == "on";
}

std::vector<std::string> parse_dev_origins(const char* value) {
  if (value == nullptr || trimmed_of_spaces(value).empty()) {
    return {"http://localhost:5173", "http://127.0.0.1:5173"};
  }
  std::vector<std::string> origins;
  std::string_view rest = value;
  while (true) {
    const std::size_t comma = rest.find(',');
    // When no comma is left, substr(0, npos) takes the whole rest, so the last piece is stored
    // before the loop ends. "a, ,b" gives "a" and "b"; "," alone is not blank and gives an empty
    // list, not the defaults.
    const std::string_view piece = trimmed_of_spaces(rest.substr(0, comma));
    if (!piece.empty()) origins.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return origins;
}

std::optional<int> parse_port(std::string_view text) {
  constexpr int MAX_PORT = 65535;
  // Five digits reach at most 99999, so the sum below cannot overflow an int. Leading zeros count
  // towards the limit: "00080" is 80, "000080" is refused.
  if (text.empty() || text.size() > 5) return std::nullopt;
  int port = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + (c - '0');
  }
  if (port > MAX_PORT) return std::nullopt;
  return port;
}

WebSettings read_web_settings() {
  WebSettings settings;
  settings.dev_mode = parse_dev_mode(std::getenv("NORIMO_DEV"));
  if (settings.dev_mode)
    settings.allowed_origins = parse_dev_origins(std::getenv("NORIMO_DEV_ORIGINS"));
  settings.frontend_dist = resolve_frontend_dist();
  std::error_code error;
  // With the error_code overloads a missing or unreadable path counts as absent; the throwing
  // forms could make construction of the host fail.
  settings.ui_present = fs::is_directory(settings.frontend_dist, error) &&
                        fs::is_regular_file(settings.frontend_dist / "index.html", error);
  settings.assets_present =
      settings.ui_present && fs::is_directory(settings.frontend_dist / "assets", error);
  return settings;
}

void build_app(httplib::Server& server, const WebSettings& settings,
               const std::atomic<int>& bound_port) {
  if (settings.dev_mode) {
    web_log.info("CORS dev mode: allow_origins=" + value_notation(Json(settings.allowed_origins)));
  }
  // The handler keeps references, so settings, like bound_port, must outlive the server. The port
  // has to be read per request because it is still 0 while the application is being built.
  server.set_pre_routing_handler(
      [&settings, &bound_port](const httplib::Request& req, httplib::Response& res) {
        return guard_request(settings, bound_port, req, res);
      });
  server.set_error_handler(httplib::Server::HandlerWithResponse(fill_empty_error));
  server.set_exception_handler(answer_failure);

  // Registered before the web UI, whose catch-all GET route would otherwise take the GET requests
  // under /api.
  add_api_routes(server);

  if (settings.ui_present) {
    web_log.info("serving SPA bundle from " + settings.frontend_dist.string());
    add_web_ui_routes(server, settings);
  } else {
    web_log.warning("SPA bundle not found at " + settings.frontend_dist.string() +
                    "; serving dev placeholder. If this is a packaged build, frontend/dist was "
                    "missing at build time.");
    server.Get("/", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(DEV_PLACEHOLDER_TEXT), "text/plain; charset=utf-8");
    });
  }
}

// ---- WebHost ----------------------------------------------------------------------------

namespace {
constexpr int KEEP_ALIVE_MAX_REQUESTS = 1000;
constexpr auto SHUTDOWN_RETRY = std::chrono::milliseconds(10);
}  // namespace

namespace {
// read_web_settings leaves the token empty, and with an empty token every API request is refused,
// so it is filled in here. A caller of the three-argument constructor supplies its own.
WebSettings settings_with_access_token() {
  WebSettings settings = read_web_settings();
  settings.access_token = host_access_token();
  return settings;
}
}  // namespace

WebHost::WebHost(std::string host, int port)
    : WebHost(std::move(host), port, settings_with_access_token()) {}

WebHost::WebHost(std::string host, int port, WebSettings settings)
    : host_(std::move(host)),
      requested_port_(port),
      settings_(std::move(settings)),
      server_(std::make_unique<httplib::Server>()) {
  server_->set_keep_alive_max_count(KEEP_ALIVE_MAX_REQUESTS);
  // Answers go out as a header write and a body write; with Nagle's algorithm the second waits
  // for the client's delayed acknowledgement (some 40 ms per request).
  server_->set_tcp_nodelay(true);
  // The library's default, SO_REUSEPORT, would let a second server bind a port that another
  // one is listening on and share its connections; a port in use must be a start failure.
  server_->set_socket_options([](int sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // Passes the members, not the parameter that was moved from, because the handlers keep
  // references to them. settings_ and bound_port_ are declared before server_ and are therefore
  // destroyed after it; keep that order.
  build_app(*server_, settings_, bound_port_);
}

WebHost::~WebHost() {
  // Only sets the flag and does not wait. run() uses the members until its last step, which is why
  // it must have returned before this.
  request_shutdown();
}

bool WebHost::run() {
  int port = -1;
  if (requested_port_ == 0) {
    port = server_->bind_to_any_port(host_);
  } else if (server_->bind_to_port(host_, requested_port_)) {
    port = requested_port_;
  }
  if (port <= 0) {
    Logger("norimo.server")
        .error("cannot listen on " + host_ + ":" + std::to_string(requested_port_));
    serving_done_ = true;
    return false;
  }
  // Published before serving starts: the guard compares the Host header with this value, and with
  // 0 still in place it would refuse the first requests.
  bound_port_ = port;

  // httplib's stop() only takes effect once the accept loop runs, so a shut-down requested
  // around the start is repeated until the loop has ended.
  std::thread stopper([this] {
    std::unique_lock lock(mutex_);
    // The predicate is checked before sleeping, so a request made before run() is not missed.
    // serving_done_ also ends the wait when the accept loop stops without a request; otherwise the
    // join below would hang.
    wake_.wait(lock, [this] { return shutdown_requested_ || serving_done_.load(); });
    // Must be released before the retries: run() takes mutex_ to set serving_done_, and this loop
    // ends only once that is set. Holding it would lock both threads for good.
    lock.unlock();
    while (!serving_done_) {
      server_->stop();
      std::this_thread::sleep_for(SHUTDOWN_RETRY);
    }
  });
  server_->listen_after_bind();
  {
    // Although the flag is atomic, it is set under the lock. Otherwise it could change just after
    // the stopper found its predicate false but before it slept; the notification would be lost
    // and join() would never return.
    std::lock_guard lock(mutex_);
    serving_done_ = true;
  }
  wake_.notify_all();
  // The stopper uses this object, so run() may not return before it has ended; destroying a
  // joinable std::thread would also terminate the process.
  stopper.join();
  return true;
}

bool WebHost::started() const {
  // bound_port_ keeps its value after serving has ended, so the port alone cannot tell a running
  // server from a finished one.
  return bound_port_.load() != 0 && !serving_done_.load() && server_->is_running();
}

// Returns at once; the stopper thread in run() does the actual stopping. The flag is never
// cleared, so a request made before run() lets it bind and start, then ends it shortly after.
void WebHost::request_shutdown() {
  {
    std::lock_guard lock(mutex_);
    shutdown_requested_ = true;
  }
  wake_.notify_all();
}

}  // namespace norimo::http
