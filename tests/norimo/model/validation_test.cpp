/*
 * Pins the receipt checks at three stages. check_tax_structure looks at raw JSON before any
 * parsing and gives at most one problem, format_validation_error turns a parse failure into text,
 * and validate_receipt lists the inconsistencies of a receipt that did parse. The receipt tests
 * start from a consistent base receipt, alter a few fields in the raw JSON, parse it through
 * receipt_of and compare the whole list of warnings. Texts are compared exactly, so a change of
 * wording, order or number notation has to be made here as well.
 */
#include "norimo/model/validation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace norimo {
namespace {

// One raw input and the problem it must give. The message is compared only when a problem comes
// back, so passing rows leave it empty.
struct TaxCase {
  std::string name;
  Json raw;
  std::optional<std::string> code;  // nothing: no problem
  std::string message;
};

// Elements are judged one after another, shape and rate together: rates 8, 5 (not an object), 7
// report the shape of the second element, while 7 followed by 5 reports the rate 7. Refused values
// appear in Python notation (None, True, '8'). Numbers compare by value, so 10.0 passes as 10 and
// 8 duplicates 8.0, yet the message keeps both spellings. Sums are not looked at here: a total of
// -1 passes.
TEST(CheckTaxStructure, ReportsTheFirstProblemInStepOrder) {
  const std::vector<TaxCase> cases = {
      {"tax as object", Json{{"tax", Json::object()}}, "invalid_patch",
       "tax は配列を指定してください"},
      {"tax as number", Json{{"tax", 5}}, "invalid_patch", "tax は配列を指定してください"},
      {"tax as text", Json{{"tax", "8"}}, "invalid_patch", "tax は配列を指定してください"},
      {"element shape judged in order", Json::parse(R"({"tax": [{"rate": 8}, 5, {"rate": 7}]})"),
       "invalid_patch", "tax の各要素はオブジェクトで指定してください"},
      {"rate before later shape", Json::parse(R"({"tax": [{"rate": 7}, 5]})"), "invalid_tax_rate",
       "tax[].rate は 8 または 10 のみ。受け取った値: 7"},
      {"missing rate", Json::parse(R"({"tax": [{"amount": 80}]})"), "invalid_tax_rate",
       "tax[].rate は 8 または 10 のみ。受け取った値: None"},
      {"rate as text", Json::parse(R"({"tax": [{"rate": "8"}]})"), "invalid_tax_rate",
       "tax[].rate は 8 または 10 のみ。受け取った値: '8'"},
      {"rate as boolean", Json::parse(R"({"tax": [{"rate": true}]})"), "invalid_tax_rate",
       "tax[].rate は 8 または 10 のみ。受け取った値: True"},
      {"rate with fraction", Json::parse(R"({"tax": [{"rate": 8.5}]})"), "invalid_tax_rate",
       "tax[].rate は 8 または 10 のみ。受け取った値: 8.5"},
      {"duplicate rates", Json::parse(R"({"tax": [{"rate": 8}, {"rate": 10}, {"rate": 8}]})"),
       "duplicate_tax_rate", "tax に同じ rate が重複しています: [8, 10, 8]"},
      {"8 and 8.0 are one rate", Json::parse(R"({"tax": [{"rate": 8}, {"rate": 8.0}]})"),
       "duplicate_tax_rate", "tax に同じ rate が重複しています: [8, 8.0]"},
      {"gaizei without tax", Json{{"taxStyle", "外税"}}, "tax_required_for_gaizei",
       "taxStyle='外税' のレシートには tax 配列の指定が必須です"},
      {"gaizei with null tax", Json{{"taxStyle", "外税"}, {"tax", nullptr}},
       "tax_required_for_gaizei", "taxStyle='外税' のレシートには tax 配列の指定が必須です"},
      {"gaizei with empty tax", Json{{"taxStyle", "外税"}, {"tax", Json::array()}},
       "tax_required_for_gaizei", "taxStyle='外税' のレシートには tax 配列の指定が必須です"},
      {"empty tax without style", Json{{"tax", Json::array()}}, std::nullopt, ""},
      {"empty tax under naizei", Json{{"taxStyle", "内税"}, {"tax", Json::array()}}, std::nullopt,
       ""},
      {"gaizei with tax, any sums",
       Json::parse(R"({"taxStyle": "外税", "total": -1, "tax": [{"rate": 10.0, "amount": 1}]})"),
       std::nullopt, ""},
      {"tax under naizei passes", Json::parse(R"({"tax": [{"rate": 8}]})"), std::nullopt, ""},
      {"internal name is not read", Json{{"tax_style", "外税"}}, std::nullopt, ""},
      {"null style stays null", Json{{"taxStyle", nullptr}}, std::nullopt, ""},
      {"not an object", Json::array({1, 2}), std::nullopt, ""},
      {"empty object", Json::object(), std::nullopt, ""},
  };
  for (const TaxCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<TaxStructureProblem> problem = check_tax_structure(c.raw);
    // Has to be the fatal form: past this line a problem implies an expected code, which the
    // dereference of c.code below relies on. A mismatch ends the whole test, so later rows are
    // then not run.
    ASSERT_EQ(problem.has_value(), c.code.has_value());
    if (problem) {
      EXPECT_EQ(problem->code, *c.code);
      EXPECT_EQ(problem->message, c.message);
    }
  }
}

TEST(FormatValidationError, WritesOneLinePerProblem) {
  // The three problems cover the optional parts of a line. A location mixing texts and an index is
  // joined with dots (items.0.quantity), an empty location drops the prefix and its colon, and an
  // empty type drops the brackets.
  const ValidationFailure failure{
      {{{"items", std::int64_t{0}, "quantity"}, "Input should be a valid integer", "int_type"},
       {{}, "whole value", ""},
       {{"payment", "method"}, "Input should be '現金'", "literal_error"}},
      "3 validation errors for Receipt"};
  // The lines are separated by newlines with none after the last, and the summary is left out as
  // long as there are problems to list.
  EXPECT_EQ(format_validation_error(failure),
            "- items.0.quantity: Input should be a valid integer [int_type]\n"
            "- whole value\n"
            "- payment.method: Input should be '現金' [literal_error]");
}

TEST(FormatValidationError, GivesTheSummaryWhenThereAreNoProblems) {
  // With an empty problem list the joined text would be empty, so the summary stands in for it.
  EXPECT_EQ(format_validation_error(ValidationFailure{{}, "no receipt"}), "no receipt");
}

// Joins the parser and the formatter on a real failure. Only the start, the end and the single
// line are checked, which leaves the wording of the parser's message in between free to change.
TEST(FormatValidationError, RendersAParsedFailure) {
  // The raw string needs its own delimiter because the payment method contains a closing
  // parenthesis followed by a quote, which would end a plain raw literal early.
  const Json raw = Json::parse(R"json({"store": {"name": "A"},
      "transaction": {"date": "2024-01-01"}, "items": [], "total": 0,
      "payment": {"method": "クレジット(VISA)", "amount": 0}})json");
  const auto result = parse_receipt(raw);
  // Stops here when the receipt parses after all, since std::get on the other alternative would
  // throw.
  ASSERT_TRUE(std::holds_alternative<ValidationFailure>(result));
  const std::string text = format_validation_error(std::get<ValidationFailure>(result));
  EXPECT_TRUE(text.starts_with("- payment.method: ")) << text;
  EXPECT_TRUE(text.ends_with(" [literal_error]")) << text;
  EXPECT_EQ(text.find('\n'), std::string::npos) << text;
}

// A consistent 外税 receipt: items 1000 standard + 500 reduced, tax 100 + 40, total 1640.
Json gaizei_receipt() {
  // Prices are per unit, so the lines come to 500 x 2 and 250 x 2. 2024-05-01 is a Wednesday,
  // which agrees with 水. Cases built on this receipt rely on it giving no warning of its own.
  return Json::parse(R"({
    "store": {"name": "A"},
    "transaction": {"date": "2024-05-01", "dayOfWeek": "水"},
    "items": [{"name": "a", "price": 500, "quantity": 2},
              {"name": "b", "price": 250, "quantity": 2, "reducedTax": true}],
    "total": 1640,
    "payment": {"method": "現金", "amount": 1640},
    "taxStyle": "外税",
    "tax": [{"rate": 10, "amount": 100, "taxableAmount": 1000},
            {"rate": 8, "amount": 40, "taxableAmount": 500}]
  })");
}

// A consistent receipt without taxStyle, which is treated as 内税: 480 + 250 x 2 = 980, where the
// missing quantity counts as 1. It has no dayOfWeek, so the weekday check has nothing to compare
// until a case adds one.
Json naizei_receipt() {
  return Json::parse(R"({
    "store": {"name": "A"},
    "transaction": {"date": "2024-05-01"},
    "items": [{"name": "a", "price": 480}, {"name": "b", "price": 250, "quantity": 2}],
    "total": 980,
    "payment": {"method": "PayPay", "amount": 980}
  })");
}

// Parses a receipt that is expected to be valid. If it is not, the failure is recorded with its
// formatted problems and an empty Receipt is returned, so the caller goes on to its own comparison
// instead of ending in an exception from std::get.
Receipt receipt_of(const Json& raw) {
  auto result = parse_receipt(raw);
  if (!std::holds_alternative<Receipt>(result)) {
    ADD_FAILURE() << format_validation_error(std::get<ValidationFailure>(result));
    return {};
  }
  return std::get<Receipt>(std::move(result));
}

// A raw receipt and its complete list of warnings in order; an empty list means that the receipt
// must pass silently.
struct WarningCase {
  std::string name;
  Json raw;
  std::vector<std::string> warnings;
};

// Sets values by JSON pointer in a copy, as raw is taken by value, so the base receipt can be
// reused. Keys that are not there yet, such as /tax or /transaction/dayOfWeek in the 内税 receipt,
// are created by the assignment.
Json changed(Json raw, const std::vector<std::pair<std::string, Json>>& changes) {
  for (const auto& [pointer, value] : changes) raw[Json::json_pointer(pointer)] = value;
  return raw;
}

// Differences are absolute: 980 against 1000 gives 20, and 980 against 900 gives 80. A
// taxableAmount may be off by one yen, so 999 against 1000 passes and 998 warns. It is compared
// for 外税 receipts only: the 内税 row with taxableAmount 5 gets the ignored-tax warning and none
// about the amount. A null taxableAmount is skipped, and an empty tax array counts as no tax.
TEST(ValidateReceipt, WarnsInRowOrderWithExactTexts) {
  const std::vector<WarningCase> cases = {
      {"consistent gaizei", gaizei_receipt(), {}},
      {"consistent naizei", naizei_receipt(), {}},
      {"naizei items off",
       changed(naizei_receipt(), {{"/total", 1000}, {"/payment/amount", 1000}}),
       {"items合計(980)とtotal(1000)が20円ズレています"}},
      {"naizei items above total",
       changed(naizei_receipt(), {{"/total", 900}, {"/payment/amount", 900}}),
       {"items合計(980)とtotal(900)が80円ズレています"}},
      {"gaizei sums off",
       changed(gaizei_receipt(), {{"/total", 1600}, {"/payment/amount", 1600}}),
       {"items合計(1500) + tax合計(140) = 1640 と total(1600)が40円ズレています"}},
      {"naizei with tax",
       changed(naizei_receipt(), {{"/tax", Json::parse(R"([{"rate": 10, "amount": 89}])")}}),
       {"tax_ignored_for_naizei: 内税レシートで tax が指定されていますが集計には使われません"}},
      {"naizei with empty tax", changed(naizei_receipt(), {{"/tax", Json::array()}}), {}},
      {"payment off",
       changed(naizei_receipt(), {{"/payment/amount", 1000}}),
       {"payment.amount(1000)とtotal(980)が一致しません"}},
      {"taxable amount off by one", changed(gaizei_receipt(), {{"/tax/0/taxableAmount", 999}}), {}},
      {"taxable amount off by two",
       changed(gaizei_receipt(), {{"/tax/0/taxableAmount", 998}}),
       {"tax[rate=10].taxableAmount(998)と items[reducedTax=false]合計(1000)が2円ズレています"}},
      {"reduced taxable amount above",
       changed(gaizei_receipt(), {{"/tax/1/taxableAmount", 510}}),
       {"tax[rate=8].taxableAmount(510)と items[reducedTax=true]合計(500)が10円ズレています"}},
      {"null taxable amount skipped",
       changed(gaizei_receipt(), {{"/tax/0/taxableAmount", nullptr}}),
       {}},
      {"weekday conflict",
       changed(naizei_receipt(), {{"/transaction/dayOfWeek", "木"}}),
       {"transaction.date(2024-05-01)は水曜日ですが dayOfWeek=木 と矛盾します"}},
      {"no items",
       changed(naizei_receipt(),
               {{"/items", Json::array()}, {"/total", 0}, {"/payment/amount", 0}}),
       {}},
      {"discount lines reduce the sum",
       changed(naizei_receipt(), {{"/items/1/price", -240}, {"/items/1/quantity", 1}}),
       {"items合計(240)とtotal(980)が740円ズレています"}},
      {"every row in order",
       changed(naizei_receipt(),
               {{"/total", 1000},
                {"/tax", Json::parse(R"([{"rate": 8, "amount": 1, "taxableAmount": 5}])")},
                {"/transaction/dayOfWeek", "月"}}),
       {"items合計(980)とtotal(1000)が20円ズレています",
        "tax_ignored_for_naizei: 内税レシートで tax が指定されていますが集計には使われません",
        "payment.amount(980)とtotal(1000)が一致しません",
        "transaction.date(2024-05-01)は水曜日ですが dayOfWeek=月 と矛盾します"}},
      {"gaizei rows in order",
       changed(gaizei_receipt(), {{"/total", 1},
                                  {"/tax/0/taxableAmount", 0},
                                  {"/tax/1/taxableAmount", 0},
                                  {"/transaction/dayOfWeek", "日"}}),
       {"items合計(1500) + tax合計(140) = 1640 と total(1)が1639円ズレています",
        "payment.amount(1640)とtotal(1)が一致しません",
        "tax[rate=10].taxableAmount(0)と items[reducedTax=false]合計(1000)が1000円ズレています",
        "tax[rate=8].taxableAmount(0)と items[reducedTax=true]合計(500)が500円ズレています",
        "transaction.date(2024-05-01)は水曜日ですが dayOfWeek=日 と矛盾します"}},
  };
  for (const WarningCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Comparing whole vectors also catches extra, missing and reordered warnings, which a search
    // for single texts would let through.
    EXPECT_EQ(validate_receipt(receipt_of(c.raw)), c.warnings);
  }
}

// The upper bound has one day of slack: with today at 2026-12-16, the 17th passes and the 18th
// warns. The lower bound is inclusive, so 1900-01-01 passes and the day before it warns.
TEST(ValidateReceipt, WarnsOfDatesAheadOfTodayAndBefore1900) {
  // A fixed day passed to validate_receipt keeps the rows independent of the clock of the machine
  // running them.
  const Date today{2026, 12, 16};
  struct Case {
    const char* date;
    std::vector<std::string> warnings;
  };
  const std::vector<Case> cases = {
      {"2026-12-16", {}},
      {"2026-12-17", {}},  // a day ahead: another time zone, a receipt dated by its shift
      {"2026-12-18",
       {"future_date: transaction.date(2026-12-18)は今日(2026-12-16)より先の日付です。"
        "年の読み違いがないか確認してください"}},
      {"2062-12-01",
       {"future_date: transaction.date(2062-12-01)は今日(2026-12-16)より先の日付です。"
        "年の読み違いがないか確認してください"}},
      {"1900-01-01", {}},
      {"1899-12-31",
       {"implausible_date: transaction.date(1899-12-31)は1900-01-01より前の日付です。"
        "日付の読み取りや入力を確認してください"}},
      {"0615-02-02",
       {"implausible_date: transaction.date(0615-02-02)は1900-01-01より前の日付です。"
        "日付の読み取りや入力を確認してください"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date);
    Json raw = naizei_receipt();
    raw["transaction"]["date"] = c.date;
    // Keeps a weekday in the base receipt from adding a second warning once the date is replaced.
    // Erasing a key that is absent does nothing.
    raw["transaction"].erase("dayOfWeek");
    EXPECT_EQ(validate_receipt(receipt_of(raw), today), c.warnings);
  }
  // Without a date given, today is the local date, which a receipt of 2000 is not ahead of.
  Json recent = naizei_receipt();
  recent["transaction"]["date"] = "2000-01-01";
  recent["transaction"].erase("dayOfWeek");
  EXPECT_EQ(validate_receipt(receipt_of(recent)), std::vector<std::string>());
}

// Sums and differences must be formed in a type wider than 64 bits and printed in full, as two
// line items or tax amounts can already exceed it.
TEST(ValidateReceipt, ComputesSumsBeyondSixtyFourBitsExactly) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  Json raw = naizei_receipt();
  raw["items"] = Json::array({Json{{"name", "a"}, {"price", kMax}, {"quantity", 2}}});
  raw["total"] = -1;
  // Follows the total, or a payment warning would join the expected list.
  raw["payment"]["amount"] = -1;
  // 2 * (2^63 - 1) = 18446744073709551614; the difference to -1 is one more.
  EXPECT_EQ(validate_receipt(receipt_of(raw)),
            (std::vector<std::string>{
                "items合計(18446744073709551614)とtotal(-1)が18446744073709551615円ズレています"}));

  // Tax is 2 x (2^63 - 1) = 18446744073709551614, and with the 1500 of the items
  // 18446744073709553114. Taking away the total of -2^63 adds 9223372036854775808, which gives the
  // difference 27670116110564328922. The items and taxable amounts stay untouched, so those rows
  // remain quiet.
  Json gaizei = gaizei_receipt();
  gaizei["tax"][0]["amount"] = kMax;
  gaizei["tax"][1]["amount"] = kMax;
  // The lowest value has no positive counterpart in 64 bits, so negating it before widening would
  // overflow.
  gaizei["total"] = std::numeric_limits<std::int64_t>::min();
  gaizei["payment"]["amount"] = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(validate_receipt(receipt_of(gaizei)),
            (std::vector<std::string>{"items合計(1500) + tax合計(18446744073709551614) = "
                                      "18446744073709553114 と total(-9223372036854775808)が"
                                      "27670116110564328922円ズレています"}));
}

// One line of kMax x kMax is just under 2^126. Two of them still fit a signed 128-bit integer,
// whose maximum is 2^127 - 1, but three do not. The overflow must become a warning of its own in
// place of a wrapped number.
TEST(ValidateReceipt, SaysSoWhenASumDoesNotFitEvenOneHundredTwentyEightBits) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const Json huge_item = Json{{"name", "a"}, {"price", kMax}, {"quantity", kMax}};
  Json raw = naizei_receipt();
  raw["items"] = Json::array({huge_item, huge_item, huge_item});
  EXPECT_EQ(validate_receipt(receipt_of(raw)),
            (std::vector<std::string>{"items合計が大きすぎて total(980)と照合できません"}));

  Json gaizei = gaizei_receipt();
  // None of the three lines sets reducedTax, so they all fall under the standard rate and overflow
  // that sum. The reduced sum is kept apart: it is exactly 0 and still gets an ordinary difference
  // of 500.
  gaizei["items"] = Json::array({huge_item, huge_item, huge_item});
  EXPECT_EQ(
      validate_receipt(receipt_of(gaizei)),
      (std::vector<std::string>{
          "items合計 + tax合計が大きすぎて total(1640)と照合できません",
          "tax[rate=10].taxableAmount(1000)と items[reducedTax=false]合計が大きすぎて"
          "照合できません",
          "tax[rate=8].taxableAmount(500)と items[reducedTax=true]合計(0)が500円ズレています"}));
}

}  // namespace
}  // namespace norimo
