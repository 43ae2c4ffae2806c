// The window layer on GTK3 and WebKitGTK 4.1. See window.h for the contract.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <stdexcept>

#include "desktop/file_ops.h"
#include "desktop/test_automation.h"
#include "desktop/window.h"
#include "desktop/window_common.h"

namespace norimo::desktop {

namespace fs = std::filesystem;

namespace {

// The application icon: from the icon theme when norimo is installed (the package puts it into
// hicolor), else the PNG in the source tree the program was built from.
void set_window_icon(GtkWindow* window) {
  // The theme is asked first because setting an icon by name succeeds silently even when the theme
  // lacks it.
  if (gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), "norimo")) {
    gtk_window_set_icon_name(window, "norimo");
    return;
  }
  const fs::path source_icon = fs::path(NORIMO_SOURCE_DIR) / "packaging/icons/norimo-256.png";
  std::error_code error;
  // The error_code overload reports an unreadable path as false instead of throwing, so a missing
  // icon does not stop the window from opening.
  if (fs::is_regular_file(source_icon, error)) {
    gtk_window_set_icon_from_file(window, source_icon.c_str(), nullptr);
  }
}

// Queues `work` on the main loop; GLib owns the closure until it has run (or forever, when
// the loop has ended, which is harmless at exit).
void post_to_main(std::function<void()> work) {
  // GLib allows this from any thread, which is how worker threads reach GTK. The default priority
  // puts the work level with ordinary events; the usual idle priority would let it wait behind
  // redraws.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        // Removing the source makes the work run once; GLib then calls the deleter below.
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(work)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

class GtkFacility;

// One top-level window holding one web view. Its signal handlers get a plain pointer to this
// object, which stays in the facility's list after the widget is destroyed; so late callbacks can
// still reach it and must test widget_ or view_ for null. Dialogs and wait_loaded() block, so they
// belong on threads other than the main one.
class GtkWebWindow final : public Window {
 public:
  GtkWebWindow(GtkFacility& facility, WindowOptions options);
  GtkWebWindow(const GtkWebWindow&) = delete;
  GtkWebWindow& operator=(const GtkWebWindow&) = delete;

  std::vector<fs::path> save_file_dialog(const std::string& default_name,
                                         const FileFilters& filters) override;
  std::vector<fs::path> open_file_dialog(const std::string& title,
                                         const FileFilters& filters) override;
  std::optional<bool> confirm_dialog(const std::string& title, const std::string& message) override;
  bool wait_loaded(std::chrono::milliseconds timeout) override;
  void* native_window() override { return nullptr; }

  void show();  // main thread
  bool closed() const { return state_.closed(); }
  WindowState& state() { return state_; }

 private:
  template <typename T>
  std::optional<T> run_dialog_on_main(std::function<T()> work);

  static void on_script_message(WebKitUserContentManager* manager, WebKitJavascriptResult* result,
                                gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void on_map(GtkWidget* widget, gpointer self);
  static void on_destroy(GtkWidget* widget, gpointer self);
  void run_page_script(const std::string& script);  // main thread
  void run_automation();  // after the first load, when a test script asks for it
  void take_screenshot_then_close();

  GtkFacility& facility_;
  // Declared before origin_, which is computed from the URL in here during construction.
  WindowOptions options_;
  // Origin of the start URL; bridge messages are accepted from pages of this origin.
  std::string origin_;
  GtkWidget* widget_ = nullptr;  // main thread only
  WebKitWebView* view_ = nullptr;
  // Each navigation reports a finished load, so this keeps the test script from starting again.
  // Main thread only.
  bool automation_started_ = false;
  WindowState state_;
};

// Owns the windows, their threads and the optional test script, and ties the GTK main loop to
// them: start() runs the loop, and the last window to close quits it.
class GtkFacility final : public WindowFacility {
 public:
  GtkFacility() {
    // The window's WM_CLASS: the launcher's desktop entry names it (StartupWMClass), so that the
    // dock shows the running window under the launcher's icon instead of a second entry.
    g_set_prgname("norimo");
    gdk_set_program_class("norimo");
    // Unlike gtk_init(), which ends the process without a display, this returns false, so the
    // caller gets an exception it can report.
    if (!gtk_init_check(nullptr, nullptr)) {
      throw std::runtime_error("cannot open a display for the window (is DISPLAY set?)");
    }
    // Null in a normal run; the dialog methods test this pointer to choose between a real dialog
    // and a scripted answer.
    automation_ = TestAutomation::from_environment();
    if (automation_)
      window_logger().warning("test automation active: dialogs are answered by script");
  }
  // Joins before any member is destroyed. Members go in reverse order, so automation_ would
  // otherwise vanish while threads could still be asking it for answers.
  ~GtkFacility() override { threads_.join_all(); }
  GtkFacility(const GtkFacility&) = delete;
  GtkFacility& operator=(const GtkFacility&) = delete;

  Window& create_window(WindowOptions options) override {
    // Building the window calls GTK, so this belongs on the main thread.
    return windows_.add(std::make_unique<GtkWebWindow>(*this, std::move(options)));
  }

  std::vector<Window*> windows() override { return windows_.open(); }

  void start(std::function<void()> on_ready) override {
    windows_.start(
        threads_, post_to_main, [] { gtk_main(); }, std::move(on_ready));
  }

  void run_on_main_later(std::function<void()> work) override { post_to_main(std::move(work)); }

  // Called from on_destroy once the window is marked closed, so windows() no longer counts it.
  // With two windows open, closing the first leaves one and the loop runs on; closing the second
  // quits it.
  void window_closed() {
    if (windows().empty()) gtk_main_quit();
  }

  FacilityThreads& threads() { return threads_; }
  TestAutomation* automation() { return automation_.get(); }

 private:
  // Declared before threads_ and therefore destroyed after it, since running bridge calls hold
  // pointers to these windows.
  FacilityWindows<GtkWebWindow> windows_;
  FacilityThreads threads_;
  std::unique_ptr<TestAutomation> automation_;
};

// Sets up the bridge and the signals first and starts loading last, so that the first page already
// finds the script and no load event goes unheard. Loading begins before show(), so a page may
// finish before its window appears.
GtkWebWindow::GtkWebWindow(GtkFacility& facility, WindowOptions options)
    : facility_(facility),
      options_(std::move(options)),
      origin_(url_origin(options_.url)),
      state_(facility.threads()) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string script = bridge_user_script(options_.bridge_methods, BRIDGE_CHANNEL);
  // Injected at document start, the API exists before the page's own scripts run; top frame only,
  // so embedded frames do not get it. The two null lists put no limit on the addresses, which is
  // why on_script_message checks the origin itself.
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);
  webkit_user_content_manager_register_script_message_handler(content, BRIDGE_CHANNEL);
  // The detail after "::" must equal BRIDGE_CHANNEL, the name registered above; if they differ,
  // messages arrive without reaching the handler.
  g_signal_connect(content, "script-message-received::norimoDesktop", G_CALLBACK(on_script_message),
                   this);

  view_ = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(content));
  g_object_unref(content);  // the view holds its own reference
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);

  widget_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(widget_), options_.title.c_str());
  set_window_icon(GTK_WINDOW(widget_));
  gtk_window_set_default_size(GTK_WINDOW(widget_), options_.width, options_.height);
  gtk_container_add(GTK_CONTAINER(widget_), GTK_WIDGET(view_));
  // Being mapped is what counts as shown, and it releases the threads in wait_until_shown().
  g_signal_connect(widget_, "map", G_CALLBACK(on_map), this);
  g_signal_connect(widget_, "destroy", G_CALLBACK(on_destroy), this);
  webkit_web_view_load_uri(view_, options_.url.c_str());
}

void GtkWebWindow::show() {
  gtk_widget_show_all(widget_);
}

// Supplies this window's state and the GTK way of posting to the shared function; the desktop::
// prefix is needed because the member has the same name. Calling it on the main thread would block
// the loop that must run the work.
template <typename T>
std::optional<T> GtkWebWindow::run_dialog_on_main(std::function<T()> work) {
  return desktop::run_dialog_on_main<T>(state_, facility_.threads(), post_to_main, std::move(work));
}

void add_file_filters(GtkFileChooser* chooser, const FileFilters& filters) {
  for (const std::string& text : filters) {
    // The dialog lists the filter under its full text, parentheses included, while the patterns do
    // the matching.
    const ParsedFilter parsed = parse_file_filter(text);
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, parsed.name.c_str());
    for (const std::string& pattern : parsed.patterns) {
      gtk_file_filter_add_pattern(filter, pattern.c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
}

// Runs the file chooser modally with `filters` and releases it: the chosen file, or nothing.
std::vector<fs::path> run_file_chooser(GtkFileChooserNative* dialog, const FileFilters& filters) {
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  add_file_filters(chooser, filters);
  std::vector<fs::path> paths;
  // Runs a nested main loop until the user answers, so other events and posted work go on
  // meanwhile. Anything but accept leaves the result empty.
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    // The name is null when the choice has no local path; otherwise it is a copy that must be
    // freed here.
    if (char* name = gtk_file_chooser_get_filename(chooser)) {
      paths.emplace_back(name);
      g_free(name);
    }
  }
  // A native dialog is a plain object and not a widget, so dropping the reference from its
  // creation releases it.
  g_object_unref(dialog);
  return paths;
}

std::vector<fs::path> GtkWebWindow::open_file_dialog(const std::string& title,
                                                     const FileFilters& filters) {
  // The scripted answer comes on the calling thread without GTK, but still waits for the window,
  // as a real dialog would.
  if (TestAutomation* automation = facility_.automation()) {
    if (!state_.wait_until_shown()) return {};
    return automation->answer_open(title, filters);
  }
  // Title and filters are captured by value, because the caller may give up when the loop ends
  // while the closure is still queued.
  auto chosen = run_dialog_on_main<std::vector<fs::path>>([this, title, filters] {
    return run_file_chooser(
        gtk_file_chooser_native_new(title.c_str(), GTK_WINDOW(widget_),
                                    GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr),
        filters);
  });
  // A cancelled dialog and one that could not run both come back as an empty list.
  return chosen.value_or(std::vector<fs::path>{});
}

std::vector<fs::path> GtkWebWindow::save_file_dialog(const std::string& default_name,
                                                     const FileFilters& filters) {
  if (TestAutomation* automation = facility_.automation()) {
    if (!state_.wait_until_shown()) return {};
    return automation->answer_save(default_name, filters);
  }
  auto chosen = run_dialog_on_main<std::vector<fs::path>>([this, default_name, filters] {
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        "Save", GTK_WINDOW(widget_), GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    // GTK asks before an existing file is chosen, so a returned path already has the user's
    // consent to replace it.
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_current_name(chooser, default_name.c_str());
    return run_file_chooser(dialog, filters);
  });
  return chosen.value_or(std::vector<fs::path>{});
}

// Has three results: true for OK, false for Cancel or a dismissed dialog, and nothing when the
// question could not be asked because the window closed or the loop ended.
std::optional<bool> GtkWebWindow::confirm_dialog(const std::string& title,
                                                 const std::string& message) {
  if (TestAutomation* automation = facility_.automation()) {
    if (!state_.wait_until_shown()) return std::nullopt;
    return automation->answer_confirm(title, message);
  }
  return run_dialog_on_main<bool>([this, title, message] {
    // The message goes through "%s" because GTK treats this argument as a printf format; a text
    // such as "100% done" would otherwise be misread.
    GtkWidget* dialog = gtk_message_dialog_new(
        GTK_WINDOW(widget_), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        GTK_MESSAGE_QUESTION, GTK_BUTTONS_OK_CANCEL, "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    const int response = gtk_dialog_run(GTK_DIALOG(dialog));
    if (response != GTK_RESPONSE_NONE) gtk_widget_destroy(dialog);  // NONE: destroyed with us
    return response == GTK_RESPONSE_OK;
  });
}

bool GtkWebWindow::wait_loaded(std::chrono::milliseconds timeout) {
  return state_.wait_loaded(timeout);
}

void GtkWebWindow::on_map(GtkWidget*, gpointer self) {
  static_cast<GtkWebWindow*>(self)->state_.mark_shown();
}

// The order matters: window_closed() counts the windows not marked closed, so marking comes first.
// The pointers are cleared because the widgets are going away while this object lives on, and
// queued scripts or test callbacks may still arrive.
void GtkWebWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<GtkWebWindow*>(self);
  window->state_.mark_closed();
  window->widget_ = nullptr;
  window->view_ = nullptr;
  window_logger().info("window closed");
  window->facility_.window_closed();
}

void GtkWebWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  // WebKit also reports the start, redirects and the commit of a load; waiters care about its end.
  if (event != WEBKIT_LOAD_FINISHED) return;
  auto* window = static_cast<GtkWebWindow*>(self);
  window->state_.mark_loaded();
  if (window->facility_.automation() && !window->automation_started_) {
    window->automation_started_ = true;
    window->run_automation();
  }
}

void GtkWebWindow::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                     gpointer self) {
  auto* window = static_cast<GtkWebWindow*>(self);
  // A message may still be delivered after the window was destroyed.
  if (window->view_ == nullptr) return;
  // Only the program's own page may call it, never a page it was navigated to.
  const char* uri = webkit_web_view_get_uri(window->view_);
  if (uri == nullptr || url_origin(uri) != window->origin_) {
    window_logger().warning(std::string("bridge call from a foreign page ignored: ") +
                            (uri ? uri : "(none)"));
    return;
  }
  // The value belongs to the result and must not be released here, while the text made from it is
  // a copy to free.
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  char* text = jsc_value_to_string(value);
  std::optional<BridgeCall> call = parse_bridge_message(text ? text : "");
  g_free(text);
  if (!call) return;
  // The handler runs on a worker thread, so its answer is posted back to the main thread before it
  // touches the view. The raw pointer holds because the facility joins its threads before its
  // windows are destroyed.
  dispatch_bridge_call(window->facility_.threads(), window->options_.bridge, std::move(*call),
                       [window](const std::string& script) {
                         post_to_main([window, script] { window->run_page_script(script); });
                       });
}

void GtkWebWindow::run_page_script(const std::string& script) {
  if (view_ == nullptr) return;  // the window closed meanwhile
  // The length -1 means the script ends at its null character. No callback is given, since the
  // settle script returns nothing of interest.
  webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
}

// Runs the steps in a chain, each started from the previous one's callback: probe, answer file,
// screenshot, close. An empty probe goes straight to the screenshot.
void GtkWebWindow::run_automation() {
  TestAutomation* automation = facility_.automation();
  if (automation->probe().empty()) {
    take_screenshot_then_close();
    return;
  }
  // The probe is the body of an async function, so it may await and must use return to hand over
  // its answer.
  webkit_web_view_call_async_javascript_function(
      view_, automation->probe().c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer self) {
        auto* window = static_cast<GtkWebWindow*>(self);
        GError* error = nullptr;
        // A probe that throws or rejects gives null and sets the error, which is written out as an
        // object with the key probe_error.
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        std::string answer;
        if (value != nullptr) {
          char* json = jsc_value_to_json(value, 0);
          // A value with no JSON form, such as undefined, is recorded as "null".
          answer = json ? json : "null";
          g_free(json);
          g_object_unref(value);
        } else {
          answer = Json{{"probe_error", error ? error->message : "unknown"}}.dump();
          g_clear_error(&error);
        }
        if (const auto& out = window->facility_.automation()->probe_out()) {
          // Caught here because an exception must not pass through the C code that called this
          // callback.
          try {
            write_whole_file(*out, answer);
          } catch (const std::exception& failure) {
            window_logger().error(std::string("probe result not written: ") + failure.what());
          }
        }
        // The window may have closed while the probe ran, leaving no view to capture.
        if (window->view_ != nullptr) window->take_screenshot_then_close();
      },
      this);
}

void GtkWebWindow::take_screenshot_then_close() {
  TestAutomation* automation = facility_.automation();
  const auto close_if_asked = [](GtkWebWindow* window) {
    if (window->facility_.automation()->close_after_probe() && window->widget_ != nullptr) {
      gtk_window_close(GTK_WINDOW(window->widget_));
    }
  };
  // Without a screenshot path, the chain ends here with the optional close.
  if (!automation->screenshot()) {
    close_if_asked(this);
    return;
  }
  webkit_web_view_get_snapshot(
      view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer self) {
        auto* window = static_cast<GtkWebWindow*>(self);
        GError* error = nullptr;
        cairo_surface_t* surface =
            webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
        // Dereferenced without a test, since the snapshot is requested only when a path is set.
        const fs::path path = *window->facility_.automation()->screenshot();
        if (surface != nullptr) {
          if (cairo_surface_write_to_png(surface, path.c_str()) != CAIRO_STATUS_SUCCESS) {
            window_logger().error("screenshot not written: " + path.string());
          }
          cairo_surface_destroy(surface);
        } else {
          window_logger().error(std::string("screenshot failed: ") +
                                (error ? error->message : "?"));
          g_clear_error(&error);
        }
        // Closing waits until the image has been handled, and happens after a failed screenshot
        // too, so that an automated run still ends.
        if (window->widget_ != nullptr && window->facility_.automation()->close_after_probe()) {
          gtk_window_close(GTK_WINDOW(window->widget_));
        }
      },
      this);
}

}  // namespace

// Throws when no display can be opened, as the facility's constructor initializes GTK.
std::unique_ptr<WindowFacility> make_window_facility() {
  return std::make_unique<GtkFacility>();
}

}  // namespace norimo::desktop
