#include "http/backup_routes.h"

#include <fcntl.h>
#include <httplib.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include "http/api.h"
#include "http/download_names.h"
#include "http/http_answers.h"
#include "http/streamed_answer.h"
#include "norimo/flows/backup_archive.h"
#include "norimo/flows/backup_restore.h"
#include "norimo/flows/book_snapshot.h"
#include "norimo/flows/restore.h"
#include "norimo/flows/restore_swap.h"
#include "norimo/model/errors.h"
#include "norimo/platform/file_descriptor.h"
#include "norimo/platform/private_files.h"

namespace norimo::http {

namespace fs = std::filesystem;

namespace {

// Restores of this process, one at a time; the RestoreLock orders them with other processes.
std::mutex restore_mutex;

// Room for the multipart framing around the file part.
constexpr std::uint64_t kFramingBytes = 64 * 1024;
// A body that is not a multipart upload is read and dropped up to this size.
constexpr std::uint64_t kIgnoredBodyBytes = 1024 * 1024;

void answer_no_file(httplib::Response& res) {
  answer_json(
      res, error_envelope("no_file_uploaded", "ファイルが指定されていません (field name: 'file')"));
}

void answer_too_large(httplib::Response& res) {
  answer_refusal(res, RefusalKind::TooLarge, upload_too_large_envelope()["error"]);
  // The rest of the body stays unread: the connection cannot serve another request.
  res.set_header("Connection", "close");
}

void export_backup(const httplib::Request&, httplib::Response& res) {
  const auto now = std::chrono::system_clock::now();
  const auto storage = get_storage();
  // Taken before the answer starts, so that a book that stays locked is answered 503; removed
  // when the answer is done or the client went away.
  auto snapshot = std::make_shared<const DatabaseSnapshot>(snapshot_book(*storage));
  res.set_header("Content-Disposition",
                 "attachment; filename=\"" + backup_download_name(now) + "\"");
  answer_streamed(res, "application/zip", "backup archive",
                  [storage, snapshot, now](const ExportSink& sink) {
                    return write_backup_archive(*storage, *snapshot, sink, now);
                  });
}

// The upload file being received: private, beside the database, removed unless handed over.
// Nothing is created before the first byte of the file arrives, so that an empty upload leaves
// no trace; while it is received the file is locked (lock_upload_file), so that a program
// starting meanwhile does not take it for a leftover of a killed restore.
class Upload {
 public:
  explicit Upload(fs::path db_path) : db_path_(std::move(db_path)) {}
  Upload(const Upload&) = delete;
  Upload& operator=(const Upload&) = delete;
  ~Upload() {
    if (opened_ && !handed_over_) ::unlink(path_.c_str());
  }

  bool write(const char* data, std::size_t length) {
    if (length == 0) return true;
    try {
      if (!opened_) open();
      write_all(file_, std::string_view(data, length), path_);
      return true;
    } catch (const std::system_error& failure) {
      error_ = failure.code().value();
      return false;
    }
  }

  // Whether any byte of the file arrived.
  bool received() const { return opened_; }

  // Closes the file and gives it to the restore, which removes or keeps it. The caller holds
  // the RestoreLock by now, which keeps other programs from removing it.
  const fs::path& hand_over() {
    file_.close(path_);
    handed_over_ = true;
    return path_;
  }

  int error() const { return error_; }

 private:
  void open() {
    if (db_path_.has_parent_path()) create_private_directories(db_path_.parent_path());
    for (;;) {
      path_ = upload_path_for(db_path_);
      file_ = open_private(path_, O_EXCL | O_TRUNC);
      opened_ = true;
      if (lock_upload_file(file_.get())) return;
      file_.close(path_);  // removed as a leftover just now: another name
    }
  }

  fs::path db_path_;
  fs::path path_;
  FileDescriptor file_;
  int error_ = 0;
  bool opened_ = false;
  bool handed_over_ = false;
};

void import_db(const httplib::Request& req, httplib::Response& res,
               const httplib::ContentReader& content_reader) {
  const auto storage = get_storage();
  if (req.has_header("Content-Length") && req.get_header_value<std::uint64_t>("Content-Length") >
                                              MAX_RESTORE_UPLOAD_BYTES + kFramingBytes) {
    answer_too_large(res);
    return;
  }
  if (!req.is_multipart_form_data()) {
    std::uint64_t dropped = 0;
    const bool read = content_reader([&dropped](const char*, std::size_t length) {
      dropped += length;
      return dropped <= kIgnoredBodyBytes;
    });
    answer_no_file(res);
    if (!read) res.set_header("Connection", "close");
    return;
  }

  Upload upload(storage->db_path());
  bool in_file_part = false;
  bool file_seen = false;
  bool too_large = false;
  std::optional<std::string> uploaded_name;
  std::uint64_t received = 0;
  const bool complete = content_reader(
      [&](const httplib::MultipartFormData& part) {
        // The first part named "file" is the upload; any other part is read past.
        in_file_part = part.name == "file" && !file_seen;
        if (in_file_part) {
          file_seen = true;
          if (!part.filename.empty()) uploaded_name = part.filename;
        }
        return true;
      },
      [&](const char* data, std::size_t length) {
        if (!in_file_part) return true;
        received += length;
        if (received > MAX_RESTORE_UPLOAD_BYTES) {
          too_large = true;
          return false;
        }
        return upload.write(data, length);
      });
  if (too_large) {
    answer_too_large(res);
    return;
  }
  if (upload.error() != 0) {
    answer_json(res, error_envelope("corrupted_database",
                                    "アップロードファイルの保存に失敗: " +
                                        std::generic_category().message(upload.error())));
    res.set_header("Connection", "close");
    return;
  }
  if (!complete) {
    answer_refusal(res, Refusal{RefusalKind::MalformedBody,
                                "アップロードを最後まで受け取れませんでした", "file"});
    res.set_header("Connection", "close");
    return;
  }
  if (!file_seen) {
    answer_no_file(res);
    return;
  }
  if (!upload.received()) {
    answer_json(res, error_envelope("no_file_uploaded", "アップロードされたファイルが空です"));
    return;
  }
  // Only a whole upload takes the restore's locks: one restore at a time, here and in the other
  // programs on the book.
  const std::lock_guard one_restore_here(restore_mutex);
  const RestoreLock one_restore_anywhere = RestoreLock::take(storage->db_path());
  answer_json(res, restore_upload(upload.hand_over(), storage->db_path(), uploaded_name));
}

}  // namespace

void add_backup_routes(httplib::Server& server) {
  server.Get("/api/export/backup", export_backup);
  server.Post("/api/import/db", import_db);
}

}  // namespace norimo::http
