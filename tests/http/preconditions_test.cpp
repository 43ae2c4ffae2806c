/*
 * Checks how an If-Match header is parsed into a TagCondition and which receipts that condition
 * admits.
 */
#include "http/preconditions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norimo::http {
namespace {

TEST(IfMatch, ReadsAnyOrTheStrongTagsOfTheList) {
  const struct {
    const char* header;
    bool any;
    // Tags are expected without their quotes and in header order. An empty header gives no tag,
    // while a header of two quotes gives one tag, the empty string.
    std::vector<std::string> tags;
  } cases[] = {
      {"*", true, {}},
      {" * ", true, {}},
      {R"("abc")", false, {"abc"}},
      {R"("abc", "def")", false, {"abc", "def"}},
      {R"("abc",W/"def" ,  "ghi")", false, {"abc", "ghi"}},
      // A weak tag never matches, nor does anything that is not an entity tag.
      {R"(W/"abc")", false, {}},
      {"abc", false, {}},
      {R"("a"b")", false, {}},
      {"", false, {}},
      {R"("")", false, {""}},
  };
  for (const auto& [header, any, tags] : cases) {
    SCOPED_TRACE(header);
    const TagCondition condition = parse_if_match(header);
    EXPECT_EQ(condition.any, any);
    EXPECT_EQ(condition.tags, tags);
  }
}

// The condition is asked with the bare tag abc; the quotes exist only in the header, where
// entity_tag puts them.
TEST(IfMatch, AnEmptyOrMalformedHeaderAdmitsNoReceipt) {
  for (const char* header : {"", "abc", R"(W/"abc")"}) {
    SCOPED_TRACE(header);
    EXPECT_FALSE(parse_if_match(header).admits("abc"));
  }
  EXPECT_TRUE(parse_if_match(R"("x", "abc")").admits("abc"));
  EXPECT_EQ(entity_tag("abc"), R"("abc")");
}

}  // namespace
}  // namespace norimo::http
