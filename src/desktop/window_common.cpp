/*
 * Carries the window layer's platform-independent work: threads that are joined later, flags that
 * threads wait on, and the bridge between page and program. The injected script turns a page call
 * into a JSON message with an id; parse_bridge_message checks it, dispatch_bridge_call runs the
 * handler on its own thread, and bridge_settle_script builds the call that settles the Promise
 * kept under that id. The last two functions parse dialog filters and cut a URL down to its
 * origin.
 */
#include "desktop/window_common.h"

#include <sstream>

namespace norimo::desktop {

const Logger& window_logger() {
  static const Logger instance("norimo.app");
  return instance;
}

// ---- Threads and window state -------------------------------------------------------------

void FacilityThreads::spawn(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  threads_.emplace_back(std::move(work));
}

// Takes out one thread per round and joins it with the mutex released, because running work may
// itself call spawn(), which needs the mutex. A thread from this list must not call this, as it
// would join itself.
void FacilityThreads::join_all() {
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

// The flag changes under the mutex, so a waiter cannot miss it between testing its condition and
// going to sleep.
void WindowState::mark_shown() {
  std::lock_guard lock(mutex_);
  shown_ = true;
  changed_.notify_all();
}

void WindowState::mark_loaded() {
  std::lock_guard lock(mutex_);
  loaded_ = true;
  changed_.notify_all();
}

void WindowState::mark_closed() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  changed_.notify_all();
}

bool WindowState::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

bool WindowState::wait_until_shown() {
  std::unique_lock lock(mutex_);
  // The loop's end merely stops the wait; the answer comes from the flags, so a window shown and
  // since closed gives false.
  changed_.wait(lock, [this] { return shown_ || closed_ || threads_.loop_ended(); });
  return shown_ && !closed_;
}

bool WindowState::wait_loaded(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout,
                           [this] { return loaded_ || closed_ || threads_.loop_ended(); }) &&
         loaded_ && !closed_;
}

// ---- The bridge ---------------------------------------------------------------------------

std::optional<BridgeCall> parse_bridge_message(std::string_view text) {
  // With exceptions off, bad JSON gives a discarded value, which is not an object. That test must
  // come first, since looking up a key in an array would throw; a missing key reads as null and
  // fails its type test.
  Json message = Json::parse(text, nullptr, false);
  if (!message.is_object() || !message["id"].is_number_integer() ||
      !message["method"].is_string() || !message["args"].is_array()) {
    window_logger().warning("malformed bridge message ignored");
    return std::nullopt;
  }
  return BridgeCall{message["id"].get<long long>(), message["method"].get<std::string>(),
                    std::move(message["args"])};
}

void dispatch_bridge_call(FacilityThreads& threads, const BridgeHandler& handler, BridgeCall call,
                          std::function<void(const std::string& script)> deliver) {
  threads.spawn([handler, call = std::move(call), deliver = std::move(deliver)] {
    bool ok = true;
    std::string payload;
    try {
      // The replace handler swaps invalid UTF-8 for a substitute character where dump() would
      // otherwise throw; in the catch block below, such a throw would leave the thread and end the
      // program.
      payload =
          handler(call.method, call.arguments).dump(-1, ' ', false, Json::error_handler_t::replace);
    } catch (const std::exception& failure) {
      ok = false;
      payload =
          Json(std::string(failure.what())).dump(-1, ' ', false, Json::error_handler_t::replace);
      window_logger().error("bridge call " + call.method + " failed: " + failure.what());
    }
    deliver(bridge_settle_script(call.id, ok, payload));
  });
}

std::string bridge_settle_script(long long id, bool ok, const std::string& payload_json) {
  // Call 7 answered with [1] ends in "(7, true, [1]);". The leading test makes the script do
  // nothing in a page without the bridge.
  return "window.__norimoDesktopSettle && window.__norimoDesktopSettle(" + std::to_string(id) +
         ", " + (ok ? "true" : "false") + ", " + payload_json + ");";
}

// ---- Page script, filters, origins --------------------------------------------------------

std::string bridge_user_script(const std::vector<std::string>& methods,
                               const std::string& handler_name) {
  // Dumping these as JSON yields quoted and escaped JavaScript literals for the script text.
  const Json names = methods;
  const Json channel = handler_name;
  std::ostringstream script;
  script << "(function () {\n"
            "  'use strict';\n"
            "  if (window.norimoDesktop) return;\n"
            "  var channel = window.webkit && window.webkit.messageHandlers &&\n"
            "      window.webkit.messageHandlers["
         << channel.dump()
         << "];\n"
            "  if (!channel) return;\n"
            "  var pending = new Map();\n"
            "  var nextId = 1;\n"
            "  Object.defineProperty(window, '__norimoDesktopSettle', {\n"
            "    value: function (id, ok, payload) {\n"
            "      var call = pending.get(id);\n"
            "      if (!call) return;\n"
            "      pending.delete(id);\n"
            "      if (ok) call.resolve(payload); else call.reject(new Error(payload));\n"
            "    }\n"
            "  });\n"
            "  var api = {};\n"
         << "  " << names.dump()
         << ".forEach(function (method) {\n"
            "    api[method] = function () {\n"
            "      var args = Array.prototype.slice.call(arguments);\n"
            "      return new Promise(function (resolve, reject) {\n"
            "        var id = nextId++;\n"
            "        pending.set(id, {resolve: resolve, reject: reject});\n"
            "        channel.postMessage(JSON.stringify({id: id, method: method, args: args}));\n"
            "      });\n"
            "    };\n"
            "  });\n"
            "  Object.defineProperty(window, 'norimoDesktop', {value: Object.freeze(api)});\n"
            "  window.dispatchEvent(new Event('norimodesktopready'));\n"
            "})();\n";
  return script.str();
}

ParsedFilter parse_file_filter(const std::string& filter) {
  ParsedFilter parsed{filter, {}};
  // The last pair of parentheses counts: "Photos (old) (*.png;*.jpg)" gives "*.png" and "*.jpg".
  // Without a usable pair, the filter matches everything.
  const auto open = filter.rfind('(');
  const auto close = filter.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) {
    parsed.patterns.push_back("*");
    return parsed;
  }
  std::string inside = filter.substr(open + 1, close - open - 1);
  for (char& c : inside) {
    if (c == ';' || c == ',') c = ' ';
  }
  std::istringstream words(inside);
  std::string pattern;
  while (words >> pattern) parsed.patterns.push_back(pattern == "*.*" ? "*" : pattern);
  if (parsed.patterns.empty()) parsed.patterns.push_back("*");
  return parsed;
}

std::string url_origin(const std::string& url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string::npos) return "";
  const auto path_start = url.find_first_of("/?#", scheme_end + 3);
  return url.substr(0, path_start);
}

}  // namespace norimo::desktop
