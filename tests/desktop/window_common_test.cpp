/*
 * Checks the window code shared between platforms without a window system. Small functions parse
 * file filters, reduce URLs to origins, build the page's script and read its messages. A valid
 * message goes to a handler on a worker thread, whose answer or failure returns as a script that
 * settles the page's promise. The remaining tests are about threads: workers wait on a WindowState
 * or on work posted to the main thread, and closing the window or ending the loop must release
 * them. QueuedMainThread lets a test decide when posted work runs.
 */
#include "desktop/window_common.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop/log_capture.h"
#include "desktop/window.h"

namespace norimo::desktop {
namespace {

TEST(ParseFileFilter, LabelStaysWholeAndPatternsAreSplit) {
  struct Case {
    const char* filter;
    std::vector<std::string> patterns;
  };
  // The patterns come from the parentheses, split at ";". "*.*" becomes "*", and missing or empty
  // parentheses also match everything.
  const Case cases[] = {
      {"JSON files (*.json)", {"*.json"}},
      {"SQLite database (*.db)", {"*.db"}},
      {"All files (*.*)", {"*"}},
      {"Images (*.png;*.jpg)", {"*.png", "*.jpg"}},
      {"Anything", {"*"}},
      {"Empty ()", {"*"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    const ParsedFilter parsed = parse_file_filter(c.filter);
    EXPECT_EQ(parsed.name, c.filter);
    EXPECT_EQ(parsed.patterns, c.patterns);
  }
}

TEST(UrlOrigin, SchemeHostAndPortOnly) {
  EXPECT_EQ(url_origin("http://127.0.0.1:4242"), "http://127.0.0.1:4242");
  EXPECT_EQ(url_origin("http://127.0.0.1:4242/receipts/x?platform=macos-unified"),
            "http://127.0.0.1:4242");
  EXPECT_EQ(url_origin("http://127.0.0.1:4242?platform=macos-unified"), "http://127.0.0.1:4242");
  // The port is part of the origin, so two servers on the same host stay apart.
  EXPECT_NE(url_origin("http://127.0.0.1:4243/"), url_origin("http://127.0.0.1:4242/"));
  // A URL without a host has no origin to name, and the answer is empty text.
  EXPECT_EQ(url_origin("about:blank"), "");
}

TEST(BridgeUserScript, NamesTheChannelAndEveryMethod) {
  const std::string script = bridge_user_script({"save_export"}, "norimoDesktop");
  EXPECT_NE(script.find("window.webkit.messageHandlers[\"norimoDesktop\"]"), std::string::npos);
  EXPECT_NE(script.find("[\"save_export\"].forEach"), std::string::npos);
  EXPECT_NE(script.find("'norimoDesktop'"), std::string::npos);
}

// A call needs a whole-number id, a method that is text and a list of arguments, which may be
// empty. Anything else gives no call and a log line instead of an exception.
TEST(ParseBridgeMessage, OnlyAWholeCallIsAccepted) {
  struct Case {
    const char* name;
    const char* text;
    bool accepted;
  };
  const Case cases[] = {
      {"a call", R"({"id": 3, "method": "save_export", "args": ["json"]})", true},
      {"no arguments", R"({"id": 4, "method": "save_export", "args": []})", true},
      {"not JSON", R"({"id": 3, "method": )", false},
      {"an array", R"([3, "save_export", []])", false},
      {"a fractional id", R"({"id": 3.5, "method": "save_export", "args": []})", false},
      {"an id as text", R"({"id": "3", "method": "save_export", "args": []})", false},
      {"no method", R"({"id": 3, "args": []})", false},
      {"a method that is no text", R"({"id": 3, "method": 7, "args": []})", false},
      {"arguments that are no list", R"({"id": 3, "method": "save_export", "args": "json"})",
       false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::LogCapture log;
    const auto call = parse_bridge_message(c.text);
    EXPECT_EQ(call.has_value(), c.accepted);
    // The log line must appear exactly when the message is refused, so an accepted call must not
    // be logged as malformed.
    EXPECT_EQ(log.contains("malformed bridge message ignored"), !c.accepted);
    if (call && std::string(c.name) == "a call") {
      EXPECT_EQ(call->id, 3);
      EXPECT_EQ(call->method, "save_export");
      EXPECT_EQ(call->arguments, Json::array({"json"}));
    }
  }
}

TEST(DispatchBridgeCall, TheHandlersAnswerOrFailureSettlesThePromise) {
  struct Case {
    const char* name;
    BridgeHandler handler;
    std::string script;
    bool logged;
  };
  // The id 7 travels through to the script, where it picks the promise to settle. An answer is
  // inserted as JSON; a failure's message becomes a quoted string, so the quotes in disk "full"
  // have to be escaped.
  const Case cases[] = {
      {"an answer",
       [](const std::string& method, const Json& arguments) {
         return Json{{"method", method}, {"kind", arguments[0]}};
       },
       R"(window.__norimoDesktopSettle && window.__norimoDesktopSettle(7, true, {"method":"save_export","kind":"json"});)",
       false},
      {"a failure",
       [](const std::string&, const Json&) -> Json { throw std::runtime_error("disk \"full\""); },
       R"(window.__norimoDesktopSettle && window.__norimoDesktopSettle(7, false, "disk \"full\"");)",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::LogCapture log;
    FacilityThreads threads;
    std::vector<std::string> delivered;
    std::mutex delivered_mutex;
    dispatch_bridge_call(threads, c.handler, BridgeCall{7, "save_export", Json::array({"json"})},
                         [&](const std::string& script) {
                           // The script is delivered from the worker thread, hence the lock.
                           std::lock_guard lock(delivered_mutex);
                           delivered.push_back(script);
                         });
    // After the join no worker is left, so `delivered` can be read below without the lock, and the
    // log is complete.
    threads.join_all();
    EXPECT_EQ(delivered, std::vector<std::string>{c.script});
    EXPECT_EQ(log.contains("bridge call save_export failed: disk"), c.logged);
  }
}

// The main thread of a window system, played by the test: posted work waits in a queue until the
// test runs it (or drops it, as a loop that has ended does).
class QueuedMainThread {
 public:
  // The returned function holds `this`, so this object must outlive whoever posts through it.
  MainThreadPost post() {
    return [this](std::function<void()> work) {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(work));
    };
  }
  // Looks every 10 ms, up to 500 times, so it gives up after about 5 seconds instead of hanging
  // the test. The lock is released before each sleep; otherwise the worker could hardly post.
  bool wait_for_work() {
    for (int i = 0; i < 500; ++i) {
      {
        std::lock_guard lock(mutex_);
        if (!queue_.empty()) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  void run_queued() {
    // The queue is emptied under the lock but the work runs outside it, so a step may post again
    // without deadlock. What it posts waits for the next run_queued().
    std::deque<std::function<void()>> work;
    {
      std::lock_guard lock(mutex_);
      work.swap(queue_);
    }
    for (auto& step : work) step();
  }
  bool empty() {
    std::lock_guard lock(mutex_);
    return queue_.empty();
  }

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
};

TEST(RunDialogOnMain, AnswersOnlyWhileTheWindowIsThereAndTheLoopRuns) {
  struct Case {
    const char* name;
    // What the main thread does while a worker waits for the dialog's answer.
    std::function<void(WindowState&, FacilityThreads&, QueuedMainThread&)> main_thread;
    // Empty when the dialog could not be run; the worker must return in that case too rather than
    // wait for an answer that will not come.
    std::optional<int> answer;
    bool dialog_ran;
  };
  const Case cases[] = {
      {"shown, then the dialog runs",
       [](WindowState& state, FacilityThreads&, QueuedMainThread& main) {
         state.mark_shown();
         ASSERT_TRUE(main.wait_for_work());
         main.run_queued();
       },
       7, true},
      {"closed before it was shown",
       [](WindowState& state, FacilityThreads&, QueuedMainThread&) { state.mark_closed(); },
       std::nullopt, false},
      {"closed while the dialog waited in the queue",
       [](WindowState& state, FacilityThreads&, QueuedMainThread& main) {
         state.mark_shown();
         ASSERT_TRUE(main.wait_for_work());
         // The work is already queued and still gets run, so the posted step itself has to notice
         // that the window is closed and skip the dialog.
         state.mark_closed();
         main.run_queued();
       },
       std::nullopt, false},
      {"the loop ended with the dialog still queued",
       [](WindowState& state, FacilityThreads& threads, QueuedMainThread& main) {
         state.mark_shown();
         ASSERT_TRUE(main.wait_for_work());
         // Nobody runs the queue after this, so the end of the loop alone must release the waiting
         // worker.
         threads.end_loop();
       },
       std::nullopt, false},
      {"the loop ended before the window was shown",
       [](WindowState& state, FacilityThreads& threads, QueuedMainThread&) {
         threads.end_loop();
         // Here the worker waits for the window to be shown, not for a queued dialog, and must be
         // woken to see that the loop has ended.
         state.wake_all();
       },
       std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FacilityThreads threads;
    WindowState state(threads);
    QueuedMainThread main;
    bool dialog_ran = false;
    auto answer = std::async(std::launch::async, [&] {
      return run_dialog_on_main<int>(state, threads, main.post(), [&] {
        // Runs inside run_queued() on the test's thread, the same one that reads the flag below,
        // so a plain bool is enough.
        dialog_ran = true;
        return 7;
      });
    });
    c.main_thread(state, threads, main);
    // Bounds the wait, so that get() below is reached only with a result ready.
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(answer.get(), c.answer);
    EXPECT_EQ(dialog_ran, c.dialog_ran);
  }
}

// A window of a facility without a window system.
class FakeWindow final : public Window {
 public:
  // The state refers to the shared FacilityThreads, which must therefore be created before the
  // window and outlive it.
  explicit FakeWindow(const FacilityThreads& threads) : state_(threads) {}
  std::vector<std::filesystem::path> save_file_dialog(const std::string&,
                                                      const FileFilters&) override {
    return {};
  }
  std::optional<bool> confirm_dialog(const std::string&, const std::string&) override {
    return std::nullopt;
  }
  bool wait_loaded(std::chrono::milliseconds timeout) override {
    return state_.wait_loaded(timeout);
  }
  void* native_window() override { return nullptr; }

  // Needed by the FacilityWindows template, which works on the concrete window type: the tests
  // below rely on start() showing each window and open() leaving out a closed one.
  void show() { state_.mark_shown(); }
  bool closed() const { return state_.closed(); }
  WindowState& state() { return state_; }

 private:
  WindowState state_;
};

TEST(FacilityWindows, StartShowsRunsTheReadyThreadAndJoinsEveryThreadAfterTheLoop) {
  FacilityThreads threads;
  FacilityWindows<FakeWindow> windows;
  FakeWindow& first = windows.add(std::make_unique<FakeWindow>(threads));
  FakeWindow& second = windows.add(std::make_unique<FakeWindow>(threads));
  QueuedMainThread main;
  std::promise<bool> loaded;
  bool ready_returned = false;
  windows.start(
      threads, main.post(),
      [&] {
        // The event loop: runs the queued ready callback, whose thread waits for a page that
        // never loads; the loop then ends, and start() must wake and join that thread.
        main.run_queued();
        first.state().mark_closed();
        // Closing the first of two windows leaves one open.
        EXPECT_EQ(windows.open().size(), 1u);
      },
      [&] {
        // The page never loads and the time-out is an hour, so a quick return with false can come
        // only from the loop's end waking the wait.
        loaded.set_value(second.state().wait_loaded(std::chrono::hours(1)));
        ready_returned = true;
      });
  EXPECT_TRUE(ready_returned);  // joined before start() returned
  // Nothing in the test shows this window, so the answer proves that start() did.
  EXPECT_TRUE(second.state().wait_until_shown());
  EXPECT_FALSE(loaded.get_future().get());
  EXPECT_TRUE(threads.loop_ended());
}

TEST(FacilityWindows, StartWithoutWindowsReturnsAtOnce) {
  FacilityThreads threads;
  FacilityWindows<FakeWindow> windows;
  QueuedMainThread main;
  bool loop_ran = false;
  windows.start(
      threads, main.post(), [&] { loop_ran = true; }, [] {});
  // With no window there would be nothing to close and end the loop, so neither the loop nor the
  // ready callback is started.
  EXPECT_FALSE(loop_ran);
  EXPECT_TRUE(main.empty());
}

}  // namespace
}  // namespace norimo::desktop
