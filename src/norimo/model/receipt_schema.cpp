/*
 * Walks the member tables recursively and builds JSON Schema objects from them. A record's schema
 * gathers one schema per member, each being the bare schema of the member's kind adjusted for its
 * presence; record kinds lead back into the record builder. A flag passed down this recursion
 * turns off the list of required members for partial records, and lists of records reset it. The
 * patch schema runs the same builders over the top-level members it admits and adds a second form
 * for items.
 */
#include "norimo/model/receipt_schema.h"

#include <algorithm>
#include <array>
#include <span>
#include <string>

#include "norimo/model/patches.h"
#include "norimo/model/receipt_fields.h"

namespace norimo {
namespace {

Json enumeration(auto values) {
  Json list = Json::array();
  for (const auto value : values) list.push_back(value);
  return list;
}

// Declared ahead because value_schema and record_schema call each other; the recursion ends at
// tables without record members, such as kStoreFields.
Json record_schema(std::span<const Field> fields, bool every_member_optional);

// The schema of one member's value, without regard to null.
Json value_schema(const Field& field, bool partial_records) {
  switch (field.kind) {
    case FieldKind::Text:
      return {{"type", "string"}};
    case FieldKind::Integer:
      return {{"type", "integer"}};
    case FieldKind::Boolean:
      return {{"type", "boolean"}};
    case FieldKind::Date:
      return {{"type", "string"}, {"format", "date"}};
    case FieldKind::Time:
      return {{"type", "string"}, {"pattern", TIME_PATTERN}};
    case FieldKind::DateTime:
      return {{"type", "string"}, {"format", "date-time"}};
    case FieldKind::DayOfWeek:
      return {{"enum", enumeration(DOW_JA)}};
    case FieldKind::PaymentMethod:
      return {{"enum", enumeration(PAYMENT_METHODS)}};
    case FieldKind::TaxStyle:
      return {{"enum", enumeration(std::array{TAX_STYLE_NAIZEI, TAX_STYLE_GAIZEI})}};
    case FieldKind::TaxRate:
      return {
          {"enum", enumeration(std::array{to_int(TaxRate::Reduced), to_int(TaxRate::Standard)})}};
    case FieldKind::IntegerList:
      return {{"type", "array"}, {"items", {{"type", "integer"}}}};
    case FieldKind::Record:
      return record_schema(field.record, partial_records);
    case FieldKind::RecordList:
      // A list is always given whole, so its elements are complete records.
      return {{"type", "array"}, {"items", record_schema(field.record, false)}};
  }
  // Reached only by a value outside the enumerators. The empty schema accepts anything, so a new
  // kind needs its own case above.
  return Json::object();
}

// Null is accepted as "not given" by optional and read-only members.
Json allowing_null(Json schema) {
  // Schemas with an enum carry no type here, so null has to join the list of values. Otherwise the
  // type is widened: "string" becomes ["string", "null"].
  if (const auto it = schema.find("enum"); it != schema.end()) {
    it->push_back(nullptr);
  } else if (const auto type = schema.find("type"); type != schema.end()) {
    *type = Json::array({*type, "null"});
  }
  return schema;
}

Json member_schema(const Field& field, bool partial_records) {
  Json schema = value_schema(field, partial_records);
  // Null is refused for Required and Defaulted members, so those two keep the bare schema, while
  // the other two are widened.
  switch (field.presence) {
    case Presence::Required:
      break;
    case Presence::Optional:
      schema = allowing_null(std::move(schema));
      break;
    case Presence::Defaulted:
      // The table holds JSON text, so parsing gives a typed value: 1 becomes an integer and "内税"
      // in its quotes a string. Text that is not valid JSON would throw here.
      schema["default"] = Json::parse(field.default_value);
      break;
    case Presence::ReadOnly:
      schema = allowing_null(std::move(schema));
      schema["readOnly"] = true;
      break;
  }
  return schema;
}

Json record_schema(std::span<const Field> fields, bool every_member_optional) {
  Json properties = Json::object();
  Json required = Json::array();
  for (const Field& field : fields) {
    properties[std::string(field.json_name)] = member_schema(field, every_member_optional);
    if (field.presence == Presence::Required && !every_member_optional) {
      required.push_back(field.json_name);
    }
  }
  Json schema = {{"type", "object"}, {"properties", std::move(properties)}};
  // Left out when no member is required, as for kSourceFields or any partial record; JSON Schema
  // draft 4 does not allow an empty list.
  if (!required.empty()) schema["required"] = std::move(required);
  schema["additionalProperties"] = false;
  return schema;
}

// items as the update/remove/add operations on the stored list.
Json items_operations_schema() {
  // The dereference relies on kReceiptFields having a member named items, since find_field returns
  // nullptr for an unknown name.
  const Field& items = *find_field(kReceiptFields, "items");
  const Json whole_item = record_schema(items.record, false);
  const Json update = {
      {"type", "object"},
      {"properties",
       {{"index", {{"type", "integer"}}}, {"fields", record_schema(items.record, true)}}},
      {"required", {"index", "fields"}},
      {"additionalProperties", false}};
  Json operations = Json::object();
  for (const std::string_view operation : ITEMS_OPS) {
    if (operation == "update") {
      operations[std::string(operation)] = {{"type", "array"}, {"items", update}};
    } else if (operation == "remove") {
      operations[std::string(operation)] = {{"type", "array"}, {"items", {{"type", "integer"}}}};
    } else {
      // Takes whatever ITEMS_OPS names beyond the two above, which is add. A further operation
      // needs its own branch unless it also carries whole items.
      operations[std::string(operation)] = {{"type", "array"}, {"items", whole_item}};
    }
  }
  return {
      {"type", "object"}, {"properties", std::move(operations)}, {"additionalProperties", false}};
}

}  // namespace

Json receipt_json_schema() {
  return record_schema(kReceiptFields, false);
}

Json patch_json_schema() {
  Json properties = Json::object();
  // Members found in none of the patch lists, such as createdAt, get no property and so are
  // refused by additionalProperties.
  for (const Field& field : kReceiptFields) {
    const std::string name(field.json_name);
    const auto is = [&](auto names) {
      return std::find(names.begin(), names.end(), field.json_name) != names.end();
    };
    if (is(NESTED_FIELDS)) {
      // Merged member by member; null clears an optional record.
      properties[name] = member_schema(field, true);
    } else if (is(TOP_SCALAR_FIELDS) || is(TOP_REPLACE_FIELDS)) {
      // A patch replaces what is stored: no default applies.
      properties[name] = member_schema(field, false);
      // Only taxStyle has a default among these. If it stayed, a client that fills in defaults
      // would turn a stored 外税 into 内税 with a patch that never mentioned it.
      properties[name].erase("default");
    } else if (field.json_name == "items") {
      // One alternative is an array and the other an object, so a value can match at most one of
      // them.
      properties[name] = {{"anyOf", {member_schema(field, false), items_operations_schema()}}};
    }
  }
  return {{"type", "object"},
          {"properties", std::move(properties)},
          {"minProperties", 1},
          {"additionalProperties", false}};
}

}  // namespace norimo
