/*
 * Deletes one receipt in two steps, a check of the caller's tag condition and then a removal tied
 * to the tag that check yielded; refusals become JSON answers, while exceptions other than
 * ReceiptChanged reach the caller.
 */
#include "norimo/flows/deletion.h"

#include <optional>

#include "norimo/flows/tag_condition_check.h"
#include "norimo/model/errors.h"
#include "norimo/storage/receipt_history.h"

namespace norimo {

Json delete_one(const std::string& receipt_id, const Storage& storage,
                const TagCondition* condition) {
  // Removed only while it is still the receipt that met the condition.
  TagConditionCheck check = check_tag_condition(receipt_id, storage, condition, "deleted");
  if (check.refusal) return std::move(*check.refusal);
  const std::optional<std::string>& expected_tag = check.expected_tag;
  Json answer = object_with_room(3);
  answer["id"] = receipt_id;
  try {
    answer["deleted"] = storage.remove(receipt_id, expected_tag);
  } catch (const ReceiptChanged& changed) {
    // The answer is built from the receipt and tag the exception carries, so no second read can
    // show yet another state.
    return precondition_failed_form(receipt_id, "deleted", changed.current(),
                                    changed.current_tag());
  }
  // An unknown id is an ordinary answer, with "error" as its third member.
  if (!answer["deleted"].get<bool>()) {
    answer["error"] = error_object("not_found", receipt_not_found_message(receipt_id));
  }
  return answer;
}

bool deleted_into_trash(const std::string& receipt_id, const Storage& storage) {
  return is_in_trash(storage, receipt_id);
}

}  // namespace norimo
