/*
 * Reads raw JSON into typed receipts, writes them back in one fixed shape, and converts the
 * enumerations and calendar dates both need. A single reader object walks the receipt from the
 * outside in, passing each nested record the path that led to it, and adds what it finds wrong to
 * one shared list instead of stopping. A failed member is filled with a placeholder so that
 * reading can go on. The receipt is therefore handed out only when that list is empty at the end;
 * otherwise the caller gets the problems alone.
 */
#include "norimo/model/models.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <system_error>
#include <utility>

#include "norimo/model/receipt_fields.h"

namespace norimo {

// ---- Enumerations -------------------------------------------------------------------------

std::string_view to_text(DayOfWeek value) {
  // The enumerator's value is the index into the table, as parse_day_of_week assumes in the other
  // direction; Monday is 0.
  return DOW_JA[static_cast<std::size_t>(value)];
}

std::string_view to_text(PaymentMethod value) {
  // Indexes by enumerator value, so the table's rows must stand in the enumeration's order.
  return PAYMENT_METHOD_TABLE[static_cast<std::size_t>(value)].text;
}

std::string_view to_text(TaxStyle value) {
  return value == TaxStyle::Gaizei ? TAX_STYLE_GAIZEI : TAX_STYLE_NAIZEI;
}

// The text must match a table entry exactly; nothing is trimmed or folded.
std::optional<DayOfWeek> parse_day_of_week(std::string_view text) {
  for (std::size_t i = 0; i < DOW_JA.size(); ++i) {
    if (DOW_JA[i] == text) return static_cast<DayOfWeek>(i);
  }
  return std::nullopt;
}

std::optional<PaymentMethod> parse_payment_method(std::string_view text) {
  for (const PaymentMethodText& entry : PAYMENT_METHOD_TABLE) {
    if (entry.text == text) return entry.method;
  }
  return std::nullopt;
}

std::optional<TaxStyle> parse_tax_style(std::string_view text) {
  if (text == TAX_STYLE_NAIZEI) return TaxStyle::Naizei;
  if (text == TAX_STYLE_GAIZEI) return TaxStyle::Gaizei;
  return std::nullopt;
}

// The last separator is "or": three texts give 'a', 'b' or 'c', two give 'a' or 'b', and one
// stands alone. An empty span gives an empty text.
std::string quoted_choices(std::span<const std::string_view> texts) {
  std::string joined;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) joined += i + 1 == texts.size() ? " or " : ", ";
    joined += '\'';
    joined += texts[i];
    joined += '\'';
  }
  return joined;
}

std::string_view to_text(RegisterStatus status) {
  switch (status) {
    case RegisterStatus::Ok:
      return "ok";
    case RegisterStatus::Warning:
      return "warning";
    case RegisterStatus::Duplicate:
      return "duplicate";
    case RegisterStatus::Error:
      return "error";
  }
  // Reached only by a value that is none of the enumerators.
  return "error";
}

// ---- Calendar dates -----------------------------------------------------------------------

namespace {

// Century years are leap years only when divisible by 400: 2000 is one, 1900 is not.
bool is_leap_year(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// `month` must already be within 1 to 12, because it indexes the array.
int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 in the proleptic Gregorian calendar (H. Hinnant's days_from_civil).
std::int64_t days_from_civil(int year, int month, int day) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // falls at the year's end, where it shifts no other month.
  const std::int64_t y = month <= 2 ? year - 1 : year;
  // Integer division rounds toward zero; the adjustment makes it round down for negative years,
  // which keeps year_of_era within 0 to 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t year_of_era = y - era * 400;
  // With March as month 0, (153 * m + 2) / 5 gives the days before month m: 0 for March, 31 for
  // April, 61 for May.
  const std::int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const std::int64_t day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // An era of 400 years has 146097 days, and 719468 is the distance from 0000-03-01 to 1970-01-01.
  // For 1970-01-01 itself the era is 4 and day_of_era 135080, so 584388 + 135080 - 719468 is 0.
  return era * 146097 + day_of_era - 719468;
}

bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

// Expects ASCII digits only, and few enough for an int; callers here check the digits first and
// pass at most four.
int digits_value(std::string_view text) {
  int value = 0;
  for (char c : text) value = value * 10 + (c - '0');
  return value;
}

}  // namespace

// Takes exactly YYYY-MM-DD, with no surrounding space and no shorter forms such as 2024-1-5.
std::optional<Date> Date::parse(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (!is_ascii_digit(text[i])) return std::nullopt;
  }
  Date date{digits_value(text.substr(0, 4)), digits_value(text.substr(5, 2)),
            digits_value(text.substr(8, 2))};
  // The month is tested before days_in_month is called, since that function indexes by month. Year
  // 0000 is refused, and so is 2023-02-29.
  if (date.year < 1 || date.month < 1 || date.month > 12 || date.day < 1 ||
      date.day > days_in_month(date.year, date.month)) {
    return std::nullopt;
  }
  return date;
}

// Pads with zeros, so a date accepted by parse comes back as the same ten characters.
std::string Date::iso() const {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
  return text;
}

DayOfWeek compute_dow(const Date& date) {
  // 1970-01-01 was a Thursday, index 3 when Monday is 0.
  const std::int64_t days = days_from_civil(date.year, date.month, date.day);
  // The remainder is negative for dates well before 1970, so 7 is added and the remainder taken
  // again. 1969-12-27 is day -5: -2 becomes 5, a Saturday.
  const std::int64_t index = ((days + 3) % 7 + 7) % 7;
  return static_cast<DayOfWeek>(index);
}

// A text that is no real date gives nothing, so callers need not check it beforehand.
std::optional<DayOfWeek> compute_dow(std::string_view iso_date) {
  const std::optional<Date> date = Date::parse(iso_date);
  if (!date) return std::nullopt;
  return compute_dow(*date);
}

// ---- Validation ---------------------------------------------------------------------------

namespace {

using Loc = std::vector<LocPart>;

// Works on a copy, so sibling members can each extend the same parent path.
Loc child(const Loc& loc, LocPart part) {
  Loc result = loc;
  result.push_back(std::move(part));
  return result;
}

// A member as found in the input: `value` is null when the member is absent.
struct Member {
  // Points into the raw JSON, which must outlive it. A member that is present but null has a
  // non-null pointer here, and the reader relies on that difference.
  const Json* value = nullptr;
  Loc loc;
};

const std::string& day_of_week_choices() {
  // Joined once, on the first call.
  static const std::string text = quoted_choices(DOW_JA);
  return text;
}
const std::string& payment_choices() {
  static const std::string text = quoted_choices(PAYMENT_METHODS);
  return text;
}
constexpr std::string_view kTaxStyleChoices = "'内税' or '外税'";

// Collects every problem of one raw receipt while the records are read.
class ReceiptReader {
 public:
  // Problems stand in the order of discovery. While the list is not empty, the receipt read
  // alongside it may hold placeholders and must not be used.
  std::vector<ValidationProblem> problems;

  // Reads the members in a fixed order, which is also the order of the reported problems. One
  // reader serves one receipt, since the problem list is not cleared between calls.
  Receipt receipt(const Json& raw) {
    Receipt result;
    // The empty path stands for the receipt itself.
    const Loc root;
    if (!raw.is_object()) {
      // Nothing can be looked up in a value that is no object, so this is then the only problem
      // reported.
      problem(root, "Input should be an object (a receipt)", "model_type");
      return result;
    }
    Member m = lookup(raw, root, kReceiptFields, "store");
    if (const Json* v = present_record(m, "Store")) result.store = store(*v, m.loc);
    m = lookup(raw, root, kReceiptFields, "transaction");
    if (const Json* v = present_record(m, "Transaction")) {
      result.transaction = transaction(*v, m.loc);
    }
    m = lookup(raw, root, kReceiptFields, "items");
    if (required(m)) {
      // A value that is no list leaves the items empty, with the problem already recorded.
      result.items =
          records_of<Item>(m, "Item", &ReceiptReader::item).value_or(std::vector<Item>{});
    }
    m = lookup(raw, root, kReceiptFields, "total");
    // The 0 only fills the place of a total that has been reported as wrong.
    if (required(m)) result.total = integer(m).value_or(0);
    m = lookup(raw, root, kReceiptFields, "payment");
    if (const Json* v = present_record(m, "Payment")) result.payment = payment(*v, m.loc);
    m = lookup(raw, root, kReceiptFields, "taxStyle");
    // Tests presence, not given(): a missing tax style keeps the record's default, while an
    // explicit null reaches literal() and is reported.
    if (m.value != nullptr) {
      result.tax_style =
          literal<TaxStyle>(m, parse_tax_style, kTaxStyleChoices).value_or(TaxStyle::Naizei);
    }
    m = lookup(raw, root, kReceiptFields, "tax");
    // Null counts as absent here. An empty list does not: it gives a present breakdown without
    // entries, and canonical_json keeps the two apart.
    if (given(m)) {
      result.tax = records_of<TaxBreakdown>(m, "TaxBreakdown", &ReceiptReader::tax_breakdown);
    }
    m = lookup(raw, root, kReceiptFields, "source");
    if (given(m)) {
      if (const Json* v = present_record(m, "Source")) result.source = source(*v, m.loc);
    }
    result.note = optional_string(lookup(raw, root, kReceiptFields, "note"));
    result.created_at = optional_string(lookup(raw, root, kReceiptFields, "createdAt"));
    // Unknown members are reported after the declared ones have been read.
    report_undeclared(raw, root, kReceiptFields);
    return result;
  }

 private:
  void problem(const Loc& loc, std::string msg, std::string type) {
    problems.push_back(ValidationProblem{loc, std::move(msg), std::move(type)});
  }

  // Finds a declared member under its JSON name or its internal name. Both at once is a
  // problem at the internal name: which of the two values was meant cannot be known.
  template <std::size_t N>
  Member lookup(const Json& object, const Loc& loc, const Field (&fields)[N],
                std::string_view json_name) {
    // The names passed in are JSON names; the matching row also supplies the internal name to try.
    for (const Field& field : fields) {
      if (field.json_name == json_name) return lookup(object, loc, field);
    }
    return Member{nullptr, child(loc, std::string(json_name))};  // not reached: names are fixed
  }

  Member lookup(const Json& object, const Loc& loc, const Field& field) {
    // The path starts with the JSON name, so a missing member is reported under that name.
    Member found{nullptr, child(loc, std::string(field.json_name))};
    const auto by_json_name = object.find(field.json_name);
    if (by_json_name != object.end()) found.value = &*by_json_name;
    // An empty internal name means that the field has only its JSON name.
    if (!field.internal_name.empty()) {
      const auto by_internal_name = object.find(field.internal_name);
      if (by_internal_name != object.end()) {
        if (found.value != nullptr) {
          problem(child(loc, std::string(field.internal_name)),
                  "Given under both '" + std::string(field.json_name) + "' and '" +
                      std::string(field.internal_name) + "'; give it once",
                  "duplicate_member");
        } else {
          // The path follows the name the caller wrote, so later problems with this value point at
          // a member that exists in the input.
          found = Member{&*by_internal_name, child(loc, std::string(field.internal_name))};
        }
      }
    }
    return found;
  }

  template <std::size_t N>
  void report_undeclared(const Json& object, const Loc& loc, const Field (&fields)[N]) {
    // Both names of a field count as declared, so a member given twice is reported by lookup() and
    // not again here.
    for (const auto& [name, value] : object.items()) {
      bool declared = false;
      for (const Field& field : fields) {
        if (name == field.json_name ||
            (!field.internal_name.empty() && name == field.internal_name)) {
          declared = true;
          break;
        }
      }
      if (!declared) problem(child(loc, name), "Extra inputs are not permitted", "extra_forbidden");
    }
  }

  // A required member must be present; null is then judged by the member's own type.
  bool required(const Member& m) {
    if (m.value != nullptr) return true;
    problem(m.loc, "Field required", "missing");
    return false;
  }

  // Treats null like a missing member, for fields where both mean "no value".
  static bool given(const Member& m) { return m.value != nullptr && !m.value->is_null(); }

  // The object of a required nested record, or nullptr after reporting why there is none.
  const Json* present_record(const Member& m, std::string_view record) {
    if (!required(m)) return nullptr;
    if (!m.value->is_object()) {
      problem(m.loc, "Input should be an object (" + std::string(record) + ")", "model_type");
      return nullptr;
    }
    return m.value;
  }

  // The records of a list member, or nothing when the member is no list. Elements that are
  // no objects are reported and left out.
  template <typename Record>
  std::optional<std::vector<Record>> records_of(const Member& m, std::string_view record,
                                                Record (ReceiptReader::*read)(const Json&,
                                                                              const Loc&)) {
    // Dereferences the member directly, so callers must have passed it through required() or
    // given() first.
    if (!m.value->is_array()) {
      problem(m.loc, "Input should be a valid list", "list_type");
      return std::nullopt;
    }
    std::vector<Record> records;
    for (std::size_t i = 0; i < m.value->size(); ++i) {
      // The path carries the element's position in the input, counted from 0. It stays right even
      // when an earlier element was left out of the result.
      const Member element{&(*m.value)[i], child(m.loc, static_cast<std::int64_t>(i))};
      if (const Json* object = present_record(element, record)) {
        records.push_back((this->*read)(*object, element.loc));
      }
    }
    return records;
  }

  std::string required_string(const Member& m) {
    // Null is present, so it passes this test and is then reported as no valid string.
    if (!required(m)) return {};
    if (!m.value->is_string()) {
      problem(m.loc, "Input should be a valid string", "string_type");
      return {};
    }
    return m.value->get<std::string>();
  }

  std::optional<std::string> optional_string(const Member& m) {
    // Absent and null both give nothing and no problem; another type also gives nothing but is
    // reported, so the caller cannot tell these apart by the result.
    if (!given(m)) return std::nullopt;
    if (!m.value->is_string()) {
      problem(m.loc, "Input should be a valid string", "string_type");
      return std::nullopt;
    }
    return m.value->get<std::string>();
  }

  // Integers take JSON integers, numbers with a zero fraction (100.0) and texts of a decimal
  // integer ("100", "-5", "+7"); all must fit a signed 64-bit integer.
  std::optional<std::int64_t> integer(const Member& m) {
    static constexpr std::string_view kRange =
        "Input should be an integer from -9223372036854775808 to 9223372036854775807";
    const Json& value = *m.value;
    switch (value.type()) {
      case Json::value_t::number_integer:
        return value.get<std::int64_t>();
      // The JSON parser stores integers without a minus sign as unsigned, so an ordinary price
      // such as 100 arrives here; only values above the signed maximum are refused.
      case Json::value_t::number_unsigned: {
        const auto unsigned_value = value.get<std::uint64_t>();
        if (unsigned_value <=
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
          return static_cast<std::int64_t>(unsigned_value);
        }
        problem(m.loc, std::string(kRange), "int_out_of_range");
        return std::nullopt;
      }
      case Json::value_t::number_float: {
        const double number = value.get<double>();
        // NaN differs from itself and would be reported as having a fraction without the finite
        // check. It falls through to the range test instead, whose negated form refuses NaN along
        // with the infinities.
        if (std::isfinite(number) && std::trunc(number) != number) {
          problem(m.loc, "Input should be a valid integer, got a number with a fractional part",
                  "int_from_float");
          return std::nullopt;
        }
        // 2^63 is exact as a double; every double below it converts without loss.
        if (!(number >= -9223372036854775808.0 && number < 9223372036854775808.0)) {
          problem(m.loc, std::string(kRange), "int_out_of_range");
          return std::nullopt;
        }
        return static_cast<std::int64_t>(number);
      }
      case Json::value_t::string: {
        const std::string& text = value.get_ref<const std::string&>();
        // One optional sign, then decimal digits. from_chars reads a leading minus but no plus.
        const bool has_sign = !text.empty() && (text[0] == '+' || text[0] == '-');
        // The sign is set aside so that the rest can be required to be digits only. That refuses
        // an empty text, a lone sign, and +-5, which from_chars would otherwise read as -5 once
        // the plus is removed.
        const std::string_view digits = std::string_view(text).substr(has_sign ? 1 : 0);
        const std::string_view number =
            has_sign && text[0] == '+' ? std::string_view(text).substr(1) : std::string_view(text);
        bool well_formed = !digits.empty();
        for (char c : digits) well_formed = well_formed && is_ascii_digit(c);
        if (!well_formed) {
          problem(m.loc, "Input should be a valid integer, unable to parse string as an integer",
                  "int_parsing");
          return std::nullopt;
        }
        std::int64_t parsed = 0;
        const auto [end, error] =
            std::from_chars(number.data(), number.data() + number.size(), parsed);
        // The text is known to be an optional sign and digits by now, so a failure means that the
        // number does not fit: 9223372036854775808 is one too large.
        if (error != std::errc{} || end != number.data() + number.size()) {
          problem(m.loc, std::string(kRange), "int_out_of_range");
          return std::nullopt;
        }
        return parsed;
      }
      default:
        // Null, booleans, arrays and objects end here.
        problem(m.loc, "Input should be a valid integer", "int_type");
        return std::nullopt;
    }
  }

  bool boolean(const Member& m) {
    // Nothing is converted: 0, 1 and "true" are refused. The false returned then is a placeholder.
    if (!m.value->is_boolean()) {
      problem(m.loc, "Input should be a valid boolean", "bool_type");
      return false;
    }
    return m.value->get<bool>();
  }

  template <typename Enum, typename Parser>
  std::optional<Enum> literal(const Member& m, Parser parse, std::string_view choices) {
    // The type must be tested first, because get_ref requires a string. Other types and unknown
    // words share one problem that lists the choices.
    if (m.value->is_string()) {
      if (std::optional<Enum> parsed = parse(m.value->get_ref<const std::string&>())) {
        return parsed;
      }
    }
    problem(m.loc, "Input should be " + std::string(choices), "literal_error");
    return std::nullopt;
  }

  // 8 or 10, also written 8.0 or 10.0; texts and booleans are no rates.
  std::optional<TaxRate> tax_rate(const Member& m) {
    if (m.value->is_number()) {
      // Comparing as double covers integers and decimals alike: 8 and 8.0 match, 8.5 does not.
      const double number = m.value->get<double>();
      if (number == 8.0) return TaxRate::Reduced;
      if (number == 10.0) return TaxRate::Standard;
    }
    problem(m.loc, "Input should be 8 or 10", "literal_error");
    return std::nullopt;
  }

  Date date(const Member& m) {
    if (!m.value->is_string()) {
      problem(m.loc, "Input should be a date text in the format YYYY-MM-DD", "date_type");
      // A default date fills the place of the refused one, here and at the end.
      return {};
    }
    const std::string& text = m.value->get_ref<const std::string&>();
    if (std::optional<Date> parsed = Date::parse(text)) return *parsed;
    // Separates a well-shaped text naming no existing day, such as 2024-02-30, from one in another
    // format, such as 2024/02/30, so that the message fits the mistake.
    if (looks_like_date(text)) {
      problem(m.loc, "Input should be a real calendar date", "date_parsing");
    } else {
      problem(m.loc, "Input should be a valid date in the format YYYY-MM-DD", "date_parsing");
    }
    return {};
  }

  // Repeats the shape test that begins Date::parse; the two must agree for the choice of message
  // to be right.
  static bool looks_like_date(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
      if (!is_ascii_digit(text[i])) return false;
    }
    return true;
  }

  std::optional<std::string> time(const Member& m) {
    std::optional<std::string> text = optional_string(m);
    // Either there is no time or its type has already been reported.
    if (!text) return std::nullopt;
    const std::string& t = *text;
    // The length is tested first, so the indexing stays in bounds, and the digits before
    // digits_value reads them. 23:59 passes; 24:00 fails on the hour, 12:60 on the minute's first
    // digit, and 9:05 on the length.
    const bool matches = t.size() == 5 && is_ascii_digit(t[0]) && is_ascii_digit(t[1]) &&
                         t[2] == ':' && is_ascii_digit(t[3]) && is_ascii_digit(t[4]) &&
                         digits_value(t.substr(0, 2)) <= 23 && t[3] <= '5';
    if (!matches) {
      problem(m.loc, "String should match pattern '" + std::string(TIME_PATTERN) + "'",
              "string_pattern_mismatch");
      return std::nullopt;
    }
    return text;
  }

  Store store(const Json& object, const Loc& loc) {
    Store result;
    // Only the name is required; the other members may be missing or null.
    result.name = required_string(lookup(object, loc, kStoreFields, "name"));
    result.address = optional_string(lookup(object, loc, kStoreFields, "address"));
    result.phone = optional_string(lookup(object, loc, kStoreFields, "phone"));
    result.registration_number =
        optional_string(lookup(object, loc, kStoreFields, "registrationNumber"));
    report_undeclared(object, loc, kStoreFields);
    return result;
  }

  Transaction transaction(const Json& object, const Loc& loc) {
    Transaction result;
    Member m = lookup(object, loc, kTransactionFields, "date");
    if (required(m)) result.date = date(m);
    m = lookup(object, loc, kTransactionFields, "dayOfWeek");
    // The weekday is taken as written and not compared with the date here; missing or null leaves
    // it unset.
    if (given(m))
      result.day_of_week = literal<DayOfWeek>(m, parse_day_of_week, day_of_week_choices());
    result.time = time(lookup(object, loc, kTransactionFields, "time"));
    report_undeclared(object, loc, kTransactionFields);
    return result;
  }

  Item item(const Json& object, const Loc& loc) {
    Item result;
    result.name = required_string(lookup(object, loc, kItemFields, "name"));
    Member m = lookup(object, loc, kItemFields, "price");
    if (required(m)) result.price = integer(m).value_or(0);
    m = lookup(object, loc, kItemFields, "quantity");
    // A missing quantity keeps the record's default, but null is reported, because presence alone
    // is tested. The 1 fills in for a refused value.
    if (m.value != nullptr) result.quantity = integer(m).value_or(1);
    m = lookup(object, loc, kItemFields, "reducedTax");
    // Also tested by presence, so null is no way to leave the flag out.
    if (m.value != nullptr) result.reduced_tax = boolean(m);
    result.category = optional_string(lookup(object, loc, kItemFields, "category"));
    report_undeclared(object, loc, kItemFields);
    return result;
  }

  Payment payment(const Json& object, const Loc& loc) {
    Payment result;
    Member m = lookup(object, loc, kPaymentFields, "method");
    if (required(m)) {
      // Cash is a placeholder for a method already reported, not a default: leaving the method out
      // is a problem too.
      result.method = literal<PaymentMethod>(m, parse_payment_method, payment_choices())
                          .value_or(PaymentMethod::Cash);
    }
    m = lookup(object, loc, kPaymentFields, "amount");
    if (required(m)) result.amount = integer(m).value_or(0);
    report_undeclared(object, loc, kPaymentFields);
    return result;
  }

  TaxBreakdown tax_breakdown(const Json& object, const Loc& loc) {
    TaxBreakdown result;
    Member m = lookup(object, loc, kTaxFields, "rate");
    // The standard rate likewise only fills in for a missing or refused one, and the problem
    // recorded keeps it from reaching a caller.
    if (required(m)) result.rate = tax_rate(m).value_or(TaxRate::Standard);
    m = lookup(object, loc, kTaxFields, "amount");
    if (required(m)) result.amount = integer(m).value_or(0);
    m = lookup(object, loc, kTaxFields, "taxableAmount");
    // Stays empty after a failed read, which integer() has reported.
    if (given(m)) result.taxable_amount = integer(m);
    report_undeclared(object, loc, kTaxFields);
    return result;
  }

  Source source(const Json& object, const Loc& loc) {
    Source result;
    result.image = optional_string(lookup(object, loc, kSourceFields, "image"));
    Member m = lookup(object, loc, kSourceFields, "bbox");
    if (given(m)) {
      if (!m.value->is_array()) {
        // The box is left unset and reading goes on with the detection id.
        problem(m.loc, "Input should be a valid list", "list_type");
      } else {
        std::vector<std::int64_t> bbox;
        for (std::size_t i = 0; i < m.value->size(); ++i) {
          const Member element{&(*m.value)[i], child(m.loc, static_cast<std::int64_t>(i))};
          // A refused element is replaced by 0 instead of being left out, so the following ones
          // keep their positions. Null elements are refused as well.
          bbox.push_back(integer(element).value_or(0));
        }
        result.bbox = std::move(bbox);
      }
    }
    result.detection_id = optional_string(lookup(object, loc, kSourceFields, "detectionId"));
    report_undeclared(object, loc, kSourceFields);
    return result;
  }
};

// Needs a type that Json can be built from directly; enumerations are turned into their text
// separately.
template <typename T>
Json or_null(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

}  // namespace

// Never gives a partly valid receipt: a single problem is enough for the failure to be returned in
// its place.
std::variant<Receipt, ValidationFailure> parse_receipt(const Json& raw) {
  ReceiptReader reader;
  Receipt receipt = reader.receipt(raw);
  if (reader.problems.empty()) return receipt;
  // Counted before the list is moved into the failure, after which its size can no longer be
  // relied on.
  const std::size_t count = reader.problems.size();
  ValidationFailure failure{std::move(reader.problems), {}};
  failure.summary = std::to_string(count) + (count == 1 ? " validation error for Receipt"
                                                        : " validation errors for Receipt");
  return failure;
}

// Writes every member, with null for what is absent, under the same JSON names that parse_receipt
// looks up. Receipts with equal content therefore give equal documents, whichever of the two
// member names or number forms their input used.
Json canonical_json(const Receipt& receipt) {
  Json out = Json::object();
  out["store"] = Json{{"name", receipt.store.name},
                      {"address", or_null(receipt.store.address)},
                      {"phone", or_null(receipt.store.phone)},
                      {"registrationNumber", or_null(receipt.store.registration_number)}};
  const Transaction& transaction = receipt.transaction;
  out["transaction"] = Json{
      {"date", transaction.date.iso()},
      {"dayOfWeek", transaction.day_of_week ? Json(std::string(to_text(*transaction.day_of_week)))
                                            : Json(nullptr)},
      {"time", or_null(transaction.time)}};
  Json items = Json::array();
  // Items keep their order, and quantity and reducedTax appear even when the input left them out.
  for (const Item& item : receipt.items) {
    items.push_back(Json{{"name", item.name},
                         {"price", item.price},
                         {"quantity", item.quantity},
                         {"reducedTax", item.reduced_tax},
                         {"category", or_null(item.category)}});
  }
  out["items"] = std::move(items);
  out["total"] = receipt.total;
  out["payment"] = Json{{"method", std::string(to_text(receipt.payment.method))},
                        {"amount", receipt.payment.amount}};
  out["taxStyle"] = std::string(to_text(receipt.tax_style));
  // An absent breakdown becomes null, while an empty one becomes an empty list.
  if (receipt.tax) {
    Json tax = Json::array();
    for (const TaxBreakdown& entry : *receipt.tax) {
      // The rate is written as a number, unlike the payment method and tax style, which are
      // written as text.
      tax.push_back(Json{{"rate", to_int(entry.rate)},
                         {"amount", entry.amount},
                         {"taxableAmount", or_null(entry.taxable_amount)}});
    }
    out["tax"] = std::move(tax);
  } else {
    out["tax"] = nullptr;
  }
  if (receipt.source) {
    const Source& source = *receipt.source;
    out["source"] = Json{{"image", or_null(source.image)},
                         {"bbox", or_null(source.bbox)},
                         {"detectionId", or_null(source.detection_id)}};
  } else {
    out["source"] = nullptr;
  }
  out["note"] = or_null(receipt.note);
  out["createdAt"] = or_null(receipt.created_at);
  return out;
}

// Unlike canonical_json, leaves out the id, existing id, notices and error when there are none;
// index, status and warnings are written regardless.
Json RegisterResult::to_json() const {
  Json out = Json::object();
  out["index"] = index;
  out["status"] = std::string(to_text(status));
  if (id) out["id"] = *id;
  if (existing_id) out["existingId"] = *existing_id;
  out["warnings"] = warnings;
  // The type is tested as well as the size, so notices that were never filled in as a list do not
  // appear.
  if (notices.is_array() && !notices.empty()) out["notices"] = notices;
  if (error) out["error"] = *error;
  return out;
}

}  // namespace norimo
