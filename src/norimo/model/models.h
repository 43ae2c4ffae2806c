// The receipt model: the one definition of what a receipt is, shared by every layer.
//
// Raw receipt objects arrive as JSON (from the assistant, the web UI, export files).
// `parse_receipt` validates such a value into a `Receipt` or reports every problem it finds.
// `canonical_json` writes a `Receipt` back with every member, nulls included, in table order;
// that form is what the update flow compares with the stored receipt document.
//
// Accepted JSON values (anything else is a problem at the member's location):
// - integer members: JSON integers, numbers with a zero fraction (100.0) and texts holding a
//   decimal integer with an optional sign ("100", "-5"); all within signed 64 bits. Booleans
//   are not integers. Problem types: int_type (no number or text), int_parsing (a text that is
//   no decimal integer), int_from_float (a fraction), int_out_of_range (beyond 64 bits).
// - boolean members: true and false only (bool_type). String members: strings only
//   (string_type). Dates: "YYYY-MM-DD" texts naming a real date (date_type, date_parsing).
//   `time` must match ^([01]\d|2[0-3]):[0-5]\d$ with ASCII digits (string_pattern_mismatch).
// - enumerations: their exact texts; the tax rate the numbers 8 and 10 (8.0 too), never texts
//   (literal_error). Records must be objects (model_type), lists arrays (list_type).
// - null means "not given" for members that are optional with a null default; members with
//   another default (quantity, reducedTax, taxStyle) take it only when absent, so null there is
//   a problem of the member's type.
// - a member given under both its JSON name and its internal name is a problem
//   (duplicate_member) at the internal name: which of the two values was meant is unknown.
// - undeclared members are problems (extra_forbidden), reported after the declared members;
//   a missing required member is `missing`, located under its JSON name.
//
// Pure: no I/O, no state. Every function may be called from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace norimo {

// Member order is part of every JSON contract of the system, so one ordered type is used
// throughout.
using Json = nlohmann::ordered_json;

// An empty JSON object with room for `members` members. An object keeps its members in order in
// a vector whose elements (a constant key and a value) cannot be moved, so each time that vector
// grows it copies every value already in it, however large. Objects that take a large value
// (a list of receipts, a tool's result) before their last member are made with room first.
inline Json object_with_room(std::size_t members) {
  Json object = Json::object();
  object.get_ptr<Json::object_t*>()->reserve(members);
  return object;
}

// ---- Enumerations -------------------------------------------------------------------------

enum class DayOfWeek { Mon, Tue, Wed, Thu, Fri, Sat, Sun };
enum class PaymentMethod { Cash, Credit, PayPay, Suica, QUICPay, Other };
enum class TaxStyle { Naizei, Gaizei };
enum class TaxRate { Reduced = 8, Standard = 10 };

// The weekday letters, Monday first: DOW_JA[0] is "月".
inline constexpr std::array<std::string_view, 7> DOW_JA = {"月", "火", "水", "木",
                                                           "金", "土", "日"};

// Every payment method with its exact text, in the enumeration's order: the one table from which
// to_text, parse_payment_method, the receipt schema's enumeration and the refusal's list of
// choices are made (the web UI's list is held against it by a test of models_test.cpp).
struct PaymentMethodText {
  PaymentMethod method;
  std::string_view text;
};
inline constexpr std::array<PaymentMethodText, 6> PAYMENT_METHOD_TABLE = {{
    {PaymentMethod::Cash, "現金"},
    {PaymentMethod::Credit, "クレジット"},
    {PaymentMethod::PayPay, "PayPay"},
    {PaymentMethod::Suica, "Suica"},
    {PaymentMethod::QUICPay, "QUICPay"},
    {PaymentMethod::Other, "その他"},
}};
static_assert(PAYMENT_METHOD_TABLE.size() == static_cast<std::size_t>(PaymentMethod::Other) + 1,
              "every payment method has exactly one text");
static_assert(
    [] {
      for (std::size_t i = 0; i < PAYMENT_METHOD_TABLE.size(); ++i) {
        if (PAYMENT_METHOD_TABLE[i].method != static_cast<PaymentMethod>(i)) return false;
        if (PAYMENT_METHOD_TABLE[i].text.empty()) return false;
      }
      return true;
    }(),
    "the payment method table is in the enumeration's order");

// The texts of PAYMENT_METHOD_TABLE alone, in its order.
inline constexpr std::array<std::string_view, PAYMENT_METHOD_TABLE.size()> PAYMENT_METHODS = [] {
  std::array<std::string_view, PAYMENT_METHOD_TABLE.size()> texts{};
  for (std::size_t i = 0; i < texts.size(); ++i) texts[i] = PAYMENT_METHOD_TABLE[i].text;
  return texts;
}();

inline constexpr std::string_view TAX_STYLE_NAIZEI = "内税";
inline constexpr std::string_view TAX_STYLE_GAIZEI = "外税";

// The exact text of each value, as written in JSON and in the database.
std::string_view to_text(DayOfWeek value);
std::string_view to_text(PaymentMethod value);
std::string_view to_text(TaxStyle value);
inline int to_int(TaxRate value) {
  return static_cast<int>(value);
}

// The value with that exact text, or nothing.
std::optional<DayOfWeek> parse_day_of_week(std::string_view text);
std::optional<PaymentMethod> parse_payment_method(std::string_view text);
std::optional<TaxStyle> parse_tax_style(std::string_view text);

// The texts as a refusal lists them: "'現金', 'クレジット', ... or 'その他'".
std::string quoted_choices(std::span<const std::string_view> texts);

// ---- Calendar dates -----------------------------------------------------------------------

// A real Gregorian calendar date.
struct Date {
  int year = 1970;
  int month = 1;
  int day = 1;

  // Accepts exactly "YYYY-MM-DD" naming a real date (2024-02-29 yes, 2024-02-30 no).
  static std::optional<Date> parse(std::string_view text);
  // "YYYY-MM-DD".
  std::string iso() const;
  friend bool operator==(const Date&, const Date&) = default;
};

// The weekday letter of a date, or nothing for a text that is not a valid YYYY-MM-DD date.
DayOfWeek compute_dow(const Date& date);
std::optional<DayOfWeek> compute_dow(std::string_view iso_date);

// ---- Records ------------------------------------------------------------------------------

struct Store {
  std::string name;
  std::optional<std::string> address;
  std::optional<std::string> phone;
  std::optional<std::string> registration_number;  // JSON: registrationNumber
};

struct Transaction {
  Date date;
  std::optional<DayOfWeek> day_of_week;  // JSON: dayOfWeek
  std::optional<std::string> time;       // "HH:MM", 00:00 to 23:59
};

struct Item {
  std::string name;
  std::int64_t price = 0;
  std::int64_t quantity = 1;
  bool reduced_tax = false;  // JSON: reducedTax
  std::optional<std::string> category;
};

struct Payment {
  PaymentMethod method = PaymentMethod::Cash;
  std::int64_t amount = 0;
};

struct TaxBreakdown {
  TaxRate rate = TaxRate::Standard;
  std::int64_t amount = 0;
  std::optional<std::int64_t> taxable_amount;  // JSON: taxableAmount
};

struct Source {
  std::optional<std::string> image;
  std::optional<std::vector<std::int64_t>> bbox;
  std::optional<std::string> detection_id;  // JSON: detectionId
};

struct Receipt {
  Store store;
  Transaction transaction;
  std::vector<Item> items;
  std::int64_t total = 0;
  Payment payment;
  TaxStyle tax_style = TaxStyle::Naizei;  // JSON: taxStyle
  std::optional<std::vector<TaxBreakdown>> tax;
  std::optional<Source> source;
  std::optional<std::string> note;
  std::optional<std::string> created_at;  // JSON: createdAt; read-only, set by the storage
};

// ---- Validation ---------------------------------------------------------------------------

// One step of a problem's location: a member name as written in the input, or a list position.
using LocPart = std::variant<std::string, std::int64_t>;

struct ValidationProblem {
  std::vector<LocPart> loc;  // empty for a problem of the whole value
  std::string msg;
  std::string type;  // e.g. "literal_error", "int_parsing", "missing"
};

struct ValidationFailure {
  std::vector<ValidationProblem> problems;  // in the order found
  std::string summary;
};

// Validates any JSON value into a Receipt, or yields every problem found.
std::variant<Receipt, ValidationFailure> parse_receipt(const Json& raw);

// The canonical JSON form: every member of every record under its JSON name, in table order,
// nulls included.
Json canonical_json(const Receipt& receipt);

// ---- Registration outcome -----------------------------------------------------------------

enum class RegisterStatus { Ok, Warning, Duplicate, Error };
std::string_view to_text(RegisterStatus status);  // "ok", "warning", "duplicate", "error"

struct RegisterResult {
  std::int64_t index = 0;
  RegisterStatus status = RegisterStatus::Ok;
  std::optional<std::string> id;
  std::optional<std::string> existing_id;  // JSON: existingId
  std::vector<std::string> warnings;
  std::optional<std::string> error;  // "code: message"
  // Informational findings ({"code", "message", ...}) that change neither status nor warnings.
  Json notices = Json::array();

  // JSON names in table order; null members left out; `warnings` always written; `notices`
  // written after `warnings` when there are any.
  Json to_json() const;
};

}  // namespace norimo
