// The one Storage of the norimo-mcp process, created on first use.
//
// `get` constructs the Storage on its first call (which creates the database file and brings
// its schema up to date) and hands out the same one afterwards. When construction throws, the
// exception reaches the caller and the slot stays empty, so the next call tries again. Nothing
// touches the database before the first `get`. Each `get` first finishes a restore that was
// interrupted (restore_swap.h): at the first call always, later when a journal is there.
//
// A slot told `open_existing_only` (the read-only mode) never creates a file or folder: while
// no database file exists at its path, `get` throws ToolError ("家計簿のデータベースが見つかりま
// せん: <path>"), which the model sees as the tool's answer, rather than answering from an empty
// book made at a mistyped path. In the normal mode the same holds while a Reading of the slot
// lives (around every read-only tool, tool_table.h): a question never creates the book, only a
// change does.
//
// One thread: norimo-mcp serves one call at a time, so the slot has no lock.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

#include "norimo/storage/storage.h"

namespace norimo::mcp {

class StorageSlot {
 public:
  // nullopt: the default database path (NORIMO_DB_PATH or ~/.norimo/norimo.db), read at the
  // first `get`.
  explicit StorageSlot(std::optional<std::filesystem::path> db_path = std::nullopt)
      : db_path_(std::move(db_path)) {}
  StorageSlot(const StorageSlot&) = delete;
  StorageSlot& operator=(const StorageSlot&) = delete;

  // Throws StorageError when the database cannot be created or opened.
  const Storage& get();
  bool filled() const { return storage_ != nullptr; }
  void open_existing_only() { existing_only_ = true; }

  // For the span of a read: `get` then opens an existing book only.
  class Reading {
   public:
    explicit Reading(StorageSlot& slot) : slot_(slot), before_(slot.reading_) {
      slot.reading_ = true;
    }
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;
    ~Reading() { slot_.reading_ = before_; }

   private:
    StorageSlot& slot_;
    bool before_;
  };

 private:
  std::optional<std::filesystem::path> db_path_;
  std::unique_ptr<Storage> storage_;
  bool existing_only_ = false;
  bool reading_ = false;
};

// The process-wide slot of norimo-mcp.
StorageSlot& process_storage_slot();

}  // namespace norimo::mcp
