// The receipt document: the JSON form of a stored receipt, built from its rows, and the reading of
// one receipt (get).
#include <string>

#include "norimo/storage/storage_internal.h"

namespace norimo::storage_detail {
namespace {

// SQL NULL becomes JSON null while an empty text stays "", so the document keeps the two apart.
Json optional_text(const sqlite::Statement& row, int column) {
  if (row.is_null(column)) return nullptr;
  return row.text(column);
}

Json optional_integer(const sqlite::Statement& row, int column) {
  if (row.is_null(column)) return nullptr;
  return row.integer(column);
}

// The stored bounding box: the list that the JSON text holds. Other software may have written
// something that is not a JSON list; that reads as no bounding box rather than failing the read
// of the whole receipt book.
Json bounding_box(const sqlite::Statement& row, int column) {
  // Three cases give null before or after parsing: SQL NULL, empty text and text that isn't a
  // list. An empty list "[]" is returned as it is.
  if (row.is_null(column)) return nullptr;
  const std::string text = row.text(column);
  if (text.empty()) return nullptr;
  // With exceptions off, malformed text such as "[1," yields a discarded value, for which
  // is_array() is false, so it takes the same way out as valid JSON of another kind, such as
  // {"x":1}.
  Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!value.is_array()) return nullptr;
  return value;
}

// Json::empty() is false for every string, so the text itself is asked.
bool non_empty_string(const Json& value) {
  // The type is tested first because get_ref throws on a value that is not a string, and a null
  // column arrives here as JSON null.
  return value.is_string() && !value.get_ref<const std::string&>().empty();
}

}  // namespace

// Looks the columns up by name, so the statement must carry all these labels, store_name included.
// The indexes hold for every row of that statement, whatever order the file's columns have.
ReceiptColumns::ReceiptColumns(const sqlite::Statement& row)
    : id(row.column("id")),
      date(row.column("date")),
      day_of_week(row.column("day_of_week")),
      time(row.column("time")),
      total(row.column("total")),
      payment_method(row.column("payment_method")),
      payment_amount(row.column("payment_amount")),
      source_image(row.column("source_image")),
      source_bbox(row.column("source_bbox")),
      detection_id(row.column("detection_id")),
      note(row.column("note")),
      tax_style(row.column("tax_style")),
      created_at(row.column("created_at")),
      store_name(row.column("store_name")),
      address(row.column("address")),
      phone(row.column("phone")),
      registration_number(row.column("registration_number")) {}

// Builds the document from the statement's current row, which must still be valid here. Items and
// tax come from other tables, so the caller reads them first and hands them over.
Json receipt_document(const sqlite::Statement& row, const ReceiptColumns& c, Json items, Json tax) {
  Json store = object_with_room(4);
  store["name"] = row.text(c.store_name);
  store["address"] = optional_text(row, c.address);
  store["phone"] = optional_text(row, c.phone);
  store["registrationNumber"] = optional_text(row, c.registration_number);

  Json transaction = object_with_room(3);
  transaction["date"] = row.text(c.date);
  transaction["dayOfWeek"] = optional_text(row, c.day_of_week);
  transaction["time"] = optional_text(row, c.time);

  Json payment = object_with_room(2);
  payment["method"] = row.text(c.payment_method);
  payment["amount"] = row.integer(c.payment_amount);

  // All three parts are read before any is moved, since the test below needs each of them. Image
  // "", box [] and a null detection id give source null; image "" with detection id "d1" gives an
  // object that still holds image "".
  Json image = optional_text(row, c.source_image);
  Json bbox = bounding_box(row, c.source_bbox);
  Json detection_id = optional_text(row, c.detection_id);
  Json source = nullptr;
  // Empty strings and an empty box count as "no source" here, and only here.
  if (non_empty_string(image) || (bbox.is_array() && !bbox.empty()) ||
      non_empty_string(detection_id)) {
    source = object_with_room(3);
    source["image"] = std::move(image);
    source["bbox"] = std::move(bbox);
    source["detectionId"] = std::move(detection_id);
  }

  Json document = object_with_room(11);
  document["id"] = row.text(c.id);
  document["store"] = std::move(store);
  document["transaction"] = std::move(transaction);
  document["items"] = std::move(items);
  document["total"] = row.integer(c.total);
  document["payment"] = std::move(payment);
  document["taxStyle"] = row.text(c.tax_style);
  document["tax"] = std::move(tax);
  document["source"] = std::move(source);
  document["note"] = optional_text(row, c.note);
  document["createdAt"] = row.text(c.created_at);
  return document;
}

// Reads by position, unlike the receipt's columns: the SELECT must list the five columns in this
// order, starting at `first`.
Json item_object(const sqlite::Statement& row, int first) {
  Json item = object_with_room(5);
  item["name"] = row.text(first);
  item["price"] = row.integer(first + 1);
  item["quantity"] = row.integer(first + 2);
  // Any nonzero integer counts as true.
  item["reducedTax"] = row.integer(first + 3) != 0;
  item["category"] = optional_text(row, first + 4);
  return item;
}

Json tax_object(const sqlite::Statement& row, int first) {
  Json tax = object_with_room(3);
  tax["rate"] = row.integer(first);
  tax["amount"] = row.integer(first + 1);
  // Only this column may be null here; an absent taxable amount stays null and is not turned into
  // 0.
  tax["taxableAmount"] = optional_integer(row, first + 2);
  return tax;
}

}  // namespace norimo::storage_detail

namespace norimo {

// ---- One receipt --------------------------------------------------------------------------------

Json StorageInternal::row_to_receipt(const sqlite::Statement& row, Json items, Json tax) {
  // Resolves the column names on each call, which suits a single row. For many rows, make
  // ReceiptColumns once and call receipt_document directly.
  return storage_detail::receipt_document(row, storage_detail::ReceiptColumns(row),
                                          std::move(items), std::move(tax));
}

// Runs three statements on the caller's connection; inside one transaction they see the same state
// of the receipt, its items and its taxes.
Json storage_detail::read_receipt_document(sqlite::Connection& connection, const std::string& id) {
  sqlite::Statement receipt = connection.prepare(std::string(RECEIPT_SELECT) + " WHERE r.id = ?");
  receipt.bind(1, id);
  // No such receipt: the default Json is null, and the other two tables are not queried.
  if (!receipt.step()) return Json();

  sqlite::Statement item_rows = connection.prepare(
      "SELECT name, price, quantity, reduced_tax, category FROM items "
      "WHERE receipt_id = ? ORDER BY position");
  item_rows.bind(1, id);
  // Starts as an array so that a receipt without items gives [] and not null.
  Json items = Json::array();
  while (item_rows.step()) items.push_back(item_object(item_rows, 0));

  sqlite::Statement tax_rows = connection.prepare(
      "SELECT rate, amount, taxable_amount FROM receipt_taxes "
      "WHERE receipt_id = ? ORDER BY rate");
  tax_rows.bind(1, id);
  Json tax = Json::array();
  while (tax_rows.step()) tax.push_back(tax_object(tax_rows, 0));
  // Unlike items, no tax rows means null, not [].
  if (tax.empty()) tax = nullptr;

  // The receipt statement has been stepped once and is still on its row; stepping or resetting it
  // earlier would lose the columns read here.
  return StorageInternal::row_to_receipt(receipt, std::move(items), std::move(tax));
}

Json Storage::get(const std::string& id) const {
  // The document holds its own values, so it outlives the statements and the connection, which is
  // closed when the scope ends.
  return storage_detail::run_in_scope(*this, Access::Read, [&](sqlite::Connection& connection) {
    return storage_detail::read_receipt_document(connection, id);
  });
}

bool Storage::is_photo_named(const std::string& source_image) const {
  return storage_detail::run_in_scope(*this, Access::Read, [&](sqlite::Connection& connection) {
    // Kept versions name photos too, a trashed receipt's among them: the photo stays while the
    // history it belongs to does.
    sqlite::Statement named = connection.prepare(
        "SELECT 1 FROM receipts WHERE source_image = ?1 "
        "UNION ALL SELECT 1 FROM receipt_history WHERE source_image = ?1 LIMIT 1");
    // One binding serves both halves of the query, as each uses ?1. LIMIT 1 applies to the whole
    // union, so a single step answers.
    named.bind(1, source_image);
    return named.step();
  });
}

}  // namespace norimo
