// Date bounds of queries (listings, summaries, searches), checked before a query runs.
//
// The storage compares dates as text, so a bound such as "2024/05/01" or "2024-05" would not
// fail: it would quietly select too much or nothing at all, and the answer would look like a
// real one. Every front end therefore checks a query's date parameters with this one function
// and refuses the call when it names a problem.
//
// A bound is acceptable when it is absent-equivalent (JSON null or the empty string: no bound)
// or a string "YYYY-MM-DD" naming a real calendar date (the same rule as a receipt's date).
// Anything else, numbers and other non-strings included, yields the refusal text in Japanese,
// naming the parameter, the expected form with an example, and the value given, e.g.
//   date_to は YYYY-MM-DD 形式の日付で指定してください（例: 2024-05-31）: '2024-05'
// A string value is quoted; any other value is written as compact JSON.
//
// Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "norimo/model/models.h"

namespace norimo {

// nullopt when `value` is absent-equivalent (null, "") or a real calendar date written
// YYYY-MM-DD; else the Japanese refusal text.
std::optional<std::string> query_date_problem(std::string_view parameter, const Json& value);

}  // namespace norimo
