// What the window layer does alike on every platform (window.h), so that window_gtk.cpp and
// window_macos.mm keep only their platform's calls: the threads a facility starts and joins,
// the state a window shares with the threads that wait for it, a dialog run on the main thread
// for a waiting thread, the order of a facility's start(), and the bridge's messages and
// answers.
//
// The platform hands in how work reaches its main thread (MainThreadPost); nothing here calls
// a window system. Threads: as stated at each class; the main thread is the one running the
// platform's event loop.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "desktop/window.h"
#include "norimo/platform/logging.h"

namespace norimo::desktop {

// The window layer's log ("norimo.app").
const Logger& window_logger();

// Queues `work` on the main thread's event loop and returns at once.
using MainThreadPost = std::function<void(std::function<void()> work)>;

// The threads of one facility (the ready callback, each bridge call), all joined before
// start() returns, and whether its event loop has ended. Any thread.
class FacilityThreads {
 public:
  FacilityThreads() = default;
  FacilityThreads(const FacilityThreads&) = delete;
  FacilityThreads& operator=(const FacilityThreads&) = delete;
  ~FacilityThreads() { join_all(); }

  // Runs `work` on a new thread.
  void spawn(std::function<void()> work);
  // Joins every thread, also those spawned while joining.
  void join_all();

  void end_loop() { loop_ended_.store(true); }
  bool loop_ended() const { return loop_ended_.load(); }

 private:
  std::mutex mutex_;
  std::vector<std::thread> threads_;
  std::atomic<bool> loop_ended_{false};
};

// What one window shares between the main thread, which marks it shown, loaded and closed, and
// the threads that wait for that. The waits also end when the facility's loop has ended (after
// wake_all()). Any thread.
class WindowState {
 public:
  explicit WindowState(const FacilityThreads& threads) : threads_(threads) {}
  WindowState(const WindowState&) = delete;
  WindowState& operator=(const WindowState&) = delete;

  void mark_shown();
  void mark_loaded();
  void mark_closed();
  bool closed() const;

  // True once the window is shown; false when it closed first or the loop ended.
  bool wait_until_shown();
  // True once the page has loaded; false after the time-out, or when the window closed or the
  // loop ended first.
  bool wait_loaded(std::chrono::milliseconds timeout);
  // Wakes every waiting thread to look again (the loop has ended).
  void wake_all() { changed_.notify_all(); }

 private:
  const FacilityThreads& threads_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool shown_ = false;
  bool loaded_ = false;
  bool closed_ = false;
};

// For a thread other than the main one: once the window is shown, runs `work` (a modal dialog)
// on the main thread and waits for its answer. Nothing when the window closed first, or when the
// loop ended before the work ran (queued work then never runs).
template <typename T>
std::optional<T> run_dialog_on_main(WindowState& state, const FacilityThreads& threads,
                                    const MainThreadPost& post, std::function<T()> work) {
  if (!state.wait_until_shown()) return std::nullopt;
  struct Call {
    std::mutex mutex;
    std::condition_variable done_changed;
    bool done = false;
    std::optional<T> result;
  };
  auto call = std::make_shared<Call>();
  post([&state, call, work] {
    std::optional<T> result;
    if (!state.closed()) result = work();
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
    if (threads.loop_ended()) return std::nullopt;
  }
  return call->result;
}

// The windows of a facility in creation order. `W` offers show(), closed() and state(). Any
// thread; the windows live as long as the list.
template <class W>
class FacilityWindows {
 public:
  W& add(std::unique_ptr<W> window) {
    std::lock_guard lock(mutex_);
    windows_.push_back(std::move(window));
    return *windows_.back();
  }

  // The windows created and not yet closed.
  std::vector<Window*> open() const {
    std::lock_guard lock(mutex_);
    std::vector<Window*> open;
    for (const auto& window : windows_) {
      if (!window->closed()) open.push_back(window.get());
    }
    return open;
  }

  // start() of a facility: shows the windows (none: returns at once), queues the thread of
  // `on_ready`, runs the event loop until it ends, then wakes every waiting thread and joins
  // all threads. Main thread.
  void start(FacilityThreads& threads, const MainThreadPost& post,
             const std::function<void()>& run_event_loop, std::function<void()> on_ready) {
    {
      std::lock_guard lock(mutex_);
      if (windows_.empty()) return;
      for (const auto& window : windows_) window->show();
    }
    post([&threads, on_ready = std::move(on_ready)] {
      threads.spawn([on_ready] {
        try {
          on_ready();
        } catch (const std::exception& failure) {
          window_logger().error(std::string("ready callback failed: ") + failure.what());
        }
      });
    });
    run_event_loop();
    threads.end_loop();
    {
      std::lock_guard lock(mutex_);
      for (const auto& window : windows_) window->state().wake_all();
    }
    threads.join_all();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<W>> windows_;
};

// The message channel of the bridge (the name the page script posts to).
inline constexpr const char* BRIDGE_CHANNEL = "norimoDesktop";

// One call of the page: {"id": <integer>, "method": <text>, "args": <array>}.
struct BridgeCall {
  long long id = 0;
  std::string method;
  Json arguments;
};

// The call a bridge message holds, or nothing for anything else (logged as malformed).
std::optional<BridgeCall> parse_bridge_message(std::string_view text);

// Runs `call` with `handler` on a thread of `threads` (it may block on a dialog, which needs the
// main loop) and then hands the script that settles the page's Promise to `deliver`, which runs
// it in the page on the main thread if the window is still there. A thrown exception rejects
// the Promise with its text and is logged.
void dispatch_bridge_call(FacilityThreads& threads, const BridgeHandler& handler, BridgeCall call,
                          std::function<void(const std::string& script)> deliver);

// The script that settles the Promise of call `id`: resolved with the JSON `payload_json`, or
// rejected with it (a JSON text) when !ok.
std::string bridge_settle_script(long long id, bool ok, const std::string& payload_json);

}  // namespace norimo::desktop
