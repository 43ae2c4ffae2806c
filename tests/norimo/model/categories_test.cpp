#include "norimo/model/categories.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace norimo {
namespace {

TEST(Categories, TheListedNamesAreListedAndNothingElse) {
  for (const std::string_view listed : LISTED_CATEGORIES) {
    SCOPED_TRACE(std::string(listed));
    EXPECT_TRUE(is_listed_category(listed));
    EXPECT_EQ(closest_listed_category(listed), std::optional<std::string>(listed));
  }
  for (const char* other : {"食料品", "", "食費 ", "しょくひ", "未分類"}) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(is_listed_category(other));
  }
}

TEST(Categories, AnUnlistedNameIsToldTheListedOneItMeans) {
  const struct {
    const char* given;
    std::optional<std::string> closest;
  } cases[] = {
      // A common word for a listed one.
      {"食料品", "食費"},
      {"衣料品", "被服費"},
      // A listed name or a word for one inside it, the longest winning.
      {"生鮮食品", "食費"},
      {"クラフトビール", "酒類"},
      {"外食代", "外食"},
      {"日用雑貨セール", "日用品"},
      // Characters shared with a listed name, leading ones first.
      {"日用", "日用品"},
      // Nothing points to one.
      {"趣味", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    EXPECT_EQ(closest_listed_category(c.given), c.closest);
  }
}

}  // namespace
}  // namespace norimo
