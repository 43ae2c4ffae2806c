/*
 * Checks that JSON receipts become typed Receipt values or a located list of problems, and that
 * typed values are written back as JSON. A test typically starts from valid_receipt, changes a
 * member and hands the result to parse_receipt; problems_of reduces a failure to locations and
 * types, while parsed insists on success. check_member_cases runs whole tables of such single
 * changes. Later tests cover dates, weekdays, enumeration texts and RegisterResult on their own.
 * Tests share no state, but one of them reads a TypeScript source from the source tree.
 */
#include "norimo/model/models.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <limits>
#include <regex>
#include <string>
#include <vector>

namespace norimo {
namespace {

// The second item leaves out quantity, reducedTax and category, and the second tax entry leaves
// out taxableAmount, so plain parsing already passes through the defaults. The amounts need not
// agree: 2 x 200 + 400 plus 72 tax is 872, yet the receipt with total 880 must parse. Case tables
// address members by position, so moving an item or tax entry changes what their pointers hit.
Json valid_receipt() {
  return Json::parse(R"({
    "store": {"name": "スーパー山田", "address": "東京都", "phone": "03-0000-0000",
              "registrationNumber": "T1234567890123"},
    "transaction": {"date": "2024-05-01", "dayOfWeek": "水", "time": "18:30"},
    "items": [
      {"name": "牛乳", "price": 200, "quantity": 2, "reducedTax": true, "category": "食費"},
      {"name": "洗剤", "price": 400}
    ],
    "total": 880,
    "payment": {"method": "現金", "amount": 880},
    "taxStyle": "外税",
    "tax": [{"rate": 8, "amount": 32, "taxableAmount": 400}, {"rate": 10, "amount": 40}],
    "source": {"image": "r.jpg", "bbox": [1, 2, 3, 4], "detectionId": "d1"},
    "note": "メモ"
  })");
}

// The location as text, e.g. "items.0.price", for readable expectations.
std::string loc_text(const std::vector<LocPart>& loc) {
  // An empty location gives empty text, which is how a problem of the whole value appears in the
  // expectations.
  std::string out;
  for (const LocPart& part : loc) {
    if (!out.empty()) out += '.';
    if (const auto* name = std::get_if<std::string>(&part)) {
      out += *name;
    } else {
      out += std::to_string(std::get<std::int64_t>(part));
    }
  }
  return out;
}

// Leaves the message out, so wording can change without touching these expectations. The defaulted
// comparison lets EXPECT_EQ compare whole vectors, order included.
struct Expected {
  std::string loc;
  std::string type;
  friend bool operator==(const Expected&, const Expected&) = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Expected; without it a failed comparison would print raw bytes.
void PrintTo(const Expected& e, std::ostream* os) {
  *os << "{" << e.loc << ", " << e.type << "}";
}

// An empty result means the value was accepted. Problems keep the order in which parse_receipt
// lists them.
std::vector<Expected> problems_of(const Json& raw) {
  const auto result = parse_receipt(raw);
  std::vector<Expected> out;
  if (const auto* failure = std::get_if<ValidationFailure>(&result)) {
    for (const ValidationProblem& p : failure->problems) {
      // Non-fatal, so an empty message is reported while the list is still completed.
      EXPECT_FALSE(p.msg.empty()) << loc_text(p.loc);
      out.push_back({loc_text(p.loc), p.type});
    }
  }
  return out;
}

// ADD_FAILURE marks the test as failed without leaving it, and the fatal macros cannot be used in
// a function that returns a value. A default Receipt goes back instead, so later expectations of
// the caller may fail too; the first message is the one to read.
Receipt parsed(const Json& raw) {
  // Not const, so that the Receipt can be moved out at the end.
  auto result = parse_receipt(raw);
  if (const auto* failure = std::get_if<ValidationFailure>(&result)) {
    std::string text;
    for (const auto& p : failure->problems) text += loc_text(p.loc) + " " + p.msg + "\n";
    ADD_FAILURE() << "unexpected validation failure:\n" << text;
    return {};
  }
  return std::get<Receipt>(std::move(result));
}

// A valid receipt with one member replaced (or removed, for a discarded value).
Json with(const Json::json_pointer& pointer, const Json& value) {
  // Writing through a pointer creates a last member that does not exist yet, which is how
  // undeclared ones such as "/store/fax" get in. Removal works for object members but not for list
  // elements, because erase with a key throws on an array.
  Json raw = valid_receipt();
  if (value.is_discarded()) {
    raw[pointer.parent_pointer()].erase(pointer.back());
  } else {
    raw[pointer] = value;
  }
  return raw;
}

// No JSON text can express a discarded value, so null stays free as an ordinary test value:
// nullptr sets the member to null, kRemove takes it away.
const Json kRemove = Json(Json::value_t::discarded);

TEST(ParseReceipt, WritesTheCanonicalFormWithEveryMemberInTableOrder) {
  const Json minimal = Json::parse(R"({
    "store": {"name": "A"}, "transaction": {"date": "2024-01-01"},
    "items": [{"name": "x", "price": 100}], "total": 100,
    "payment": {"method": "PayPay", "amount": 100}})");
  // Comparing the dumped text pins the member order as well as the values. Members that were not
  // given are written as null or with their default, never left out.
  EXPECT_EQ(canonical_json(parsed(minimal)).dump(),
            R"({"store":{"name":"A","address":null,"phone":null,"registrationNumber":null},)"
            R"("transaction":{"date":"2024-01-01","dayOfWeek":null,"time":null},)"
            R"("items":[{"name":"x","price":100,"quantity":1,"reducedTax":false,"category":null}],)"
            R"("total":100,"payment":{"method":"PayPay","amount":100},"taxStyle":"内税",)"
            R"("tax":null,"source":null,"note":null,"createdAt":null})");

  Json full = valid_receipt();
  full["createdAt"] = "2024-05-01T10:00:00Z";
  Json expected = full;
  // Json keeps insertion order and compares by it, so these three must be added in the order
  // canonical_json writes them.
  expected["items"][1]["quantity"] = 1;
  expected["items"][1]["reducedTax"] = false;
  expected["items"][1]["category"] = nullptr;
  expected["tax"][1]["taxableAmount"] = nullptr;
  EXPECT_EQ(canonical_json(parsed(full)), expected);
}

TEST(ParseReceipt, TakesOptionalMembersGivenAsNullAsNotGiven) {
  Json raw = valid_receipt();
  for (const char* pointer :
       {"/store/address", "/transaction/dayOfWeek", "/transaction/time", "/items/0/category",
        "/tax/0/taxableAmount", "/source/bbox", "/note", "/source"}) {
    // "/source" has to stay last in the list: writing "/source/bbox" through a null source would
    // turn it into an object again, and the null source would no longer be tested.
    raw[Json::json_pointer(pointer)] = nullptr;
  }
  raw["createdAt"] = nullptr;
  const Receipt receipt = parsed(raw);
  EXPECT_FALSE(receipt.store.address.has_value());
  EXPECT_FALSE(receipt.transaction.day_of_week.has_value());
  EXPECT_FALSE(receipt.source.has_value());
  EXPECT_FALSE(receipt.note.has_value());
}

TEST(ParseReceipt, AcceptsInternalNamesAndWritesJsonNames) {
  const Json canonical = canonical_json(parsed(valid_receipt()));
  const struct {
    const char* record;
    const char* json_name;
    const char* internal_name;
  } aliases[] = {
      {"/store", "registrationNumber", "registration_number"},
      {"/transaction", "dayOfWeek", "day_of_week"},
      {"/items/0", "reducedTax", "reduced_tax"},
      {"", "taxStyle", "tax_style"},
      {"/tax/0", "taxableAmount", "taxable_amount"},
      {"/source", "detectionId", "detection_id"},
  };
  for (const auto& alias : aliases) {
    SCOPED_TRACE(alias.internal_name);
    Json raw = valid_receipt();
    // The empty pointer in the taxStyle row stands for the receipt itself.
    Json& record = raw[Json::json_pointer(alias.record)];
    record[alias.internal_name] = record[alias.json_name];
    // Without this erase the record would hold both names and be refused as duplicate_member. The
    // renamed member now stands last in its record, so equality with canonical also shows that the
    // output order does not follow the input.
    record.erase(alias.json_name);
    EXPECT_EQ(canonical_json(parsed(raw)), canonical);
  }
  // Tried apart from the table because valid_receipt has no createdAt whose value could be moved.
  Json created = valid_receipt();
  created["created_at"] = "2024-05-01T10:00:00Z";
  EXPECT_EQ(canonical_json(parsed(created))["createdAt"], "2024-05-01T10:00:00Z");
}

TEST(ParseReceipt, RefusesAMemberGivenUnderBothNames) {
  // Both names carry the same value here, so even agreement does not excuse the pair. There is one
  // problem for each pair, located at the internal name.
  Json raw = valid_receipt();
  raw["tax_style"] = "外税";
  raw["items"][0]["reduced_tax"] = true;
  EXPECT_EQ(problems_of(raw), (std::vector<Expected>{{"items.0.reduced_tax", "duplicate_member"},
                                                     {"tax_style", "duplicate_member"}}));
}

TEST(ParseReceipt, RefusesUndeclaredMembersAtTheirOwnLocation) {
  const struct {
    const char* pointer;
    const char* loc;
  } cases[] = {
      {"/id", "id"},
      {"/store/fax", "store.fax"},
      {"/transaction/weekday", "transaction.weekday"},
      {"/items/1/colour", "items.1.colour"},
      {"/payment/card", "payment.card"},
      {"/tax/1/base", "tax.1.base"},
      {"/source/page", "source.page"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pointer);
    EXPECT_EQ(problems_of(with(Json::json_pointer(c.pointer), "x")),
              (std::vector<Expected>{{c.loc, "extra_forbidden"}}));
  }
}

TEST(ParseReceipt, ReportsMissingRequiredMembersUnderTheirJsonNames) {
  // Removing a whole record such as "/store" gives the single problem "store" and none for the
  // members inside it.
  for (const char* pointer :
       {"/store", "/store/name", "/transaction", "/transaction/date", "/items", "/items/0/name",
        "/items/0/price", "/total", "/payment", "/payment/method", "/payment/amount", "/tax/0/rate",
        "/tax/0/amount"}) {
    SCOPED_TRACE(pointer);
    // Dropping the leading slash and turning the others into dots makes "items.0.price" of
    // "/items/0/price". This works while no member name needs escaping in a pointer.
    std::string loc = std::string(pointer).substr(1);
    std::replace(loc.begin(), loc.end(), '/', '.');
    EXPECT_EQ(problems_of(with(Json::json_pointer(pointer), kRemove)),
              (std::vector<Expected>{{loc, "missing"}}));
  }
}

TEST(ParseReceipt, AppliesDefaultsForAbsentMembers) {
  // valid_receipt has 外税, quantity 2 and reducedTax true, all different from the defaults, so the
  // expected values cannot be leftovers of the input.
  Json raw = valid_receipt();
  raw.erase("taxStyle");
  raw.erase("tax");
  raw["items"][0].erase("quantity");
  raw["items"][0].erase("reducedTax");
  const Receipt receipt = parsed(raw);
  EXPECT_EQ(receipt.tax_style, TaxStyle::Naizei);
  EXPECT_EQ(receipt.items[0].quantity, 1);
  EXPECT_FALSE(receipt.items[0].reduced_tax);
  EXPECT_FALSE(receipt.tax.has_value());
}

// One change to a valid receipt and its outcome. A refused case must fail exactly at its pointer,
// because the expected location is derived from it.
struct MemberCase {
  const char* name;
  const char* pointer;
  Json value;
  const char* type;  // empty: accepted
};

// The checks are non-fatal, so the remaining rows still run and the trace names the failing one.
// An accepted row says nothing about the value read; tests that care about it parse again.
void check_member_cases(const std::vector<MemberCase>& cases) {
  for (const MemberCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " at " + c.pointer);
    const std::vector<Expected> problems =
        problems_of(with(Json::json_pointer(c.pointer), c.value));
    if (std::string(c.type).empty()) {
      EXPECT_TRUE(problems.empty())
          << problems.size() << " problems, first " << (problems.empty() ? "" : problems[0].type);
    } else {
      std::string loc = std::string(c.pointer).substr(1);
      std::replace(loc.begin(), loc.end(), '/', '.');
      EXPECT_EQ(problems, (std::vector<Expected>{{loc, c.type}}));
    }
  }
}

TEST(ParseReceipt, ChecksTimeAgainstTheTwentyFourHourPattern) {
  // Hours run from 00 to 23 and minutes from 00 to 59, two ASCII digits each. The line-feed row
  // catches an end anchor that also matches just before a final line feed. The number 905 gives
  // string_type, so the type is judged before the pattern.
  check_member_cases({
      {"single-digit hour", "/transaction/time", "9:05", "string_pattern_mismatch"},
      {"hour 24", "/transaction/time", "24:00", "string_pattern_mismatch"},
      {"minute 60", "/transaction/time", "12:60", "string_pattern_mismatch"},
      {"seconds", "/transaction/time", "12:00:00", "string_pattern_mismatch"},
      {"trailing line feed", "/transaction/time", "09:05\n", "string_pattern_mismatch"},
      {"full-width digits", "/transaction/time", "０９:05", "string_pattern_mismatch"},
      {"number", "/transaction/time", 905, "string_type"},
      {"morning", "/transaction/time", "09:05", ""},
      {"last minute", "/transaction/time", "23:59", ""},
      {"midnight", "/transaction/time", "00:00", ""},
  });
}

TEST(ParseReceipt, AcceptsOnlyRealCalendarDatesAsYyyyMmDdText) {
  // Text that names no real date gives date_parsing; a value that is not text gives date_type,
  // null included, since the date is required. 1900 divides by 100 but not by 400 and so has no
  // February 29, while 2000 divides by 400 and has one. The layout is strict: 2024-2-29 is refused
  // although that day exists.
  check_member_cases({
      {"February 30", "/transaction/date", "2024-02-30", "date_parsing"},
      {"leap day of a leap year", "/transaction/date", "2024-02-29", ""},
      {"leap day of a common year", "/transaction/date", "2023-02-29", "date_parsing"},
      {"1900 is no leap year", "/transaction/date", "1900-02-29", "date_parsing"},
      {"2000 is a leap year", "/transaction/date", "2000-02-29", ""},
      {"month 13", "/transaction/date", "2024-13-01", "date_parsing"},
      {"day 0", "/transaction/date", "2024-01-00", "date_parsing"},
      {"year 0", "/transaction/date", "0000-01-01", "date_parsing"},
      {"unpadded", "/transaction/date", "2024-2-29", "date_parsing"},
      {"date-time", "/transaction/date", "2024-02-29T00:00:00", "date_parsing"},
      {"slashes", "/transaction/date", "2024/02/29", "date_parsing"},
      {"number", "/transaction/date", 20240229, "date_type"},
      {"null", "/transaction/date", nullptr, "date_type"},
  });
}

TEST(ParseReceipt, RefusesValuesOutsideTheEnumerationsAsLiteralErrors) {
  // A wrong JSON type is a literal_error here too, not string_type. Null is refused for taxStyle
  // although leaving it out gives the default. Rates compare as numbers, so 8.0 passes as 8, while
  // the text "8" and true do not.
  check_member_cases({
      {"card brand", "/payment/method", "クレジット(VISA)", "literal_error"},
      {"method null", "/payment/method", nullptr, "literal_error"},
      {"every method", "/payment/method", "QUICPay", ""},
      {"English weekday", "/transaction/dayOfWeek", "Mon", "literal_error"},
      {"weekday number", "/transaction/dayOfWeek", 0, "literal_error"},
      {"tax style", "/taxStyle", "税込", "literal_error"},
      {"tax style null", "/taxStyle", nullptr, "literal_error"},
      {"rate 5", "/tax/0/rate", 5, "literal_error"},
      {"rate as text", "/tax/0/rate", "8", "literal_error"},
      {"rate as boolean", "/tax/0/rate", true, "literal_error"},
      {"rate 8.5", "/tax/0/rate", 8.5, "literal_error"},
      {"rate 8.0", "/tax/0/rate", 8.0, ""},
  });
}

// Callers and stored results hold these sentences: the lists made from the tables must read as
// they always did.
TEST(ParseReceipt, LiteralErrorsListTheChoicesAsBefore) {
  struct Case {
    const char* name;
    const char* pointer;
    const char* message;
  };
  const Case cases[] = {
      {"payment method", "/payment/method",
       "Input should be '現金', 'クレジット', 'PayPay', 'Suica', 'QUICPay' or 'その他'"},
      {"weekday", "/transaction/dayOfWeek",
       "Input should be '月', '火', '水', '木', '金', '土' or '日'"},
      {"tax style", "/taxStyle", "Input should be '内税' or '外税'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json raw = valid_receipt();
    // This text is in none of the three lists, so one value serves each row.
    raw[Json::json_pointer(c.pointer)] = "なし";
    const auto result = parse_receipt(raw);
    const auto* failure = std::get_if<ValidationFailure>(&result);
    // Fatal, because the pointer is dereferenced next; a row that parses therefore ends the test
    // and leaves later rows unrun.
    ASSERT_NE(failure, nullptr);
    ASSERT_EQ(failure->problems.size(), 1u);
    EXPECT_EQ(failure->problems.front().msg, c.message);
  }
  // A single choice gets neither comma nor "or", and no choices give empty text.
  EXPECT_EQ(quoted_choices(std::vector<std::string_view>{"a"}), "'a'");
  EXPECT_EQ(quoted_choices(std::vector<std::string_view>{}), "");
}

// The web UI offers the methods of its own list (frontend/src/api/types.ts); a method the
// server knows and the UI lacks could not be chosen, one the UI has and the server lacks would
// be refused at every save.
TEST(Enumerations, TheWebUiListsThePaymentMethodsOfTheTable) {
  // The build has to define NORIMO_SOURCE_DIR, and the source tree must still be there when the
  // test runs.
  std::ifstream file(std::string(NORIMO_SOURCE_DIR) + "/frontend/src/api/types.ts");
  ASSERT_TRUE(file);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The capture runs to the first closing bracket, line breaks included, so the list may span
  // lines but must not contain a bracket itself.
  static const std::regex kList(R"(export const PAYMENT_METHODS = \[([^\]]*)\])");
  std::smatch list;
  ASSERT_TRUE(std::regex_search(text, list, kList)) << "types.ts has no PAYMENT_METHODS list";
  // A named copy, because sregex_iterator keeps iterators into the string it walks; a temporary
  // would be gone before the loop uses it.
  const std::string items = list[1];
  // The pattern itself contains a parenthesis followed by a quote, which would end a plain raw
  // string, hence the re delimiter. Entries in single quotes would not match, leaving ui empty and
  // failing the comparison.
  static const std::regex kItem(R"re("([^"]*)")re");
  std::vector<std::string> ui;
  for (std::sregex_iterator it(items.begin(), items.end(), kItem), end; it != end; ++it) {
    ui.push_back((*it)[1]);
  }
  // Vectors compare in order, so the UI has to list the methods in the same sequence as the table.
  EXPECT_EQ(ui, std::vector<std::string>(PAYMENT_METHODS.begin(), PAYMENT_METHODS.end()));
}

TEST(ParseReceipt, ReadsIntegersFromNumbersAndDecimalTextThatFitSixtyFourBits) {
  // Numbers and text follow different rules: 880.0 is taken for its zero fraction, but the text
  // "880.0" is refused. Text may hold one sign and digits, nothing else. The upper limit
  // 9223372036854775807 is crossed in several forms because the JSON library keeps
  // 9223372036854775808 as unsigned, 100000000000000000000 as floating point, and text as a
  // string. Booleans do not count as 1 or 0.
  check_member_cases({
      {"integer", "/total", 880, ""},
      {"zero fraction", "/total", 880.0, ""},
      {"decimal text", "/total", "880", ""},
      {"signed text", "/items/1/price", "-5", ""},
      {"plus sign", "/items/1/price", "+7", ""},
      {"largest", "/payment/amount", INT64_MAX, ""},
      {"smallest", "/payment/amount", INT64_MIN, ""},
      {"text that is no integer", "/total", "abc", "int_parsing"},
      {"decimal point in text", "/total", "880.0", "int_parsing"},
      {"empty text", "/total", "", "int_parsing"},
      {"sign alone", "/total", "-", "int_parsing"},
      {"two signs", "/total", "+-1", "int_parsing"},
      {"spaces", "/total", " 880", "int_parsing"},
      {"fraction", "/total", 880.5, "int_from_float"},
      {"boolean", "/items/0/quantity", true, "int_type"},
      {"null quantity", "/items/0/quantity", nullptr, "int_type"},
      {"null price", "/items/0/price", nullptr, "int_type"},
      {"array", "/total", Json::array({1}), "int_type"},
      {"one past the largest", "/total", Json::parse("9223372036854775808"), "int_out_of_range"},
      {"huge literal", "/total", Json::parse("100000000000000000000"), "int_out_of_range"},
      {"huge float", "/total", 1e19, "int_out_of_range"},
      {"huge negative float", "/total", -1e19, "int_out_of_range"},
      {"infinity", "/total", std::numeric_limits<double>::infinity(), "int_out_of_range"},
      {"text past the largest", "/total", "9223372036854775808", "int_out_of_range"},
      {"text past the smallest", "/total", "-9223372036854775809", "int_out_of_range"},
      {"taxable amount", "/tax/0/taxableAmount", "x", "int_parsing"},
      {"bbox element", "/source/bbox/1", "x", "int_parsing"},
  });
  // The rows above show acceptance alone, so the converted numbers are read back here.
  Json raw = valid_receipt();
  raw["total"] = "880";
  raw["items"][0]["price"] = 200.0;
  raw["payment"]["amount"] = "+880";
  const Receipt receipt = parsed(raw);
  EXPECT_EQ(receipt.total, 880);
  EXPECT_EQ(receipt.items[0].price, 200);
  EXPECT_EQ(receipt.payment.amount, 880);
  EXPECT_EQ(parsed(with(Json::json_pointer("/total"), INT64_MIN)).total, INT64_MIN);
}

TEST(ParseReceipt, TakesOnlyBooleansStringsListsAndObjectsWhereTheyAreDeclared) {
  // Nothing is converted, unlike with integers: neither "true" nor 1 is a boolean. Null is refused
  // for reducedTax even though an absent one becomes false. A record of the wrong type yields one
  // model_type problem and none for the members it lacks.
  check_member_cases({
      {"boolean as text", "/items/0/reducedTax", "true", "bool_type"},
      {"boolean as number", "/items/0/reducedTax", 1, "bool_type"},
      {"boolean null", "/items/0/reducedTax", nullptr, "bool_type"},
      {"name as number", "/store/name", 123, "string_type"},
      {"name null", "/store/name", nullptr, "string_type"},
      {"note as number", "/note", 5, "string_type"},
      {"created at as number", "/createdAt", 5, "string_type"},
      {"items as object", "/items", Json::object(), "list_type"},
      {"items null", "/items", nullptr, "list_type"},
      {"empty items", "/items", Json::array(), ""},
      {"tax as object", "/tax", Json::object(), "list_type"},
      {"bbox as text", "/source/bbox", "1,2", "list_type"},
      {"item as number", "/items/0", 5, "model_type"},
      {"store as text", "/store", "ABC", "model_type"},
      {"store null", "/store", nullptr, "model_type"},
      {"source as list", "/source", Json::array(), "model_type"},
      {"tax entry as number", "/tax/1", 10, "model_type"},
  });
}

TEST(ParseReceipt, RefusesAValueThatIsNoObjectWithOneProblemOfTheWhole) {
  // The parentheses matter: with braces the JSON library may build an array around the value.
  for (const Json& raw : {Json(5), Json(nullptr), Json::array(), Json("receipt")}) {
    SCOPED_TRACE(raw.dump());
    EXPECT_EQ(problems_of(raw), (std::vector<Expected>{{"", "model_type"}}));
  }
}

TEST(ParseReceipt, ReportsEveryProblemInInputNamesAndOrder) {
  Json raw = valid_receipt();
  raw["id"] = "rcpt_1";
  raw["store"].erase("name");
  raw["items"][0]["quantity"] = "two";
  // The second item has no reducedTax in valid_receipt, so the internal name stands alone and
  // gives bool_type rather than duplicate_member.
  raw["items"][1]["reduced_tax"] = "no";
  raw["payment"]["method"] = "クレジット(VISA)";
  raw["tax"][0]["rate"] = 5;
  // Erased because both names together would add an eighth problem. The renamed value is valid, so
  // tax_style must not appear in the list.
  raw.erase("taxStyle");
  raw["tax_style"] = "外税";
  // Spoiled last but reported second: the list does not follow the order of these edits.
  raw["transaction"]["date"] = "2024-02-30";
  const auto result = parse_receipt(raw);
  // Fatal, as std::get would throw if the receipt had parsed.
  ASSERT_TRUE(std::holds_alternative<ValidationFailure>(result));
  const auto& failure = std::get<ValidationFailure>(result);
  EXPECT_EQ(failure.summary, "7 validation errors for Receipt");
  // A member is reported under the name the input used, here reduced_tax, while a missing one gets
  // its JSON name. The undeclared id comes after the problems of declared members.
  EXPECT_EQ(problems_of(raw), (std::vector<Expected>{
                                  {"store.name", "missing"},
                                  {"transaction.date", "date_parsing"},
                                  {"items.0.quantity", "int_parsing"},
                                  {"items.1.reduced_tax", "bool_type"},
                                  {"payment.method", "literal_error"},
                                  {"tax.0.rate", "literal_error"},
                                  {"id", "extra_forbidden"},
                              }));
}

TEST(Date, ParsesAndWritesIsoDates) {
  // The year 987 needs its leading zero in both directions.
  const std::optional<Date> date = Date::parse("0987-06-05");
  ASSERT_TRUE(date.has_value());
  EXPECT_EQ(*date, (Date{987, 6, 5}));
  EXPECT_EQ(date->iso(), "0987-06-05");
  EXPECT_FALSE(Date::parse("2024-02-30").has_value());
}

TEST(ComputeDow, NamesTheWeekdayOfADateMondayFirst) {
  // Gregorian rules hold over the whole range. 1600-03-01 can be checked by hand: 400 years are
  // 146097 days, exactly 20871 weeks, so 1600-01-01 is a Saturday like 2000-01-01; 31 + 29 = 60
  // days later, 60 mod 7 = 4 leads to Wednesday.
  const struct {
    const char* date;
    const char* letter;
  } cases[] = {
      {"2024-01-01", "月"}, {"2024-01-07", "日"}, {"2024-02-29", "木"}, {"2024-05-01", "水"},
      {"2024-05-02", "木"}, {"2000-01-01", "土"}, {"1970-01-01", "木"}, {"0001-01-01", "月"},
      {"1600-03-01", "水"}, {"9999-12-31", "金"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.date);
    // The text overload can fail and returns an optional; the Date overload returns the weekday
    // directly. Both must agree.
    const std::optional<DayOfWeek> from_text = compute_dow(std::string_view(c.date));
    ASSERT_TRUE(from_text.has_value());
    EXPECT_EQ(to_text(*from_text), c.letter);
    EXPECT_EQ(to_text(compute_dow(*Date::parse(c.date))), c.letter);
  }
  EXPECT_FALSE(compute_dow(std::string_view("2024-13-40")).has_value());
  EXPECT_FALSE(compute_dow(std::string_view("")).has_value());
  EXPECT_EQ(DOW_JA[0], "月");
}

TEST(Enumerations, ReadBackTheirOwnTexts) {
  // Walking the tables themselves means that a new entry is tested without a change here.
  for (std::string_view letter : DOW_JA) EXPECT_EQ(to_text(*parse_day_of_week(letter)), letter);
  for (std::string_view method : PAYMENT_METHODS) {
    EXPECT_EQ(to_text(*parse_payment_method(method)), method);
  }
  EXPECT_EQ(to_text(*parse_tax_style("外税")), "外税");
  EXPECT_FALSE(parse_payment_method("クレジット(VISA)").has_value());
  EXPECT_FALSE(parse_tax_style("").has_value());
  EXPECT_EQ(to_int(TaxRate::Reduced), 8);
}

TEST(RegisterResult, LeavesNullMembersOutAndAlwaysWritesWarnings) {
  // Values stand in member order: index, status, id, existing id, warnings, error. The two ids are
  // both optional text, so swapping them would compile and show up in the dumped names. Unset
  // members are left out, whereas canonical_json writes them as null.
  RegisterResult warning{3,           RegisterStatus::Warning, std::nullopt, std::nullopt, {"w1"},
                         std::nullopt};
  EXPECT_EQ(warning.to_json().dump(), R"({"index":3,"status":"warning","warnings":["w1"]})");

  RegisterResult ok{0,  RegisterStatus::Ok, "rcpt_20240501_abcdef12", std::nullopt,
                    {}, std::nullopt};
  EXPECT_EQ(ok.to_json().dump(),
            R"({"index":0,"status":"ok","id":"rcpt_20240501_abcdef12","warnings":[]})");

  RegisterResult duplicate{1, RegisterStatus::Duplicate, std::nullopt, "rcpt_x", {}, std::nullopt};
  EXPECT_EQ(duplicate.to_json().dump(),
            R"({"index":1,"status":"duplicate","existingId":"rcpt_x","warnings":[]})");

  RegisterResult error{2,  RegisterStatus::Error, std::nullopt, std::nullopt,
                       {}, "validation_error: x"};
  EXPECT_EQ(error.to_json().dump(),
            R"({"index":2,"status":"error","warnings":[],"error":"validation_error: x"})");
}

}  // namespace
}  // namespace norimo
