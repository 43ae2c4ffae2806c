#include "norimo/flows/update.h"

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "norimo/flows/receipt_photos.h"
#include "norimo/model/errors.h"
#include "norimo/model/patches.h"
#include "norimo/model/validation.h"

namespace norimo {
namespace {

Json error_form(const std::string& receipt_id, const std::string& code,
                const std::string& message) {
  Json result = Json::object();
  result["id"] = receipt_id;
  result["updated"] = false;
  result["error"] = error_object(code, message);
  return result;
}

Json outcome_form(const std::string& receipt_id, bool updated,
                  const std::vector<std::string>& warnings, Json diff) {
  Json result = Json::object();
  result["id"] = receipt_id;
  result["updated"] = updated;
  result["warnings"] = warnings;
  result["diff"] = std::move(diff);
  return result;
}

const Json& naizei() {
  static const Json style = std::string(TAX_STYLE_NAIZEI);
  return style;
}

const Json& gaizei() {
  static const Json style = std::string(TAX_STYLE_GAIZEI);
  return style;
}

// The stored style; a receipt stored without one counts as 内税.
Json old_tax_style(const Json& stored) {
  auto found = stored.find("taxStyle");
  if (found == stored.end() || found->is_null() || (found->is_string() && found->empty())) {
    return naizei();
  }
  return *found;
}

// The `source.bbox` of a document, null when it has none.
Json photo_area(const Json& document) {
  const auto source = document.find("source");
  if (source == document.end() || !source->is_object()) return nullptr;
  return source->value("bbox", Json());
}

// Steps 9 to 12, shared by a patch and a return to an earlier version: the diff, the warnings,
// the warning gate and the one write, recorded as `action`.
Json finish_update(const std::string& receipt_id, const Json& stored,
                   const std::optional<std::string>& stored_tag, const Receipt& receipt,
                   const Storage& storage, bool allow_warnings, ChangeAction action) {
  // The tag answered with a conditional outcome.
  auto tagged = [&](Json result, const std::optional<std::string>& tag) {
    if (tag) result["etag"] = *tag;
    return result;
  };

  // 9. What would change, compared in canonical form.
  Json diff = compute_diff(stored, canonical_json(receipt));

  // 10. Nothing changes: report the stored receipt's warnings and write nothing.
  std::vector<std::string> warnings = validate_receipt(receipt);
  if (diff.empty()) {
    return tagged(outcome_form(receipt_id, false, warnings, Json::object()), stored_tag);
  }

  // 11. Another stored receipt with the same content.
  if (auto duplicate_of = storage.find_existing(receipt, receipt_id)) {
    warnings.push_back("更新後の状態は既存レシート " + *duplicate_of + " と重複します");
  }

  // 12. The warning gate, then the one write.
  if (!warnings.empty() && !allow_warnings) {
    return tagged(outcome_form(receipt_id, false, warnings, std::move(diff)), stored_tag);
  }
  // The patch was applied to the receipt read in step 1: a conditional write goes ahead only while
  // the stored receipt is still that one.
  std::optional<std::string> new_tag;
  try {
    new_tag =
        storage.update(receipt_id, receipt, StoreContact::TakeFromReceipt, stored_tag, action);
  } catch (const ReceiptChanged& changed) {
    return precondition_failed_form(receipt_id, "updated", changed.current(),
                                    changed.current_tag());
  } catch (const ReceiptNotFound&) {
    // Deleted by the other program since step 1.
    return error_form(receipt_id, "not_found", receipt_not_found_message(receipt_id));
  } catch (const DuplicateKeyConflict& conflict) {
    return error_form(
        receipt_id, "duplicate_receipt",
        "更新後の状態は既存レシート " + conflict.holder_id() + " と重複するため保存できません");
  }
  return tagged(outcome_form(receipt_id, true, warnings, std::move(diff)), new_tag);
}

// The stored receipt a change starts from, with its tag when the change is conditional; or the
// answer that ends the change at once: not_found, or precondition_failed when the receipt is not
// the one the caller read.
struct ChangeBase {
  Json stored;
  std::optional<std::string> tag;
};

std::variant<ChangeBase, Json> change_base(const std::string& receipt_id, const Storage& storage,
                                           const TagCondition* condition) {
  Json stored = storage.get(receipt_id);
  if (stored.is_null()) {
    return error_form(receipt_id, "not_found", receipt_not_found_message(receipt_id));
  }
  std::optional<std::string> tag;
  if (condition) {
    tag = receipt_tag(stored);
    if (!condition->admits(*tag)) {
      return precondition_failed_form(receipt_id, "updated", stored, *tag);
    }
  }
  return ChangeBase{std::move(stored), std::move(tag)};
}

}  // namespace

Json update_one(const std::string& receipt_id, const Json& patch, const Storage& storage,
                bool allow_warnings, const TagCondition* condition) {
  // 1. The stored receipt; the patch is not looked at when there is none, nor when it is not the
  // receipt the caller read.
  auto base = change_base(receipt_id, storage, condition);
  if (auto* ended = std::get_if<Json>(&base)) return std::move(*ended);
  const auto& [stored, stored_tag] = std::get<ChangeBase>(base);

  // 2-3. Styles before and after; a patch member counts whatever its value, null included.
  const Json old_style = old_tax_style(stored);
  const bool patch_has_style = patch.is_object() && patch.contains("taxStyle");
  const Json new_style = patch_has_style ? patch.at("taxStyle") : old_style;

  // 4. Switching to 外税 needs the tax bands in the same patch; this wins over every structural
  // problem of the patch so that the caller learns the one thing that is missing.
  if (old_style == naizei() && new_style == gaizei() && patch.is_object() &&
      !patch.contains("tax")) {
    return error_form(receipt_id, "tax_style_change_requires_tax",
                      "taxStyle を '内税' から '外税' に変更するには同じ patch で tax "
                      "を指定してください");
  }

  // 5. The candidate document.
  Json candidate;
  try {
    candidate = apply_patch(stored, patch);
  } catch (const PatchError& error) {
    return error_form(receipt_id, error.code(), error.message());
  }

  // 6. A 内税 receipt keeps no tax bands, whatever the patch said about them.
  if (old_style == gaizei() && new_style == naizei()) candidate["tax"] = nullptr;

  // 7. Tax structure.
  if (auto problem = check_tax_structure(candidate)) {
    return error_form(receipt_id, problem->code, problem->message);
  }

  // 8. Model validation, and a photo area the patch sets (an area stored before is left alone).
  auto parsed = parse_receipt(candidate);
  if (auto* failure = std::get_if<ValidationFailure>(&parsed)) {
    return error_form(receipt_id, "validation_error", format_validation_error(*failure));
  }
  fill_day_of_week(std::get<Receipt>(parsed));
  if (photo_area(candidate) != photo_area(stored)) {
    if (auto problem = receipt_photo_area_problem(candidate, storage)) {
      return error_form(receipt_id, "validation_error", *problem);
    }
  }
  return finish_update(receipt_id, stored, stored_tag, std::get<Receipt>(parsed), storage,
                       allow_warnings, ChangeAction::Update);
}

Json update_to_document(const std::string& receipt_id, const Json& document, const Storage& storage,
                        bool allow_warnings, const TagCondition* condition) {
  auto base = change_base(receipt_id, storage, condition);
  if (auto* ended = std::get_if<Json>(&base)) return std::move(*ended);
  const auto& [stored, stored_tag] = std::get<ChangeBase>(base);
  Json candidate = document;
  for (const std::string_view member : STORAGE_ONLY) candidate.erase(std::string(member));
  if (auto problem = check_tax_structure(candidate)) {
    return error_form(receipt_id, problem->code, problem->message);
  }
  auto parsed = parse_receipt(candidate);
  if (auto* failure = std::get_if<ValidationFailure>(&parsed)) {
    return error_form(receipt_id, "validation_error", format_validation_error(*failure));
  }
  fill_day_of_week(std::get<Receipt>(parsed));
  return finish_update(receipt_id, stored, stored_tag, std::get<Receipt>(parsed), storage,
                       allow_warnings, ChangeAction::Revert);
}

}  // namespace norimo
