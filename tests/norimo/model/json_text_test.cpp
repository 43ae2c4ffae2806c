/*
 * Fixes how JSON values are written in Python's notation, the form seen in messages such as a list
 * of unknown keys. value_notation quotes strings at every depth, while plain_notation leaves a
 * string bare when it is the whole value. is_printable makes the distinction that the string cases
 * show in use: a character that is not printable comes out as an escape.
 */
#include "norimo/model/json_text.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace norimo {
namespace {

// One value and the exact text it must give; the name only labels a failure.
struct NotationCase {
  std::string name;
  Json value;
  std::string expected;
};

// Compares through value_notation, so the plain_notation test below needs a loop of its own.
void expect_notation(const std::vector<NotationCase>& cases) {
  for (const NotationCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(value_notation(c.value), c.expected);
  }
}

// The limits of both 64-bit types are included because a detour through double, or through the
// signed type for the unsigned maximum, would change their digits.
TEST(ValueNotation, WritesScalarsAsTheirPythonSpelling) {
  expect_notation({
      {"null", nullptr, "None"},
      {"true", true, "True"},
      {"false", false, "False"},
      {"zero", 0, "0"},
      {"negative", -5, "-5"},
      {"int64 max", std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
      {"int64 min", std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
      {"uint64 max", std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
  });
}

// The exponent form starts at 1e16 and below 1e-4, and its exponent has a sign and at least two
// digits, as in 1e-05. The literal 12345678901234567.0 ends in 8 in the output because doubles of
// that size are 2 apart and it is stored as the even neighbour.
TEST(ValueNotation, WritesFloatsInShortestRoundTripFormWithExponentRules) {
  expect_notation({
      {"whole number keeps one decimal", 8.0, "8.0"},
      {"fraction", 8.5, "8.5"},
      {"zero", 0.0, "0.0"},
      {"negative zero", -0.0, "-0.0"},
      {"one tenth", 0.1, "0.1"},
      {"a third", 1.0 / 3.0, "0.3333333333333333"},
      {"many digits", 123456789.123, "123456789.123"},
      {"just below 1e16 stays positional", 1e15, "1000000000000000.0"},
      {"largest positional", 9999999999999998.0, "9999999999999998.0"},
      {"1e16 switches to exponent", 1e16, "1e+16"},
      {"exponent with mantissa", 12345678901234567.0, "1.2345678901234568e+16"},
      {"two-digit exponent", 1e22, "1e+22"},
      {"three-digit exponent", 1.5e300, "1.5e+300"},
      {"largest double", std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {"1e-4 stays positional", 0.0001, "0.0001"},
      {"small positional", 0.00012, "0.00012"},
      {"below 1e-4 switches to exponent", 1e-5, "1e-05"},
      {"negative small", -1.25e-07, "-1.25e-07"},
      {"smallest subnormal", 5e-324, "5e-324"},
  });
}

TEST(ValueNotation, QuotesStringsAndEscapesWhatIsNotPrintable) {
  expect_notation({
      {"plain", "abc", "'abc'"},
      {"empty", "", "''"},
      {"single quote inside: double quotes", "it's", "\"it's\""},
      {"double quote inside", "a\"b", "'a\"b'"},
      {"both quotes: single quotes, escaped", "both ' and \"", "'both \\' and \"'"},
      {"named escapes", "line\nnext\ttab\rcr", "'line\\nnext\\ttab\\rcr'"},
      {"backslash", "back\\slash", "'back\\\\slash'"},
      {"ASCII controls", std::string("\x00\x1f\x7f", 3), "'\\x00\\x1f\\x7f'"},
      {"ASCII space stays", " ", "' '"},
      {"no-break space", "\u00a0", "'\\xa0'"},
      {"C1 control", "\u0085", "'\\x85'"},
      {"soft hyphen (Cf)", "\u00ad", "'\\xad'"},
      {"ideographic space", "\u3000", "'\\u3000'"},
      {"zero-width space", "\u200b", "'\\u200b'"},
      {"line separator", "\u2028", "'\\u2028'"},
      {"byte order mark", "\ufeff", "'\\ufeff'"},
      {"unassigned", "\u0378", "'\\u0378'"},
      {"private use", "\ue000", "'\\ue000'"},
      {"astral format character", "\U000e0001", "'\\U000e0001'"},
      {"astral noncharacter", "\U0010ffff", "'\\U0010ffff'"},
      {"Japanese stays", "ラーメン 税込", "'ラーメン 税込'"},
      {"accented letter stays", "é", "'é'"},
      {"emoji stays", "🍜", "'🍜'"},
      {"shop name with ideographic space", "セブン\u3000イレブン", "'セブン\\u3000イレブン'"},
  });
}

TEST(ValueNotation, EscapesBytesThatAreNotUtf8OneByOne) {
  // The literal is split because a hex escape takes in every hex digit that follows, and b is one.
  // The last two bytes start a three-byte character that never ends, so each is escaped by itself.
  EXPECT_EQ(value_notation(Json(std::string("a\xff"
                                            "b\xe3\x81"))),
            "'a\\xffb\\xe3\\x81'");
}

// Members keep the order in which they were given, b before a, and keys follow the same quoting
// rule as string values.
TEST(ValueNotation, WritesArraysAndObjectsWithTheirMembersInValueNotation) {
  expect_notation({
      {"empty array", Json::array(), "[]"},
      {"rates", Json::array({8, 10, 8}), "[8, 10, 8]"},
      {"nested", Json::array({"a", Json::array({1, nullptr}), 8.0}), "['a', [1, None], 8.0]"},
      {"empty object", Json::object(), "{}"},
      {"object in member order", Json{{"b", "x"}, {"a", 1}}, "{'b': 'x', 'a': 1}"},
      {"key with quote", Json{{"it's", true}}, "{\"it's\": True}"},
      {"sorted names", Json::array({"createdAt", "id"}), "['createdAt', 'id']"},
  });
}

// The bare string keeps its quote and its line break unescaped, but the same kind of value inside
// an array is quoted again.
TEST(PlainNotation, ShowsAStringStandingAloneBareAndEverythingElseAsValueNotation) {
  const std::vector<NotationCase> cases = {
      {"bare string", "it's\n", "it's\n"},
      {"integer", 2, "2"},
      {"negative", -1, "-1"},
      {"float", 1.5, "1.5"},
      {"null", nullptr, "None"},
      {"boolean", true, "True"},
      {"string inside an array stays quoted", Json::array({"a"}), "['a']"},
  };
  for (const NotationCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plain_notation(c.value), c.expected);
  }
}

TEST(IsPrintable, FollowsUnicodeCategories) {
  struct Case {
    char32_t code_point;
    bool printable;
  };
  // The ASCII space is printable while the no-break and ideographic spaces are not. Values that
  // are no characters, such as the surrogate 0xD800 or 0x110000, just past the last code point,
  // must answer false too.
  const Case cases[] = {
      {U' ', true},    {U'~', true},    {0x00, false},    {0x7F, false},     {0xA0, false},
      {0xA1, true},    {0xAD, false},   {0x3000, false},  {0x3042, true},    {0x4E00, true},
      {0xFF01, true},  {0x200B, false}, {0x2028, false},  {0x2029, false},   {0xD800, false},
      {0xE000, false}, {0x1F35C, true}, {0xE0001, false}, {0x10FFFF, false}, {0x110000, false},
  };
  for (const Case& c : cases) {
    // The cast makes the trace show the code point as a number.
    SCOPED_TRACE(static_cast<std::uint32_t>(c.code_point));
    EXPECT_EQ(is_printable(c.code_point), c.printable);
  }
}

}  // namespace
}  // namespace norimo
