// Numbering texts: numbers in order, lookups by guess and by hash, and appends after the hash
// index exists.
#include "norimo/model/text_numbering.h"

#include <gtest/gtest.h>

#include <string>

namespace norimo {
namespace {

TEST(TextNumbering, FindsEveryTextByGuessOrHashAndNothingElse) {
  TextNumbering numbers;
  EXPECT_EQ(numbers.find("a"), 0u);
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(numbers.append("id" + std::to_string(i)), i + 1u);
  EXPECT_EQ(numbers.size(), 1000u);
  EXPECT_EQ(numbers.text_of(1), "id0");
  EXPECT_EQ(numbers.text_of(1000), "id999");

  // Right guesses, wrong guesses, guesses out of range, a text that is a prefix of another.
  EXPECT_EQ(numbers.find("id5", 6), 6u);
  EXPECT_EQ(numbers.find("id5", 7), 6u);
  EXPECT_EQ(numbers.find("id999", 1001), 1000u);
  EXPECT_EQ(numbers.find("id99", 0), 100u);
  EXPECT_EQ(numbers.find("id", 1), 0u);
  EXPECT_EQ(numbers.find(""), 0u);

  // Appends after the index was built are found too, across its growth.
  for (int i = 1000; i < 5000; ++i) numbers.append("id" + std::to_string(i));
  for (int i = 0; i < 5000; i += 37) {
    EXPECT_EQ(numbers.find("id" + std::to_string(i)), static_cast<std::uint32_t>(i + 1));
  }
  EXPECT_EQ(numbers.find("id5000"), 0u);
}

TEST(TextNumbering, EmptyTextIsATextLikeAnyOther) {
  TextNumbering numbers;
  numbers.append("x");
  EXPECT_EQ(numbers.find(""), 0u);
  EXPECT_EQ(numbers.append(""), 2u);
  EXPECT_EQ(numbers.find(""), 2u);
  EXPECT_EQ(numbers.find("", 2), 2u);
  EXPECT_EQ(numbers.text_of(2), "");
}

}  // namespace
}  // namespace norimo
