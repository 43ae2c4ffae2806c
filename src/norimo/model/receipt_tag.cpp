/*
 * Hashes a receipt's JSON text into its tag, matches tags against a caller's condition, and builds
 * the refusal answer with the current state.
 */
#include "norimo/model/receipt_tag.h"

#include <algorithm>

#include "norimo/model/errors.h"
#include "norimo/platform/sha256.h"

namespace norimo {

std::string receipt_tag(const Json& document) {
  // The hash covers the exact text, so dumping with indentation, for example, would change every
  // tag.
  return sha256_hex(document.dump());
}

std::string bare_tag(std::string_view text) {
  // The length test keeps a lone quote mark, both front and back at once, from underflowing size()
  // - 2.
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    text = text.substr(1, text.size() - 2);
  }
  return std::string(text);
}

bool TagCondition::admits(const std::string& tag) const {
  return any || std::find(tags.begin(), tags.end(), tag) != tags.end();
}

std::string receipt_changed_message(const std::string& receipt_id) {
  return "レシート " + receipt_id +
         " は読み込んだ後に別の画面か別のプログラムで変更されたため、変更しませんでした。"
         "今の内容を確かめてから、もう一度操作してください";
}

Json precondition_failed_form(const std::string& receipt_id, const char* done_member,
                              const Json& current, const std::string& current_tag) {
  Json result = object_with_room(5);
  result["id"] = receipt_id;
  result[done_member] = false;
  result["error"] = error_object("precondition_failed", receipt_changed_message(receipt_id));
  result["etag"] = current_tag;
  result["receipt"] = current;
  return result;
}

}  // namespace norimo
