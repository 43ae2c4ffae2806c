/*
 * Checks encode_base64 and decode_base64 against known pairs, then the decoder alone on irregular
 * text and on size limits. The decoder returns a variant holding either the bytes or a
 * Base64Problem, so each test first checks which alternative it got.
 */
#include "mcp/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace norimo::mcp {
namespace {

TEST(Base64Test, TheStandardVectorsBothWays) {
  const struct {
    std::string bytes;
    // The last case needs its explicit length to keep the NUL. Its 24 bits split into 63, 63, 56
    // and 0, which are "/", "/", "4" and "A".
    std::string text;
  } cases[] = {{"", ""},
               {"f", "Zg=="},
               {"fo", "Zm8="},
               {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="},
               {"fooba", "Zm9vYmE="},
               {"foobar", "Zm9vYmFy"},
               {std::string("\xFF\xFE\x00", 3), "//4A"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(encode_base64(c.bytes), c.text);
    const auto decoded = decode_base64(c.text, 100);
    ASSERT_TRUE(std::holds_alternative<std::string>(decoded));
    EXPECT_EQ(std::get<std::string>(decoded), c.bytes);
  }
}

TEST(Base64Test, WrappedAndUnpaddedTextIsTakenAndAnythingElseRefused) {
  const struct {
    const char* text;
    const char* bytes;  // nullptr: malformed
  } cases[] = {
      {"Zm9v\r\nYmFy\n", "foobar"},
      {"Zm9vYg", "foob"},
      {"Zm9vYmE", "fooba"},
      {"Zm9vY", nullptr},
      {"Zm9v!mFy", nullptr},
      {"Zg==Zg==", nullptr},
      {"Zg=", nullptr},
      {"Zg===", nullptr},
      {"====", nullptr},
      {"Zm9v-_", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto decoded = decode_base64(c.text, 100);
    if (c.bytes == nullptr) {
      ASSERT_TRUE(std::holds_alternative<Base64Problem>(decoded));
      EXPECT_EQ(std::get<Base64Problem>(decoded), Base64Problem::Malformed);
    } else {
      ASSERT_TRUE(std::holds_alternative<std::string>(decoded));
      EXPECT_EQ(std::get<std::string>(decoded), c.bytes);
    }
  }
}

TEST(Base64Test, DecodingStopsAtTheLimit) {
  const std::string six = encode_base64("foobar");
  // The limit counts decoded bytes and is inclusive: six bytes fit in 6 but not in 5.
  for (const auto& [limit, fits] :
       {std::pair{6u, true}, std::pair{5u, false}, std::pair{0u, false}}) {
    SCOPED_TRACE(limit);
    const auto decoded = decode_base64(six, limit);
    EXPECT_EQ(std::holds_alternative<std::string>(decoded), fits);
    if (!fits) {
      EXPECT_EQ(std::get<Base64Problem>(decoded), Base64Problem::TooLarge);
    }
  }
  // "Zm9v" fills the limit of 3 exactly; the byte from the padded group then exceeds it.
  const auto tail = decode_base64("Zm9vYg==", 3);
  ASSERT_TRUE(std::holds_alternative<Base64Problem>(tail));
  EXPECT_EQ(std::get<Base64Problem>(tail), Base64Problem::TooLarge);
}

}  // namespace
}  // namespace norimo::mcp
