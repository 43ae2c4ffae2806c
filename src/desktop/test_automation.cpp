/*
 * Replays scripted answers in place of the window's dialogs and logs each one. The constructor
 * turns the script into one queue per dialog kind plus the probe settings. Each answer method then
 * takes the front of its queue and passes the outcome to record(). One mutex guards the queues and
 * the log together.
 */
#include "desktop/test_automation.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "desktop/file_ops.h"

namespace norimo::desktop {

namespace fs = std::filesystem;

namespace {

// A missing member gives an empty queue, so those dialogs are all cancelled. An explicit null is
// present but not an array, and therefore throws.
std::deque<Json> answers(const Json& script, const char* name) {
  if (!script.contains(name)) return {};
  const Json& list = script.at(name);
  if (!list.is_array()) throw std::invalid_argument(std::string(name) + " must be an array");
  return std::deque<Json>(list.begin(), list.end());
}

// Unlike in answers(), null here means the same as a missing member.
std::optional<fs::path> optional_path(const Json& script, const char* name) {
  if (!script.contains(name) || script.at(name).is_null()) return std::nullopt;
  if (!script.at(name).is_string())
    throw std::invalid_argument(std::string(name) + " must be text");
  return fs::path(script.at(name).get<std::string>());
}

}  // namespace

TestAutomation::TestAutomation(const Json& script) {
  if (!script.is_object()) throw std::invalid_argument("the automation script must be an object");
  save_answers_ = answers(script, "save");
  open_answers_ = answers(script, "open");
  confirm_answers_ = answers(script, "confirm");
  dialog_log_ = optional_path(script, "dialog_log");
  probe_out_ = optional_path(script, "probe_out");
  screenshot_ = optional_path(script, "screenshot");
  if (script.contains("probe")) probe_ = script.at("probe").get<std::string>();
  if (script.contains("close")) close_ = script.at("close").get<bool>();
}

std::unique_ptr<TestAutomation> TestAutomation::from_environment() {
  const char* file = std::getenv(kTestAutomationVariable);
  if (file == nullptr || *file == '\0') return nullptr;
  // Read, parse and script errors all leave as one exception type, prefixed with the variable's
  // name to show where the bad file came from.
  try {
    return std::make_unique<TestAutomation>(Json::parse(read_whole_file(file)));
  } catch (const std::exception& failure) {
    throw std::runtime_error(std::string(kTestAutomationVariable) + ": " + failure.what());
  }
}

std::vector<fs::path> TestAutomation::answer_save(const std::string& default_name,
                                                  const std::vector<std::string>& filters) {
  // Held until the entry is logged, so that the log's order matches the order in which answers
  // were used up.
  std::lock_guard lock(mutex_);
  // Stays null when the queue has run out, which is logged as null and returned as a cancelled
  // dialog.
  Json answer = nullptr;
  if (!save_answers_.empty()) {
    answer = save_answers_.front();
    save_answers_.pop_front();
  }
  record(Json{{"dialog", "save"},
              {"default_name", default_name},
              {"filters", filters},
              {"answer", answer}});
  if (!answer.is_string()) return {};
  return {fs::path(answer.get<std::string>())};
}

std::vector<fs::path> TestAutomation::answer_open(const std::string& title,
                                                  const std::vector<std::string>& filters) {
  std::lock_guard lock(mutex_);
  Json answer = nullptr;
  if (!open_answers_.empty()) {
    answer = open_answers_.front();
    open_answers_.pop_front();
  }
  record(Json{{"dialog", "open"}, {"title", title}, {"filters", filters}, {"answer", answer}});
  // Anything but text counts as Cancel, a number as much as null.
  if (!answer.is_string()) return {};
  return {fs::path(answer.get<std::string>())};
}

bool TestAutomation::answer_confirm(const std::string& title, const std::string& message) {
  std::lock_guard lock(mutex_);
  bool confirmed = false;
  if (!confirm_answers_.empty()) {
    // Only the exact text "ok" confirms; "OK" or true is taken, and logged, as "cancel".
    confirmed = confirm_answers_.front() == "ok";
    confirm_answers_.pop_front();
  }
  record(Json{{"dialog", "confirm"},
              {"title", title},
              {"message", message},
              {"answer", confirmed ? "ok" : "cancel"}});
  return confirmed;
}

// The caller must hold mutex_. The log is opened anew for each entry and closed on return, so a
// reader sees every finished dialog without waiting for the program to end.
void TestAutomation::record(Json entry) {
  if (!dialog_log_) return;
  std::ofstream log(*dialog_log_, std::ios::app | std::ios::binary);
  // Indent -1 keeps the entry on one line, with newlines in its texts escaped; false leaves
  // non-ASCII text as UTF-8.
  log << entry.dump(-1, ' ', false) << '\n';
}

}  // namespace norimo::desktop
