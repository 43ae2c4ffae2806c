// A receiver of an export that takes the first piece and then stalls, as a slow reader does,
// until the test lets it go on: the export is held in the middle of its text while the test
// acts on the book. sink() is handed to the exporting thread; the rest is called by the test.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>

#include "norimo/flows/export_stream.h"

namespace norimo::testing {

class StalledReceiver {
 public:
  ExportSink sink() {
    return [this](std::string_view piece) {
      std::unique_lock lock(mutex_);
      text_.append(piece);
      first_piece_ = true;
      changed_.notify_all();
      changed_.wait(lock, [this] { return may_go_on_; });
      return true;
    };
  }

  void wait_for_first_piece() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return first_piece_; });
  }

  void let_go_on() {
    {
      std::lock_guard lock(mutex_);
      may_go_on_ = true;
    }
    changed_.notify_all();
  }

  // What was received; read after the exporting thread has been joined.
  const std::string& text() const { return text_; }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool first_piece_ = false;
  bool may_go_on_ = false;
  std::string text_;
};

}  // namespace norimo::testing
