#include "mcp/storage_slot.h"

namespace norimo::mcp {

const Storage& StorageSlot::get() {
  // Every change the assistant makes is recorded as coming from it.
  if (!storage_) storage_ = std::make_unique<Storage>(db_path_, ChangeOrigin::Mcp);
  return *storage_;
}

StorageSlot& process_storage_slot() {
  static StorageSlot slot;
  return slot;
}

}  // namespace norimo::mcp
