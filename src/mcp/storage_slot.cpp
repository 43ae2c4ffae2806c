#include "mcp/storage_slot.h"

#include <system_error>

#include "mcp/server.h"

namespace norimo::mcp {

const Storage& StorageSlot::get() {
  if (!storage_ && existing_only_) {
    const std::filesystem::path path = db_path_.value_or(default_db_path());
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
      throw ToolError("家計簿のデータベースが見つかりません: " + path.string());
    }
  }
  if (!storage_) storage_ = std::make_unique<Storage>(db_path_);
  return *storage_;
}

StorageSlot& process_storage_slot() {
  static StorageSlot slot;
  return slot;
}

}  // namespace norimo::mcp
