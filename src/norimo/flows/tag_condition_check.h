// The first step of a conditional change of one stored receipt (deletion, review mark): the
// caller's tag condition (receipt_tag.h) checked against the receipt as it is now, before the
// change is written. The writing transaction then checks the tag that passed once more, so that
// a receipt changed in between is kept as well.
//
// Failures of the database itself throw StorageError.
//
// Thread-safety: no state of its own; any thread.
#pragma once

#include <optional>
#include <string>

#include "norimo/model/models.h"
#include "norimo/model/receipt_tag.h"
#include "norimo/storage/storage.h"

namespace norimo {

struct TagConditionCheck {
  // The tag the write must still find; nothing without a condition or without the receipt
  // (the write then answers the receipt's absence itself).
  std::optional<std::string> expected_tag;
  // The precondition_failed answer (with `done_member` false) when the receipt does not meet
  // the condition; nothing when the change may go ahead.
  std::optional<Json> refusal;
};

TagConditionCheck check_tag_condition(const std::string& receipt_id, const Storage& storage,
                                      const TagCondition* condition, const char* done_member);

}  // namespace norimo
