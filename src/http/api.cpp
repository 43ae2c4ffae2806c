#include "http/api.h"

#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "http/accepted_requests.h"
#include "http/backup_routes.h"
#include "http/budget_routes.h"
#include "http/download_names.h"
#include "http/history_routes.h"
#include "http/http_answers.h"
#include "http/item_routes.h"
#include "http/listing_queries.h"
#include "http/photo_routes.h"
#include "http/preconditions.h"
#include "http/query_reader.h"
#include "http/request_records.h"
#include "http/static_files.h"
#include "http/streamed_answer.h"
#include "http/totals_routes.h"
#include "norimo/flows/book_snapshot.h"
#include "norimo/flows/csv_export.h"
#include "norimo/flows/operations.h"
#include "norimo/flows/receipt_photos.h"
#include "norimo/flows/restore_swap.h"
#include "norimo/model/errors.h"
#include "norimo/platform/time_text.h"

namespace norimo::http {

namespace {

std::mutex storage_slot_mutex;
std::shared_ptr<const Storage> storage_slot;
ChangeOrigin slot_origin = ChangeOrigin::Web;

Json not_found_error(const std::string& receipt_id) {
  return error_object("not_found", receipt_not_found_message(receipt_id));
}

// ---- Endpoints, in the order they are declared ------------------------------------------

void list_receipts_endpoint(const httplib::Request& req, httplib::Response& res) {
  QueryReader query(req, res);
  ListingQuery listing;
  listing.filter = read_receipt_filter(query);
  // Any negative limit lists every match, answered as given.
  listing.limit = query.integer("limit", kListLimitDefault,
                                std::numeric_limits<std::int64_t>::min(), std::nullopt);
  listing.offset = query.integer("offset", 0, 0, std::nullopt);
  listing.compact = query.boolean("compact", false);
  listing.with_total = query.boolean("with_total", false);
  listing.needs_review = query.boolean("needs_review", false);
  if (query.refused()) return;
  answer_json(res, list_receipts(*get_storage(), listing));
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
  QueryReader query(req, res);
  const auto group_by = read_group_by(query.text("group_by").value_or("store"));
  const auto date_from = query.date("date_from");
  const auto date_to = query.date("date_to");
  if (query.refused()) return;
  if (const Json* refusal = std::get_if<Json>(&group_by)) return answer_json(res, *refusal);
  answer_json(res,
              summarize_spending(*get_storage(), date_from, date_to, std::get<GroupBy>(group_by)));
}

void mark_reviewed_endpoint(const httplib::Request& req, httplib::Response& res) {
  const std::string receipt_id = req.matches[1];
  const auto storage = get_storage();
  const auto condition = if_match(req);
  answer_conditional(res, mark_reviewed(receipt_id, *storage, condition ? &*condition : nullptr));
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
  QueryReader query(req, res);
  std::optional<CsvRequest> request = read_csv_request(query);
  if (!request) return;
  const std::string_view kind = request->kind == CsvKind::Items ? "items" : "receipts";
  const bool cp932 = request->encoding == CsvEncoding::Cp932;

  const auto now = std::chrono::system_clock::now();
  const auto storage = get_storage();
  // Shared with the body writer, which runs after this handler has returned. It reads a snapshot
  // taken now (so that a book that stays locked is answered 503), kept until the last byte is
  // written or the answer is dropped; the live book stays free for writers meanwhile.
  auto exported = std::make_shared<CsvExportOfSnapshot>(*storage, std::move(*request));
  res.set_header("X-Norimo-Replaced-Characters",
                 std::to_string(exported->csv().count_replacements()));
  res.set_header("Content-Disposition", attachment(csv_export_name(kind, now)));
  const char* media_type = cp932 ? "text/csv; charset=Windows-31J" : "text/csv; charset=utf-8";
  answer_streamed(res, media_type, "CSV export",
                  [exported](const ExportSink& sink) { return exported->csv().write(sink); });
}

void import_json_endpoint(const httplib::Request& req, httplib::Response& res) {
  QueryReader query(req, res);
  const bool query_allow = query.boolean("allowWarnings", false);
  if (query.refused()) return;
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
    // Whole copies of the book that a killed export left behind.
    sweep_abandoned_snapshots(storage_slot->db_path());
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
  server.Get("/api/receipts", list_receipts_endpoint);
  server.Post("/api/receipts", register_receipts);
  server.Get(receipt, get_receipt);
  server.Patch(receipt, update_receipt);
  server.Delete(receipt, delete_receipt);
  server.Post(R"(/api/receipts/([^/]+)/reviewed)", mark_reviewed_endpoint);
  server.Get("/api/summarize", summarize);
  add_totals_routes(server);
  add_item_routes(server);
  add_photo_routes(server);
  add_history_routes(server);
  add_budget_routes(server);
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
