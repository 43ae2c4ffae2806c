#include "norimo/flows/register.h"

#include <algorithm>
#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "norimo/flows/receipt_photos.h"
#include "norimo/model/validation.h"
#include "norimo/storage/receipt_history.h"
#include "norimo/storage/receipt_likeness.h"

namespace norimo {
namespace {

Json serialised(RegisterResult result) {
  return result.to_json();
}

RegisterResult error_result(std::int64_t index, std::string error) {
  RegisterResult result;
  result.index = index;
  result.status = RegisterStatus::Error;
  result.error = std::move(error);
  return result;
}

RegisterResult duplicate_result(std::int64_t index, std::string existing_id,
                                std::vector<std::string> warnings) {
  RegisterResult result;
  result.index = index;
  result.status = RegisterStatus::Duplicate;
  result.existing_id = std::move(existing_id);
  result.warnings = std::move(warnings);
  return result;
}

std::string too_many_items_text(std::size_t count) {
  return "too_many_items: receipts は最大 " + std::to_string(MAX_REGISTER_BATCH) +
         " 件まで (指定: " + std::to_string(count) + " 件)。分割して送信してください。";
}

Json summary_of(const Json& results) {
  std::array<std::int64_t, 4> counts{};  // indexed like RegisterStatus
  std::int64_t ok_with_warnings = 0;
  constexpr std::array statuses = {RegisterStatus::Ok, RegisterStatus::Warning,
                                   RegisterStatus::Duplicate, RegisterStatus::Error};
  for (const Json& result : results) {
    for (std::size_t i = 0; i < statuses.size(); ++i) {
      if (result.at("status") == to_text(statuses[i])) ++counts[i];
    }
    if (result.at("status") == "ok" && !result.value("warnings", Json::array()).empty()) {
      ++ok_with_warnings;
    }
  }
  Json summary = Json::object();
  for (std::size_t i = 0; i < statuses.size(); ++i) {
    summary[std::string(to_text(statuses[i]))] = counts[i];
  }
  // Stored past their warnings (allow_warnings), so that a caller tells them from clean ones.
  summary["okWithWarnings"] = ok_with_warnings;
  return summary;
}

struct PurchaseDecision {
  std::optional<std::string> duplicate_of;
  bool items_differ = false;  // offered as a separate purchase
  std::int64_t purchase = 1;  // the number to store it under otherwise
  // Stored on purpose beside these receipts of its content: the first of them.
  std::optional<std::string> separate_from;
};

PurchaseDecision decide_purchase(const std::vector<ContentMatch>& matches,
                                 const PurchaseMark& mark) {
  PurchaseDecision decision;
  if (matches.empty()) {
    decision.purchase = std::max<std::int64_t>(1, mark.number);
    return decision;
  }
  if (mark.numbered || mark.number > 1) {
    for (const ContentMatch& match : matches) {
      if (match.purchase == mark.number) decision.duplicate_of = match.id;
    }
    decision.purchase = mark.number;
    return decision;
  }
  // The person or the assistant said it is another purchase: that wins, even over the same
  // items (two identical drinks of one machine are two purchases).
  if (mark.separate) {
    const auto first = std::min_element(
        matches.begin(), matches.end(),
        [](const ContentMatch& a, const ContentMatch& b) { return a.purchase < b.purchase; });
    std::int64_t highest = 0;
    for (const ContentMatch& match : matches) highest = std::max(highest, match.purchase);
    decision.purchase = highest + 1;
    decision.separate_from = first->id;
    return decision;
  }
  // Unmarked, the same paper twice is a duplicate.
  for (const ContentMatch& match : matches) {
    if (match.same_items) {
      decision.duplicate_of = match.id;
      return decision;
    }
  }
  // Purchase 1 of this content, if stored, is this receipt (perhaps corrected since). When only
  // further purchases are stored (an export arriving in another order), this is the first
  // purchase they were told apart from.
  for (const ContentMatch& match : matches) {
    if (match.purchase == 1) {
      decision.duplicate_of = match.id;
      decision.items_differ = true;
      return decision;
    }
  }
  return decision;
}

}  // namespace

std::variant<PurchaseMarks, std::string> separate_purchase_marks(const Json* positions,
                                                                 std::size_t count) {
  PurchaseMarks marks;
  if (positions == nullptr || positions->is_null()) return marks;
  if (!positions->is_array())
    return std::string("separatePurchases must be a list of receipt indexes");
  for (const Json& position : *positions) {
    if (!position.is_number_integer() || position.get<std::int64_t>() < 0 ||
        position.get<std::int64_t>() >= static_cast<std::int64_t>(count)) {
      return "separatePurchases: " + position.dump() + " is not an index of receipts";
    }
    marks[position.get<std::size_t>()].separate = true;
  }
  return marks;
}

Json register_one(const Json& raw, const Storage& storage, bool allow_warnings, std::int64_t index,
                  const PurchaseMark& mark) {
  RegistrationNotices notices(storage);
  return register_one(raw, storage, allow_warnings, index, mark, notices);
}

Json register_one(const Json& raw, const Storage& storage, bool allow_warnings, std::int64_t index,
                  const PurchaseMark& mark, RegistrationNotices& notices) {
  // A value that is not an object has no tax members to judge; model validation reports it.
  static const Json empty_object = Json::object();
  const Json& pre_check_input = raw.is_object() ? raw : empty_object;
  if (auto problem = check_tax_structure(pre_check_input)) {
    return serialised(error_result(index, problem->code + ": " + problem->message));
  }

  auto parsed = parse_receipt(raw);
  if (auto* failure = std::get_if<ValidationFailure>(&parsed)) {
    return serialised(
        error_result(index, "validation_error: " + format_validation_error(*failure)));
  }
  Receipt& receipt = std::get<Receipt>(parsed);
  fill_day_of_week(receipt);

  std::vector<std::string> warnings = validate_receipt(receipt);

  // A stored copy wins over the warnings: the receipt is already in the book either way.
  const PurchaseDecision decision = decide_purchase(storage.content_matches(receipt), mark);
  if (decision.duplicate_of) {
    Json result = serialised(duplicate_result(index, *decision.duplicate_of, std::move(warnings)));
    if (decision.items_differ) result["itemsDiffer"] = true;
    return result;
  }

  // Judged before the insert, so that the receipt is not compared with itself.
  Json found = notices.notices_for(receipt, decision.purchase);

  if (!warnings.empty() && !allow_warnings) {
    notices.remember(receipt, decision.purchase, index, std::nullopt);
    RegisterResult result;
    result.index = index;
    result.status = RegisterStatus::Warning;
    result.warnings = std::move(warnings);
    result.notices = std::move(found);
    return serialised(std::move(result));
  }

  std::string new_id;
  if (auto brought_back = bring_back_from_trash(storage, receipt, decision.purchase)) {
    new_id = brought_back->id;
    found.push_back(restored_from_trash_notice(new_id, brought_back->new_version));
  } else {
    try {
      new_id = storage.insert(receipt, decision.purchase);
    } catch (const DuplicateKeyConflict& conflict) {
      // The content lookup missed a receipt that holds the same duplicate key (its shop was
      // renamed in the store master since, or the other program stored it a moment ago): the
      // receipt is in the book all the same.
      return serialised(duplicate_result(index, conflict.holder_id(), std::move(warnings)));
    }
  }
  if (decision.separate_from) {
    found.push_back(separate_purchase_notice(*decision.separate_from, decision.purchase));
  }
  notices.remember(receipt, decision.purchase, index, new_id);

  RegisterResult result;
  result.index = index;
  result.status = RegisterStatus::Ok;
  result.id = std::move(new_id);
  result.warnings = std::move(warnings);
  result.notices = std::move(found);
  return serialised(std::move(result));
}

Json register_many(const Json& raw_receipts, const Storage& storage, bool allow_warnings,
                   const PurchaseMarks& marks) {
  if (!raw_receipts.is_array()) {
    throw std::invalid_argument("register_many needs a JSON array of receipts");
  }
  Json results = Json::array();
  const std::size_t count = raw_receipts.size();
  if (count > static_cast<std::size_t>(MAX_REGISTER_BATCH)) {
    const std::string text = too_many_items_text(count);
    for (std::size_t i = 0; i < count; ++i) {
      results.push_back(serialised(error_result(static_cast<std::int64_t>(i), text)));
    }
  } else {
    // One element at a time, each stored before the next starts, so that a later element
    // sees the earlier ones as duplicates.
    RegistrationNotices notices(storage);
    for (std::size_t i = 0; i < count; ++i) {
      if (auto problem = receipt_photo_area_problem(raw_receipts[i], storage)) {
        results.push_back(serialised(
            error_result(static_cast<std::int64_t>(i), "validation_error: " + *problem)));
        continue;
      }
      const auto mark = marks.find(i);
      results.push_back(register_one(raw_receipts[i], storage, allow_warnings,
                                     static_cast<std::int64_t>(i),
                                     mark == marks.end() ? PurchaseMark{} : mark->second, notices));
    }
  }
  Json summary = summary_of(results);
  Json envelope = object_with_room(2);
  envelope["results"] = std::move(results);
  envelope["summary"] = std::move(summary);
  return envelope;
}

Json refused_batch(std::size_t count) {
  Json row = serialised(error_result(0, too_many_items_text(count)));
  row["count"] = count;
  Json summary = summary_of(Json::array());
  summary["error"] = count;
  Json envelope = object_with_room(2);
  envelope["results"] = Json::array({std::move(row)});
  envelope["summary"] = std::move(summary);
  return envelope;
}

}  // namespace norimo
