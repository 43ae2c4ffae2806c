/*
 * Passes null, empty and parseable bounds as nullopt and words a refusal for all others.
 */
#include "norimo/model/query_dates.h"

namespace norimo {

namespace {

std::string value_text(const Json& value) {
  if (value.is_string()) return "'" + value.get<std::string>() + "'";
  // The replace handler substitutes U+FFFD for invalid UTF-8 inside arrays or objects, where
  // dump's default would throw.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

std::optional<std::string> query_date_problem(std::string_view parameter, const Json& value) {
  if (value.is_null()) return std::nullopt;
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    if (text.empty() || Date::parse(text)) return std::nullopt;
  }
  return std::string(parameter) +
         " は YYYY-MM-DD 形式の日付で指定してください（例: 2024-05-31）: " + value_text(value);
}

}  // namespace norimo
