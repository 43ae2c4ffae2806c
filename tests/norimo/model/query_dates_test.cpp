/*
 * Feeds single JSON values to query_date_problem and checks the answer: nothing for a real
 * calendar date or an absent bound, otherwise one message built from the parameter name, the
 * expected form and the value.
 */
#include "norimo/model/query_dates.h"

#include <gtest/gtest.h>

#include <string>

namespace norimo {
namespace {

TEST(QueryDates, AcceptsRealDatesAndNoBound) {
  for (const Json& value : {Json(nullptr), Json(""), Json("2024-05-31"), Json("2024-02-29")}) {
    EXPECT_EQ(query_date_problem("date_from", value), std::nullopt) << value.dump();
  }
}

TEST(QueryDates, RefusesEverythingElseNamingParameterFormAndValue) {
  struct Case {
    Json value;
    std::string shown;
  };
  // Strings appear quoted as they came, other JSON values as their dump. 2023-02-29 has the right
  // form but names no real day.
  const Case cases[] = {
      {"2024/05/01", "'2024/05/01'"},
      {"2024-5-1", "'2024-5-1'"},
      {"2024-05", "'2024-05'"},
      {"2024-02-30", "'2024-02-30'"},
      {"2023-02-29", "'2023-02-29'"},
      {"先月", "'先月'"},
      {" 2024-05-01", "' 2024-05-01'"},
      {"2024-05-01T00:00:00", "'2024-05-01T00:00:00'"},
      {20240501, "20240501"},
      {true, "true"},
      {Json::array({"2024-05-01"}), "[\"2024-05-01\"]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(query_date_problem("date_to", c.value),
              "date_to は YYYY-MM-DD 形式の日付で指定してください（例: 2024-05-31）: " + c.shown)
        << c.value.dump();
  }
}

}  // namespace
}  // namespace norimo
