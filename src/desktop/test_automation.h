// Test-only automation of the desktop window, switched on by the environment variable
// NORIMO_TEST_AUTOMATION naming a JSON file. Never set it in normal use: it answers the
// window's dialogs without showing them. The file's members, all optional:
//
//   "save":       answers of the save-file dialogs, in order: a path, or null for Cancel
//   "open":       answers of the open-file dialogs, in order: a path, or null for Cancel
//   "confirm":    answers of the OK/Cancel dialogs, in order: "ok" or "cancel"
//                 (a dialog without an answer left is cancelled)
//   "dialog_log": file to which every dialog is appended as one JSON line
//                 {"dialog": "save"|"confirm", ... its texts ..., "answer": ...}
//   "probe":      body of an async JavaScript function run in the page once it has loaded
//                 (it may await); its JSON result, or {"probe_error": message}, is written to
//   "probe_out":  this file
//   "screenshot": PNG file of the web view, taken after the probe
//   "close":      true: close the window after the probe and the screenshot, as the user would
//
// Thread-safe: dialogs may be answered from any thread.
#pragma once

#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "norimo/model/models.h"

namespace norimo::desktop {

inline constexpr const char* kTestAutomationVariable = "NORIMO_TEST_AUTOMATION";

class TestAutomation {
 public:
  // Parses a script as above; throws std::invalid_argument for members of the wrong type.
  explicit TestAutomation(const Json& script);
  TestAutomation(const TestAutomation&) = delete;
  TestAutomation& operator=(const TestAutomation&) = delete;

  // The script named by NORIMO_TEST_AUTOMATION; nothing when the variable is unset or empty.
  // Throws std::runtime_error when the file cannot be read or parsed.
  static std::unique_ptr<TestAutomation> from_environment();

  std::vector<std::filesystem::path> answer_save(const std::string& default_name,
                                                 const std::vector<std::string>& filters);
  std::vector<std::filesystem::path> answer_open(const std::string& title,
                                                 const std::vector<std::string>& filters);
  bool answer_confirm(const std::string& title, const std::string& message);

  const std::string& probe() const { return probe_; }
  const std::optional<std::filesystem::path>& probe_out() const { return probe_out_; }
  const std::optional<std::filesystem::path>& screenshot() const { return screenshot_; }
  bool close_after_probe() const { return close_; }

 private:
  void record(Json entry);

  std::mutex mutex_;
  std::deque<Json> save_answers_;
  std::deque<Json> open_answers_;
  std::deque<Json> confirm_answers_;
  std::optional<std::filesystem::path> dialog_log_;
  std::string probe_;
  std::optional<std::filesystem::path> probe_out_;
  std::optional<std::filesystem::path> screenshot_;
  bool close_ = false;
};

}  // namespace norimo::desktop
