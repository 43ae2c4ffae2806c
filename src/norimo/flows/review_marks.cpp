/*
 * Runs the caller's condition first and hands the tag that passed to the marking write, so a
 * receipt that changes between the two steps ends in the ReceiptChanged answer and is not marked.
 */
#include "norimo/flows/review_marks.h"

#include <optional>

#include "norimo/flows/tag_condition_check.h"
#include "norimo/model/errors.h"
#include "norimo/storage/storage_review.h"

namespace norimo {

Json mark_reviewed(const std::string& receipt_id, const Storage& storage,
                   const TagCondition* condition) {
  // Marked only while it is still the receipt that met the condition.
  TagConditionCheck check = check_tag_condition(receipt_id, storage, condition, "reviewed");
  if (check.refusal) return std::move(*check.refusal);
  const std::optional<std::string>& expected_tag = check.expected_tag;
  Json answer = object_with_room(3);
  answer["id"] = receipt_id;
  std::optional<std::string> tag;
  try {
    tag = mark_receipt_reviewed(storage, receipt_id, expected_tag);
  } catch (const ReceiptChanged& changed) {
    return precondition_failed_form(receipt_id, "reviewed", changed.current(),
                                    changed.current_tag());
  }
  // A missing receipt gets through the check without a refusal, so its absence first shows here,
  // as a write that returned no tag.
  answer["reviewed"] = tag.has_value();
  if (tag) {
    answer["etag"] = *tag;
  } else {
    answer["error"] = error_object("not_found", receipt_not_found_message(receipt_id));
  }
  return answer;
}

}  // namespace norimo
