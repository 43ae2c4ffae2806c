/*
 * Checks that the text of a grouping and its parsed value lead back to each other, and fixes the
 * refusal sentence word for word.
 */
#include "norimo/model/group_by.h"

#include <gtest/gtest.h>

#include <string>

namespace norimo {
namespace {

TEST(GroupBy, EveryTextReadsBackAsItsGrouping) {
  for (const GroupByText& entry : GROUP_BY_TABLE) {
    SCOPED_TRACE(std::string(entry.text));
    EXPECT_EQ(parse_group_by(entry.text), entry.value);
    EXPECT_EQ(to_text(entry.value), entry.text);
  }
}

TEST(GroupBy, OnlyTheExactTextsAreGroupings) {
  // Letter case, outer spaces and the separator all count: "taxRate" and "tax-rate" are refused
  // although tax_rate is a grouping.
  for (const char* text : {"", "Store", "STORE", "store ", " store", "tax-rate", "taxRate",
                           "categories", "date", "store|category"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_group_by(text).has_value());
  }
}

// Callers and stored results hold this sentence as it always was.
TEST(GroupBy, RefusalListsTheGroupingsAsBefore) {
  EXPECT_EQ(group_by_refusal(), "group_by must be store|category|payment|tax_rate");
}

}  // namespace
}  // namespace norimo
