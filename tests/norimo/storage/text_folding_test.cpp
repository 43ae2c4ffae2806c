// Folding for matching: the ways receipts and people write the same word fold to one text.
#include "norimo/storage/text_folding.h"

#include <gtest/gtest.h>

namespace norimo {
namespace {

TEST(TextFolding, WaysOfWritingTheSameWordFoldAlike) {
  const struct {
    const char* printed;
    const char* typed;
  } cases[] = {
      {"ｶﾞﾑ", "ガム"},                      // half-width katakana with a separate voiced mark
      {"ﾊﾟﾝ", "パン"},                      // semi-voiced mark
      {"ｺｰﾗ", "コーラ"},                    // half-width prolonged sound mark
      {"ＣＯＦＦＥＥ", "coffee"},           // full-width letters, upper case
      {"Coffee", "COFFEE"},                 // mixed case
      {"ｺｰﾋｰ１２０ｍｌ", "コーヒー120ml"},  // full-width digits and letters
      {"Straße", "STRASSE"},                // full case folding
      {"㈱ヤマダ", "(株)ヤマダ"},           // compatibility characters
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fold_for_matching(c.printed), fold_for_matching(c.typed)) << c.printed;
  }
  EXPECT_NE(fold_for_matching("カム"), fold_for_matching("ガム"));  // the voiced mark counts
  EXPECT_EQ(fold_for_matching(""), "");
  // Invalid bytes are replaced, never thrown on.
  EXPECT_EQ(fold_for_matching("a\xff"), "a\xEF\xBF\xBD");
}

TEST(TextFolding, MatcherFindsPartsAfterFoldingBothSides) {
  FoldedMatcher cola("コーラ");
  EXPECT_TRUE(cola.contains("ｺｶｺｰﾗ 500ml"));
  EXPECT_TRUE(cola.contains("ｺｶｺｰﾗ 500ml"));  // answered again from what it saw
  EXPECT_TRUE(cola.contains("ダイエットコーラ"));
  EXPECT_FALSE(cola.contains("コーヒー"));
  FoldedMatcher coffee("ＣＯＦＦＥＥ");
  EXPECT_TRUE(coffee.contains("iced coffee"));
  EXPECT_FALSE(coffee.contains("ｺｰﾋｰ"));  // folding is not translation
  FoldedMatcher everything("");
  EXPECT_TRUE(everything.contains("何でも"));
}

}  // namespace
}  // namespace norimo
