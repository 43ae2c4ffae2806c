#include "mcp/storage_slot.h"

#include <system_error>

#include "mcp/server.h"
#include "norimo/flows/restore_swap.h"

namespace norimo::mcp {

const Storage& StorageSlot::get() {
  if (!storage_) {
    const std::filesystem::path path = db_path_.value_or(default_db_path());
    // A restore the desktop window was running when it was killed is finished before the book
    // is read, so that its database and photos are used together. Where no restore left a trace
    // this touches nothing.
    settle_interrupted_restore(path, true);
    if (existing_only_ || reading_) {
      std::error_code error;
      if (!std::filesystem::is_regular_file(path, error)) {
        std::string message = "家計簿のデータベースが見つかりません: " + path.string();
        // A server that may write makes the book at its first registration; until then a read
        // is either too early or aimed at a misspelt path, and the model can tell the user which.
        if (!existing_only_) {
          message += "（まだレシートが登録されていないか、NORIMO_DB_PATH のパスが違います。"
                     "レシートを登録するとこの場所に作られます）";
        }
        throw ToolError(message);
      }
    }
    // Every change the assistant makes is recorded as coming from it.
    storage_ = std::make_unique<Storage>(db_path_, ChangeOrigin::Mcp);
  } else {
    settle_interrupted_restore(storage_->db_path(), false);
  }
  return *storage_;
}

StorageSlot& process_storage_slot() {
  static StorageSlot slot;
  return slot;
}

}  // namespace norimo::mcp
