/*
 * Checks the macOS title bar treatment with fakes in place of AppKit, so that it needs no real
 * window. The pure functions turn measurements into a band height and decide whether a mouse press
 * drags the window or goes to the page. The window treatment waits for the page, then hands its
 * changes to the main thread, where a recording window notes them in order. The drag handler is
 * installed through a similar set of callbacks, with a marker that keeps it from being installed
 * twice.
 */
#include "desktop/titlebar.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "desktop/log_capture.h"

namespace norimo::desktop::titlebar {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A height is kept when it lies strictly between 0 and 200: 0.5 and 199.9 pass, while 0 and 200
// themselves become 28. A missing measurement and NaN fall back as well.
TEST(TitlebarHeight, OutOfRangeOrFailedMeasurementsFallBackTo28) {
  struct Case {
    std::optional<double> measured;
    double expected;
  };
  const Case cases[] = {{28.0, 28.0},         {22.0, 22.0},
                        {0.5, 0.5},           {199.9, 199.9},
                        {0.0, 28.0},          {-3.0, 28.0},
                        {200.0, 28.0},        {250.0, 28.0},
                        {std::nullopt, 28.0}, {std::numeric_limits<double>::quiet_NaN(), 28.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.measured ? std::to_string(*c.measured) : "failed");
    EXPECT_EQ(accepted_titlebar_height(c.measured), c.expected);
  }
  // The height is the first argument minus the second. The result 28 could also be the fallback,
  // so the pair giving 800 - 750 = 50 is what proves the subtraction; differences of 0 and 250 are
  // out of range.
  EXPECT_EQ(titlebar_height(800.0, 772.0), 28.0);
  EXPECT_EQ(titlebar_height(800.0, 750.0), 50.0);
  EXPECT_EQ(titlebar_height(800.0, 800.0), 28.0);
  EXPECT_EQ(titlebar_height(800.0, 550.0), 28.0);
}

TEST(RouteMouseDown, BandAlongTheTopEdgeDragsTheWindow) {
  struct Case {
    std::optional<double> window_height;
    double y;
    double band;
    MouseDownRoute expected;
  };
  // y grows upwards from the bottom edge, so the band lies above height - band. With 800 and 28
  // the limit is 772: a press at 772.5 drags, one at 10 is near the bottom and goes to the page.
  const Case cases[] = {
      {800.0, 790.0, 28.0, MouseDownRoute::kDragWindow},
      {800.0, 772.0, 28.0, MouseDownRoute::kPage},  // exactly height - band reaches the page
      {800.0, 772.5, 28.0, MouseDownRoute::kDragWindow},
      {800.0, 10.0, 28.0, MouseDownRoute::kPage},
      {800.0, 800.0, 28.0, MouseDownRoute::kDragWindow},
      {std::nullopt, 790.0, 28.0, MouseDownRoute::kPage},  // view without a window
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.y);
    EXPECT_EQ(route_mouse_down(c.window_height, c.y, c.band), c.expected);
  }
}

// Records every call the treatment makes on the native window.
class RecordingWindow : public UnifiedTitlebarWindow {
 public:
  void set_appearance_named(std::string_view name) override {
    calls.push_back("appearance " + std::string(name));
  }
  // Reading the mask is not recorded, and the setter below leaves `mask` as it was, so a test sees
  // the value written in `calls` alone.
  unsigned long style_mask() override { return mask; }
  void set_style_mask(unsigned long value) override {
    calls.push_back("style mask " + std::to_string(value));
  }
  void set_titlebar_appears_transparent(bool transparent) override {
    calls.push_back(std::string("transparent ") + (transparent ? "YES" : "NO"));
  }
  void set_title_visibility(long visibility) override {
    calls.push_back("title visibility " + std::to_string(visibility));
  }
  void clear_titlebar_background() override { calls.push_back("clear background"); }
  bool has_content_view() override { return content_view; }
  // The two sizes come back in the expected step "content frame 0,0,1280,828".
  double frame_width() override { return 1280.0; }
  double frame_height() override { return 828.0; }
  void set_content_view_frame(double x, double y, double w, double h) override {
    // Cast to int so that the recorded text has no decimals; a fraction would be cut off.
    calls.push_back("content frame " + std::to_string(int(x)) + "," + std::to_string(int(y)) + "," +
                    std::to_string(int(w)) + "," + std::to_string(int(h)));
  }
  void set_content_view_autoresizing_mask(unsigned long value) override {
    calls.push_back("autoresizing " + std::to_string(value));
  }

  unsigned long mask = 1 | 2 | 4 | 8;  // titled, closable, miniaturizable, resizable
  bool content_view = true;
  std::vector<std::string> calls;
};

TEST(UnifiedTitlebarChanges, StepsInOrder) {
  RecordingWindow window;
  apply_unified_titlebar_changes(window);
  // The starting mask is 1 + 2 + 4 + 8 = 15, and adding the bit 32768 gives 32783, so the window
  // keeps the bits it had.
  EXPECT_THAT(window.calls, ElementsAre("appearance NSAppearanceNameAqua", "style mask 32783",
                                        "transparent YES", "title visibility 1", "clear background",
                                        "content frame 0,0,1280,828", "autoresizing 18"));

  // Without a content view the two steps that act on it are left out and the five before them
  // still run. The mask 32769 already holds the added bit and must come out unchanged.
  RecordingWindow without_content;
  without_content.content_view = false;
  without_content.mask = 32768 | 1;  // the bit is added, never toggled off
  apply_unified_titlebar_changes(without_content);
  EXPECT_THAT(without_content.calls,
              ElementsAre("appearance NSAppearanceNameAqua", "style mask 32769", "transparent YES",
                          "title visibility 1", "clear background"));
}

// The treatment's host: a window that may or may not exist, a page that loads or not, and a
// main thread that collects the work handed to it.
struct FakeHost {
  // The callbacks hold `this` and read the fields when called, so the FakeHost must outlive the
  // host it returns. Only is_macos is copied at once.
  TitlebarHost host() {
    TitlebarHost h;
    h.is_macos = is_macos;
    h.has_window = [this] { return has_window; };
    h.appkit_load_error = [this] { return appkit_error; };
    h.wait_loaded = [this](std::chrono::milliseconds timeout) {
      waited.push_back(timeout);
      return page_loads;
    };
    h.native_window = [this] { return native; };
    // Work is kept rather than run, so a test can look at the window before and after the main
    // thread's turn.
    h.run_on_main_later = [this](std::function<void()> work) { main_queue.push_back(work); };
    return h;
  }

  bool is_macos = true;
  bool has_window = true;
  std::optional<std::string> appkit_error;
  bool page_loads = true;
  std::shared_ptr<RecordingWindow> native = std::make_shared<RecordingWindow>();
  std::vector<std::chrono::milliseconds> waited;
  std::vector<std::function<void()>> main_queue;
};

TEST(ApplyMacosUnifiedTitlebar, HandsTheChangesToTheMainThreadAfterTheLoad) {
  // A page that does not load in time delays the changes but does not prevent them, so both rounds
  // expect the same outcome.
  for (bool loads : {true, false}) {
    SCOPED_TRACE(loads ? "page loaded" : "time-out: applied anyway");
    FakeHost fake;
    fake.page_loads = loads;
    testing::LogCapture log;
    apply_macos_unified_titlebar(fake.host());
    EXPECT_THAT(fake.waited, ElementsAre(std::chrono::milliseconds(15000)));
    ASSERT_EQ(fake.main_queue.size(), 1u);
    EXPECT_TRUE(fake.native->calls.empty()) << "nothing runs before the main thread takes it";
    fake.main_queue[0]();
    // Seven is the full sequence for a window with a content view, as listed in StepsInOrder.
    EXPECT_EQ(fake.native->calls.size(), 7u);
    EXPECT_EQ(log.text(), "");
  }
}

TEST(ApplyMacosUnifiedTitlebar, StopsEarly) {
  struct Case {
    const char* name;
    std::function<void(FakeHost&)> arrange;
    // Tells how far the treatment got: the first three cases end before the wait for the page,
    // while a missing native window is noticed after it.
    bool waits;
    const char* warning;
  };
  const Case cases[] = {
      {"not macOS", [](FakeHost& f) { f.is_macos = false; }, false, ""},
      {"no window", [](FakeHost& f) { f.has_window = false; }, false, ""},
      {"no AppKit", [](FakeHost& f) { f.appkit_error = "dlopen failed"; }, false,
       "WARNING norimo.app: macOS unified titlebar skipped (AppKit or main-thread dispatch not "
       "available: dlopen failed)\n"},
      {"no native window", [](FakeHost& f) { f.native = nullptr; }, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost fake;
    // Must come before host(), which copies is_macos.
    c.arrange(fake);
    testing::LogCapture log;
    apply_macos_unified_titlebar(fake.host());
    EXPECT_TRUE(fake.main_queue.empty());
    EXPECT_EQ(fake.waited.size(), c.waits ? 1u : 0u);
    // An empty warning demands a silent log. HasSubstr would accept any log for an empty text, so
    // this case needs its own comparison.
    if (*c.warning == '\0') {
      EXPECT_EQ(log.text(), "");
    } else {
      EXPECT_THAT(log.text(), HasSubstr(c.warning));
    }
  }
}

// A web view class with a method table and a marker, as the runtime keeps them.
struct FakeWebViewClass {
  DragPatchHost host() {
    DragPatchHost h;
    h.load_error = [this] { return load_error; };
    h.marker_set = [this] { return marker; };
    h.replace_mouse_down = [this] { ++replacements; };
    h.set_marker = [this] { marker = true; };
    return h;
  }
  std::optional<std::string> load_error;
  bool marker = false;
  int replacements = 0;
};

TEST(InstallDragHandler, AtMostOncePerProcess) {
  FakeWebViewClass web_view;
  EXPECT_TRUE(install_drag_handler(web_view.host()));
  // The second call finds the marker set and still answers true, because the handler is in place;
  // the count of replacements stays at 1.
  EXPECT_TRUE(install_drag_handler(web_view.host()));
  EXPECT_EQ(web_view.replacements, 1);
  EXPECT_TRUE(web_view.marker);
}

TEST(InstallDragHandler, WithoutTheBridgeWarnsAndLeavesTheClassAlone) {
  FakeWebViewClass web_view;
  web_view.load_error = "no such class: WKWebView";
  testing::LogCapture log;
  EXPECT_FALSE(install_drag_handler(web_view.host()));
  EXPECT_EQ(web_view.replacements, 0);
  // The marker stays unset after a failure, so it does not claim a handler that was never
  // installed.
  EXPECT_FALSE(web_view.marker);
  EXPECT_THAT(log.text(), HasSubstr("WARNING norimo.app: macOS titlebar drag patch skipped "
                                    "(AppKit bridge not loadable: no such class: WKWebView)\n"));
}

}  // namespace
}  // namespace norimo::desktop::titlebar
