#include "norimo/flows/review_marks.h"

#include <optional>

#include "norimo/model/errors.h"
#include "norimo/storage/storage_review.h"

namespace norimo {

Json mark_reviewed(const std::string& receipt_id, const Storage& storage,
                   const TagCondition* condition) {
  std::optional<std::string> expected_tag;
  if (condition) {
    const Json current = storage.get(receipt_id);
    if (!current.is_null()) {
      std::string tag = receipt_tag(current);
      if (!condition->admits(tag)) {
        return precondition_failed_form(receipt_id, "reviewed", current, tag);
      }
      // Marked only while it is still the receipt that met the condition.
      expected_tag = std::move(tag);
    }
  }
  Json answer = object_with_room(3);
  answer["id"] = receipt_id;
  std::optional<std::string> tag;
  try {
    tag = mark_receipt_reviewed(storage, receipt_id, expected_tag);
  } catch (const ReceiptChanged& changed) {
    return precondition_failed_form(receipt_id, "reviewed", changed.current(),
                                    changed.current_tag());
  }
  answer["reviewed"] = tag.has_value();
  if (tag) {
    answer["etag"] = *tag;
  } else {
    answer["error"] = error_object("not_found", receipt_not_found_message(receipt_id));
  }
  return answer;
}

}  // namespace norimo
