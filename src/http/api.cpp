#include "http/api.h"

#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "http/backup_routes.h"
#include "http/download_names.h"
#include "http/history_routes.h"
#include "http/http_answers.h"
#include "http/item_routes.h"
#include "http/photo_routes.h"
#include "http/preconditions.h"
#include "http/request_records.h"
#include "http/static_files.h"
#include "http/streamed_answer.h"
#include "http/totals_routes.h"
#include "norimo/flows/csv_export.h"
#include "norimo/flows/book_snapshot.h"
#include "norimo/flows/operations.h"
#include "norimo/flows/receipt_photos.h"
#include "norimo/flows/restore_swap.h"
#include "norimo/model/errors.h"
#include "norimo/platform/time_text.h"
#include "norimo/storage/compact_listing.h"
#include "norimo/storage/storage_review.h"
#include "norimo/storage/storage_totals.h"

namespace norimo::http {

namespace {

std::mutex storage_slot_mutex;
std::shared_ptr<const Storage> storage_slot;
ChangeOrigin slot_origin = ChangeOrigin::Web;

// The parsed JSON body of a request, or the refusal already answered.
std::optional<Json> json_body(const httplib::Request& req, httplib::Response& res) {
  auto parsed = parse_json_object_body(req.get_header_value("Content-Type"), req.body);
  if (const auto* refusal = std::get_if<Refusal>(&parsed)) {
    answer_refusal(res, *refusal);
    return std::nullopt;
  }
  return std::move(std::get<Json>(parsed));
}

// A checked record, or nothing after answering its refusal.
template <class Record>
std::optional<Record> accepted(Checked<Record> checked, httplib::Response& res) {
  if (const auto* refusal = std::get_if<Refusal>(&checked)) {
    answer_refusal(res, *refusal);
    return std::nullopt;
  }
  return std::move(std::get<Record>(checked));
}

// An optional integer query parameter: nothing when absent, a refusal when malformed.
Checked<std::optional<std::int64_t>> query_integer(const httplib::Request& req, const char* name) {
  const auto text = query_text(req, name);
  if (!text) return std::optional<std::int64_t>();
  auto parsed = parse_integer_parameter(name, *text);
  if (const auto* refusal = std::get_if<Refusal>(&parsed)) return *refusal;
  return std::optional<std::int64_t>(std::get<std::int64_t>(parsed));
}

// An optional date bound: nothing when absent or empty, a refusal when not a real YYYY-MM-DD date.
Checked<std::optional<std::string>> query_date(const httplib::Request& req, const char* name) {
  const auto text = query_text(req, name);
  if (!text) return std::optional<std::string>();
  return parse_date_parameter(name, *text);
}

Json not_found_error(const std::string& receipt_id) {
  return error_object("not_found", receipt_not_found_message(receipt_id));
}

// ---- Endpoints, in the order they are declared ------------------------------------------

// The listed documents with hasPhoto (from file metadata, no photo is read), in the compact form
// when asked for; a review list's warnings stay on each row either way.
Json listed_rows(Json documents, bool compact, const Storage& storage) {
  mark_photos(documents, storage);
  if (!compact) return documents;
  Json rows = compact_receipts(documents);
  for (std::size_t i = 0; i < rows.size() && i < documents.size(); ++i) {
    rows[i]["hasPhoto"] = documents[i]["hasPhoto"];
    if (documents[i].contains("warnings")) rows[i]["warnings"] = documents[i]["warnings"];
  }
  return rows;
}

// The listing's filter from the query (date_from, date_to, store, payment, min_amount,
// min_total, max_total), or nothing after answering the refusal of a malformed value.
std::optional<ReceiptFilter> receipt_filter_from(const httplib::Request& req,
                                                 httplib::Response& res) {
  ReceiptFilter filter;
  auto min_amount = accepted(query_integer(req, "min_amount"), res);
  if (!min_amount) return std::nullopt;
  filter.min_amount = *min_amount;
  for (const auto& [name, bound] :
       {std::pair{"min_total", &filter.min_total}, std::pair{"max_total", &filter.max_total}}) {
    if (const auto text = query_text(req, name)) {
      auto parsed = accepted(parse_amount_parameter(name, *text), res);
      if (!parsed) return std::nullopt;
      *bound = *parsed;
    }
  }
  auto date_from = accepted(query_date(req, "date_from"), res);
  if (!date_from) return std::nullopt;
  auto date_to = accepted(query_date(req, "date_to"), res);
  if (!date_to) return std::nullopt;
  filter.date_from = *date_from;
  filter.date_to = *date_to;
  filter.store = query_text(req, "store");
  filter.payment = query_text(req, "payment");
  return filter;
}

// An optional boolean query parameter: `fallback` when absent, nothing after a refusal.
std::optional<bool> query_flag(const httplib::Request& req, httplib::Response& res,
                               const char* name, bool fallback = false) {
  const auto text = query_text(req, name);
  if (!text) return fallback;
  return accepted(parse_boolean_parameter(name, *text), res);
}

void list_receipts(const httplib::Request& req, httplib::Response& res) {
  auto limit_given = accepted(query_integer(req, "limit"), res);
  if (!limit_given) return;
  const std::int64_t limit = limit_given->value_or(50);
  std::int64_t offset = 0;
  if (const auto text = query_text(req, "offset")) {
    const auto skipped =
        accepted(parse_integer_parameter_within("offset", *text, 0, std::nullopt), res);
    if (!skipped) return;
    offset = *skipped;
  }
  const auto filter = receipt_filter_from(req, res);
  if (!filter) return;
  bool compact = false;
  if (const auto text = query_text(req, "compact")) {
    const auto parsed = accepted(parse_boolean_parameter("compact", *text), res);
    if (!parsed) return;
    compact = *parsed;
  }

  // The sum reads every selected receipt's row (no index holds the totals), which costs more than
  // the page itself on a large book; it is answered only to a caller that asks for it.
  bool with_total = false;
  if (const auto text = query_text(req, "with_total")) {
    const auto parsed = accepted(parse_boolean_parameter("with_total", *text), res);
    if (!parsed) return;
    with_total = *parsed;
  }

  bool needs_review = false;
  if (const auto text = query_text(req, "needs_review")) {
    const auto parsed = accepted(parse_boolean_parameter("needs_review", *text), res);
    if (!parsed) return;
    needs_review = *parsed;
  }

  const auto storage = get_storage();
  if (needs_review) {
    Json answer = list_needing_review(*storage, *filter, limit, offset);
    answer["receipts"] = listed_rows(std::move(answer["receipts"]), compact, *storage);
    answer["limit"] = limit;
    answer["offset"] = offset;
    answer_json(res, answer);
    return;
  }
  Json answer = object_with_room(5);
  answer["receipts"] = listed_rows(storage->list(*filter, limit, offset), compact, *storage);
  answer["totalCount"] = storage->count(*filter);
  // The sum of every receipt the filter selects, not only of the ones on this page.
  if (with_total) answer["totalAmount"] = filtered_total(*storage, *filter);
  answer["limit"] = limit;
  answer["offset"] = offset;
  answer_json(res, answer);
}

void register_receipts(const httplib::Request& req, httplib::Response& res) {
  const auto body = json_body(req, res);
  if (!body) return;
  const auto request = accepted(check_register_receipts_request(*body), res);
  if (!request) return;
  const auto storage = get_storage();
  answer_json(res, register_many(request->receipts, *storage, request->allow_warnings,
                                 request->separate_purchases));
}

void get_receipt(const httplib::Request& req, httplib::Response& res) {
  const std::string receipt_id = req.matches[1];
  const auto storage = get_storage();
  Json document = storage->get(receipt_id);
  if (document.is_null()) {
    answer_json(res, Json{{"error", not_found_error(receipt_id)}});
    return;
  }
  res.set_header("ETag", entity_tag(receipt_tag(document)));
  answer_json(res, document);
}

void update_receipt(const httplib::Request& req, httplib::Response& res) {
  const std::string receipt_id = req.matches[1];
  const auto body = json_body(req, res);
  if (!body) return;
  const auto request = accepted(check_update_receipt_request(*body), res);
  if (!request) return;
  const auto storage = get_storage();
  const auto condition = if_match(req);
  Json result = update_one(receipt_id, request->patch, *storage, request->allow_warnings,
                           condition ? &*condition : nullptr);
  // Without a condition the flow reports no tag; the window still learns the new one.
  if (!condition && result.value("updated", false)) {
    const Json document = storage->get(receipt_id);
    if (!document.is_null()) res.set_header("ETag", entity_tag(receipt_tag(document)));
  }
  answer_conditional(res, std::move(result));
}

void delete_receipt(const httplib::Request& req, httplib::Response& res) {
  const std::string receipt_id = req.matches[1];
  const auto storage = get_storage();
  const auto condition = if_match(req);
  answer_conditional(res, delete_one(receipt_id, *storage, condition ? &*condition : nullptr));
}

void summarize(const httplib::Request& req, httplib::Response& res) {
  const std::string group_by = query_text(req, "group_by").value_or("store");
  const auto date_from = accepted(query_date(req, "date_from"), res);
  if (!date_from) return;
  const auto date_to = accepted(query_date(req, "date_to"), res);
  if (!date_to) return;
  const auto storage = get_storage();
  try {
    answer_json(res, storage->summarize(*date_from, *date_to, group_by));
  } catch (const InvalidArgument& refused) {
    answer_json(res, error_envelope("invalid_group_by", refused.what()));
  }
}

void list_categories(const httplib::Request&, httplib::Response& res) {
  const auto storage = get_storage();
  answer_json(res, Json(storage->distinct_categories()));
}

void list_stores(const httplib::Request&, httplib::Response& res) {
  const auto storage = get_storage();
  answer_json(res, storage->list_stores());
}

// A store id from the path, or nothing after answering the refusal.
std::optional<std::int64_t> path_store_id(const httplib::Request& req, httplib::Response& res,
                                          const char* name) {
  return accepted(parse_integer_parameter(name, req.matches[1].str()), res);
}

void update_store(const httplib::Request& req, httplib::Response& res) {
  const auto store_id = path_store_id(req, res, "store_id");
  if (!store_id) return;
  const auto body = json_body(req, res);
  if (!body) return;
  const auto request = accepted(check_update_store_request(*body), res);
  if (!request) return;
  const auto storage = get_storage();
  answer_json(res, storage->update_store(*store_id, request->store_patch));
}

void delete_store(const httplib::Request& req, httplib::Response& res) {
  const auto store_id = path_store_id(req, res, "store_id");
  if (!store_id) return;
  const auto storage = get_storage();
  answer_json(res, storage->delete_store(*store_id));
}

void delete_store_alias(const httplib::Request& req, httplib::Response& res) {
  const auto alias_id = path_store_id(req, res, "alias_id");
  if (!alias_id) return;
  const auto storage = get_storage();
  answer_json(res, storage->delete_store_alias(*alias_id));
}

void merge_store(const httplib::Request& req, httplib::Response& res) {
  const auto source_id = path_store_id(req, res, "source_id");
  if (!source_id) return;
  const auto body = json_body(req, res);
  if (!body) return;
  const auto request = accepted(check_merge_store_request(*body), res);
  if (!request) return;
  const auto storage = get_storage();
  answer_json(res, storage->merge_store(*source_id, request->into));
}

std::string attachment(const std::string& file_name) {
  return "attachment; filename=\"" + file_name + "\"";
}

void export_db(const httplib::Request&, httplib::Response& res) {
  const auto storage = get_storage();
  const std::filesystem::path& db_path = storage->db_path();
  const auto now = std::chrono::system_clock::now();
  std::error_code error;
  if (!std::filesystem::exists(db_path, error)) {
    answer_json(res,
                error_envelope("db_not_found", "DB file " + db_path.string() + " が見つかりません"),
                404);
    return;
  }
  // The answer keeps the snapshot's file open and sends from it; its name is removed as soon as
  // this handler returns, its bytes when the answer is done or the client went away.
  const DatabaseSnapshot snapshot = snapshot_book(*storage);
  if (!answer_file(res, snapshot.path(), "application/vnd.sqlite3")) {
    throw std::runtime_error("cannot read the snapshot " + snapshot.path().string());
  }
  res.set_header("Content-Disposition", attachment(db_download_name(now)));
}

void export_json(const httplib::Request&, httplib::Response& res) {
  const auto now = std::chrono::system_clock::now();
  const auto storage = get_storage();
  // Taken before the answer starts, so that a book that stays locked is answered 503; kept until
  // the answer is done or the client went away.
  auto snapshot = std::make_shared<const DatabaseSnapshot>(snapshot_book(*storage));
  res.set_header("Content-Disposition", attachment(json_export_name(now)));
  // Written while the receipts are read, in the layout of every other JSON answer.
  answer_streamed(res, JSON_MEDIA_TYPE, "JSON export", [snapshot, now](const ExportSink& sink) {
    return write_export_json(open_snapshot(*snapshot), {-1, Json::error_handler_t::replace}, sink,
                             utc_iso_timestamp(now));
  });
}

// The CSV export of the receipts a listing's filter selects (csv_export.h): kind=receipts|items,
// encoding=utf-8|cp932, the listing's filters and needs_review. The header
// X-Norimo-Replaced-Characters tells how many characters CP932 could not hold (0 for UTF-8);
// they are counted in a first pass over the same state of the file that the text is written
// from, since the header goes out before the text.
void export_csv(const httplib::Request& req, httplib::Response& res) {
  const std::string kind = query_text(req, "kind").value_or("receipts");
  const std::string encoding = query_text(req, "encoding").value_or("utf-8");
  if (kind != "receipts" && kind != "items") {
    answer_refusal(res,
                   Refusal{RefusalKind::InvalidRequest,
                           "kind は receipts か items で指定してください: '" + kind + "'", "kind"});
    return;
  }
  if (encoding != "utf-8" && encoding != "cp932") {
    answer_refusal(res, Refusal{RefusalKind::InvalidRequest,
                                "encoding は utf-8 か cp932 で指定してください: '" + encoding + "'",
                                "encoding"});
    return;
  }
  const auto filter = receipt_filter_from(req, res);
  if (!filter) return;
  const auto needs_review = query_flag(req, res, "needs_review");
  if (!needs_review) return;

  const auto now = std::chrono::system_clock::now();
  const auto storage = get_storage();
  CsvRequest request;
  request.kind = kind == "items" ? CsvKind::Items : CsvKind::Receipts;
  request.encoding = encoding == "cp932" ? CsvEncoding::Cp932 : CsvEncoding::Utf8;
  request.filter = *filter;
  request.needs_review = *needs_review;
  // Shared with the body writer, which runs after this handler has returned; the export keeps
  // the selection still until the last byte is written or the answer is dropped.
  auto csv = std::make_shared<CsvExport>(*storage, std::move(request));
  res.set_header("X-Norimo-Replaced-Characters", std::to_string(csv->count_replacements()));
  res.set_header("Content-Disposition", attachment(csv_export_name(kind, now)));
  const char* media_type =
      encoding == "cp932" ? "text/csv; charset=Windows-31J" : "text/csv; charset=utf-8";
  answer_streamed(res, media_type, "CSV export",
                  [storage, csv](const ExportSink& sink) { return csv->write(sink); });
}

void import_json_endpoint(const httplib::Request& req, httplib::Response& res) {
  bool query_allow = false;
  if (const auto text = query_text(req, "allowWarnings")) {
    const auto parsed = accepted(parse_boolean_parameter("allowWarnings", *text), res);
    if (!parsed) return;
    query_allow = *parsed;
  }
  const auto body = json_body(req, res);
  if (!body) return;
  const auto request = accepted(check_import_json_request(*body), res);
  if (!request) return;
  const auto storage = get_storage();
  answer_json(
      res, import_json(request->envelope, *storage, request->allow_warnings.value_or(query_allow)));
}

}  // namespace

std::shared_ptr<const Storage> get_storage() {
  std::lock_guard lock(storage_slot_mutex);
  // A restore that was killed half-way is finished before the book is used (restore_swap.h).
  if (!storage_slot) {
    settle_interrupted_restore(default_db_path(), true);
    storage_slot = std::make_shared<const Storage>(std::nullopt, slot_origin);
  } else {
    settle_interrupted_restore(storage_slot->db_path(), false);
  }
  return storage_slot;
}

void set_change_origin(ChangeOrigin origin) {
  std::lock_guard lock(storage_slot_mutex);
  slot_origin = origin;
  if (storage_slot)
    storage_slot = std::make_shared<const Storage>(storage_slot->with_origin(origin));
}

void empty_storage_slot() {
  std::lock_guard lock(storage_slot_mutex);
  storage_slot.reset();
}

void add_api_routes(httplib::Server& server) {
  static std::once_flag registered;
  std::call_once(registered, [] { register_storage_reset(empty_storage_slot); });

  const std::string receipt = R"(/api/receipts/([^/]+))";
  const std::string store = R"(/api/stores/([^/]+))";
  server.Get("/api/receipts", list_receipts);
  server.Post("/api/receipts", register_receipts);
  server.Get(receipt, get_receipt);
  server.Patch(receipt, update_receipt);
  server.Delete(receipt, delete_receipt);
  server.Get("/api/summarize", summarize);
  add_totals_routes(server);
  add_item_routes(server);
  add_photo_routes(server);
  add_history_routes(server);
  server.Get("/api/categories", list_categories);
  server.Get("/api/stores", list_stores);
  server.Patch(store, update_store);
  server.Delete(store, delete_store);
  server.Post(R"(/api/stores/([^/]+)/merge)", merge_store);
  server.Delete(R"(/api/store-aliases/([^/]+))", delete_store_alias);
  server.Get("/api/export/db", export_db);
  server.Get("/api/export/json", export_json);
  server.Get("/api/export/csv", export_csv);
  add_backup_routes(server);
  server.Post("/api/import/json", import_json_endpoint);
}

}  // namespace norimo::http
