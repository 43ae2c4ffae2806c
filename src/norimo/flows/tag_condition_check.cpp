/*
 * Reads the receipt once and leaves either a refusal or the tag that passed, never both.
 */
#include "norimo/flows/tag_condition_check.h"

#include <utility>

namespace norimo {

TagConditionCheck check_tag_condition(const std::string& receipt_id, const Storage& storage,
                                      const TagCondition* condition, const char* done_member) {
  TagConditionCheck check;
  // Without a condition the receipt is not read at all, and both members stay empty.
  if (!condition) return check;
  const Json current = storage.get(receipt_id);
  if (current.is_null()) return check;
  std::string tag = receipt_tag(current);
  if (!condition->admits(tag)) {
    check.refusal = precondition_failed_form(receipt_id, done_member, current, tag);
  } else {
    check.expected_tag = std::move(tag);
  }
  return check;
}

}  // namespace norimo
