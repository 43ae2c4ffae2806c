#include "mcp/storage_slot.h"

namespace norimo::mcp {

const Storage& StorageSlot::get() {
  if (!storage_) storage_ = std::make_unique<Storage>(db_path_);
  return *storage_;
}

StorageSlot& process_storage_slot() {
  static StorageSlot slot;
  return slot;
}

}  // namespace norimo::mcp
