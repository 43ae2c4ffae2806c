#include "norimo/flows/register.h"

#include <array>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "norimo/model/validation.h"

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
  constexpr std::array statuses = {RegisterStatus::Ok, RegisterStatus::Warning,
                                   RegisterStatus::Duplicate, RegisterStatus::Error};
  for (const Json& result : results) {
    for (std::size_t i = 0; i < statuses.size(); ++i) {
      if (result.at("status") == to_text(statuses[i])) ++counts[i];
    }
  }
  Json summary = Json::object();
  for (std::size_t i = 0; i < statuses.size(); ++i) {
    summary[std::string(to_text(statuses[i]))] = counts[i];
  }
  return summary;
}

}  // namespace

Json register_one(const Json& raw, const Storage& storage, bool allow_warnings,
                  std::int64_t index) {
  RegistrationNotices notices(storage);
  return register_one(raw, storage, allow_warnings, index, notices);
}

Json register_one(const Json& raw, const Storage& storage, bool allow_warnings, std::int64_t index,
                  RegistrationNotices& notices) {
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
  const Receipt& receipt = std::get<Receipt>(parsed);

  std::vector<std::string> warnings = validate_receipt(receipt);

  // A stored copy wins over the warnings: the receipt is already in the book either way.
  if (auto existing_id = storage.find_existing(receipt)) {
    return serialised(duplicate_result(index, *existing_id, std::move(warnings)));
  }

  // Judged before the insert, so that the receipt is not compared with itself.
  Json found = notices.notices_for(receipt);

  if (!warnings.empty() && !allow_warnings) {
    notices.remember(receipt, index, std::nullopt);
    RegisterResult result;
    result.index = index;
    result.status = RegisterStatus::Warning;
    result.warnings = std::move(warnings);
    result.notices = std::move(found);
    return serialised(std::move(result));
  }

  std::string new_id;
  try {
    new_id = storage.insert(receipt);
  } catch (const DuplicateKeyConflict& conflict) {
    // The content lookup missed a receipt that holds the same duplicate key (its shop was
    // renamed in the store master since, or the other program stored it a moment ago): the
    // receipt is in the book all the same.
    return serialised(duplicate_result(index, conflict.holder_id(), std::move(warnings)));
  }
  notices.remember(receipt, index, new_id);

  RegisterResult result;
  result.index = index;
  result.status = RegisterStatus::Ok;
  result.id = std::move(new_id);
  result.warnings = std::move(warnings);
  result.notices = std::move(found);
  return serialised(std::move(result));
}

Json register_many(const Json& raw_receipts, const Storage& storage, bool allow_warnings) {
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
      results.push_back(register_one(raw_receipts[i], storage, allow_warnings,
                                     static_cast<std::int64_t>(i), notices));
    }
  }
  Json summary = summary_of(results);
  Json envelope = object_with_room(2);
  envelope["results"] = std::move(results);
  envelope["summary"] = std::move(summary);
  return envelope;
}

}  // namespace norimo
