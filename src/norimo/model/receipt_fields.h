// The member tables of the receipt records: for each record (the receipt, store, transaction,
// items, payment, tax, source) every member it declares, with its JSON name, the second
// (snake_case) name input may use instead, its kind of value and whether it must be given.
//
// The receipt validation (models.cpp) finds members by these tables and refuses every other
// member; the JSON Schemas that show assistants the receipt's shape (receipt_schema.h) are
// written from them, so the two cannot drift apart.
//
// Presence:
// - Required: must be present; null is judged by the member's kind (and refused).
// - Optional: absent or null means "not given".
// - Defaulted: absent takes `default_value` (JSON text); null is refused.
// - ReadOnly: set by the storage; accepted in input and kept like Optional.
//
// Constant data; any thread.
#pragma once

#include <span>
#include <string_view>

namespace norimo {

enum class FieldKind {
  Text,
  Integer,
  Boolean,
  Date,           // "YYYY-MM-DD", a real calendar date
  Time,           // "HH:MM", 00:00 to 23:59
  DateTime,       // an ISO date and time, as the storage writes it
  DayOfWeek,      // DOW_JA
  PaymentMethod,  // PAYMENT_METHODS
  TaxStyle,       // 内税 or 外税
  TaxRate,        // the numbers 8 and 10
  IntegerList,
  Record,      // an object of the members in `record`
  RecordList,  // a list of such objects
};

enum class Presence { Required, Optional, Defaulted, ReadOnly };

// The form of a Time member, as a regular expression of ASCII digits.
inline constexpr std::string_view TIME_PATTERN = R"(^([01]\d|2[0-3]):[0-5]\d$)";

struct Field {
  std::string_view json_name;
  std::string_view internal_name;  // empty when input has no second name for it
  FieldKind kind;
  Presence presence;
  std::span<const Field> record = {};   // the members of a Record or RecordList
  std::string_view default_value = {};  // JSON text, for Defaulted members
};

inline constexpr Field kStoreFields[] = {
    {"name", {}, FieldKind::Text, Presence::Required},
    {"address", {}, FieldKind::Text, Presence::Optional},
    {"phone", {}, FieldKind::Text, Presence::Optional},
    {"registrationNumber", "registration_number", FieldKind::Text, Presence::Optional},
};
inline constexpr Field kTransactionFields[] = {
    {"date", {}, FieldKind::Date, Presence::Required},
    {"dayOfWeek", "day_of_week", FieldKind::DayOfWeek, Presence::Optional},
    {"time", {}, FieldKind::Time, Presence::Optional},
};
inline constexpr Field kItemFields[] = {
    {"name", {}, FieldKind::Text, Presence::Required},
    {"price", {}, FieldKind::Integer, Presence::Required},
    {"quantity", {}, FieldKind::Integer, Presence::Defaulted, {}, "1"},
    {"reducedTax", "reduced_tax", FieldKind::Boolean, Presence::Defaulted, {}, "false"},
    {"category", {}, FieldKind::Text, Presence::Optional},
};
inline constexpr Field kPaymentFields[] = {
    {"method", {}, FieldKind::PaymentMethod, Presence::Required},
    {"amount", {}, FieldKind::Integer, Presence::Required},
};
inline constexpr Field kTaxFields[] = {
    {"rate", {}, FieldKind::TaxRate, Presence::Required},
    {"amount", {}, FieldKind::Integer, Presence::Required},
    {"taxableAmount", "taxable_amount", FieldKind::Integer, Presence::Optional},
};
inline constexpr Field kSourceFields[] = {
    {"image", {}, FieldKind::Text, Presence::Optional},
    {"bbox", {}, FieldKind::IntegerList, Presence::Optional},
    {"detectionId", "detection_id", FieldKind::Text, Presence::Optional},
};
inline constexpr Field kReceiptFields[] = {
    {"store", {}, FieldKind::Record, Presence::Required, kStoreFields},
    {"transaction", {}, FieldKind::Record, Presence::Required, kTransactionFields},
    {"items", {}, FieldKind::RecordList, Presence::Required, kItemFields},
    {"total", {}, FieldKind::Integer, Presence::Required},
    {"payment", {}, FieldKind::Record, Presence::Required, kPaymentFields},
    {"taxStyle", "tax_style", FieldKind::TaxStyle, Presence::Defaulted, {}, "\"内税\""},
    {"tax", {}, FieldKind::RecordList, Presence::Optional, kTaxFields},
    {"source", {}, FieldKind::Record, Presence::Optional, kSourceFields},
    {"note", {}, FieldKind::Text, Presence::Optional},
    {"createdAt", "created_at", FieldKind::DateTime, Presence::ReadOnly},
};

// The member of `fields` with that JSON name, or nullptr.
constexpr const Field* find_field(std::span<const Field> fields, std::string_view json_name) {
  for (const Field& field : fields) {
    if (field.json_name == json_name) return &field;
  }
  return nullptr;
}

}  // namespace norimo
