#include "norimo/flows/export_import.h"

#include <algorithm>
#include <ctime>
#include <string>
#include <utility>

#include "norimo/flows/register.h"
#include "norimo/model/errors.h"
#include "norimo/model/json_text.h"
#include "norimo/platform/time_text.h"

namespace norimo {
namespace {

// Large enough that list() returns every stored receipt.
constexpr std::int64_t EXPORT_LIST_LIMIT = 1000000000;

// The envelope's refusal, or null Json when its shape is acceptable.
Json check_envelope(const Json& payload) {
  if (!payload.is_object()) {
    return error_envelope("invalid_payload", "import payload must be a JSON object");
  }
  const Json version = payload.contains("version") ? payload.at("version") : Json(nullptr);
  if (version != Json(std::string(EXPORT_JSON_VERSION))) {
    return error_envelope("unsupported_version", "unsupported export version " +
                                                     value_notation(version) + " (expected '" +
                                                     std::string(EXPORT_JSON_VERSION) + "')");
  }
  auto receipts = payload.find("receipts");
  if (receipts == payload.end() || !receipts->is_array()) {
    return error_envelope("invalid_payload", "'receipts' must be a list");
  }
  if (receipts->size() > static_cast<std::size_t>(MAX_IMPORT_RECEIPTS)) {
    return error_envelope("too_many_items",
                          "receipts は最大 " + std::to_string(MAX_IMPORT_RECEIPTS) +
                              " 件まで (指定: " + std::to_string(receipts->size()) +
                              " 件)。ファイルを分割してください。");
  }
  return nullptr;
}

// The storage assigns these anew on import.
void strip_system_fields_in_place(Json& document) {
  if (!document.is_object()) return;
  document.erase("id");
  document.erase("createdAt");
}

}  // namespace

Json _strip_system_fields(const Json& receipt_document) {
  Json stripped = receipt_document;
  strip_system_fields_in_place(stripped);
  return stripped;
}

Json export_all_json(const Storage& storage) {
  Json documents = storage.list(ReceiptFilter{}, EXPORT_LIST_LIMIT);
  Json receipts = Json::array();
  for (Json& document : documents) {
    strip_system_fields_in_place(document);
    receipts.push_back(std::move(document));
  }
  Json envelope = Json::object();
  envelope["version"] = std::string(EXPORT_JSON_VERSION);
  envelope["exportedAt"] = utc_iso_timestamp();
  envelope["receipts"] = std::move(receipts);
  return envelope;
}

Json import_json(const Json& payload, const Storage& storage, bool allow_warnings) {
  if (Json refusal = check_envelope(payload); !refusal.is_null()) return refusal;

  const Json& receipts = payload.at("receipts");
  const std::size_t count = receipts.size();
  const auto chunk_size = static_cast<std::size_t>(MAX_REGISTER_BATCH);
  std::int64_t imported = 0;
  std::int64_t duplicates = 0;
  std::int64_t warnings = 0;
  std::int64_t errors = 0;
  Json results = Json::array();
  // Versions written by an import say so, whichever front end started it.
  const Storage importing = storage.with_origin(ChangeOrigin::Import);

  // Chunk by chunk, so that receipts of earlier chunks are stored before later ones are looked
  // up, and a receipt that occurs twice in one file is stored once.
  for (std::size_t start = 0; start < count; start += chunk_size) {
    const std::size_t end = std::min(count, start + chunk_size);
    Json chunk(receipts.begin() + static_cast<std::ptrdiff_t>(start),
               receipts.begin() + static_cast<std::ptrdiff_t>(end));
    Json envelope = register_many(chunk, importing, allow_warnings);
    std::size_t position = 0;
    for (Json& result : envelope.at("results")) {
      result["index"] = static_cast<std::int64_t>(start + position++);
      const Json& status = result.at("status");
      if (status == "ok")
        ++imported;
      else if (status == "duplicate")
        ++duplicates;
      else if (status == "warning")
        ++warnings;
      else
        ++errors;
      results.push_back(std::move(result));
    }
  }

  Json summary = Json::object();
  summary["imported"] = imported;
  summary["duplicates"] = duplicates;
  summary["warnings"] = warnings;
  summary["errors"] = errors;
  summary["results"] = std::move(results);
  return summary;
}

}  // namespace norimo
