// The flows shared by both front ends (MCP tools and HTTP API): registration, update,
// JSON export and import, database restore. Domain problems are always answered as JSON
// result objects or error envelopes; only failures of the database or the file system throw
// (StorageError, std::filesystem::filesystem_error), with nothing half written.
//
// NOTE: interface sketch; the operations unit owns this header and completes it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "norimo/models.h"
#include "norimo/storage.h"

namespace norimo {

inline constexpr std::int64_t MAX_REGISTER_BATCH = 50;
inline constexpr std::int64_t MAX_IMPORT_RECEIPTS = 1000;
inline constexpr std::string_view EXPORT_JSON_VERSION = "1";
inline constexpr std::int64_t MAX_RESTORE_DB_BYTES = 209715200;

// ---- Registration ----
Json register_one(const Json& raw, const Storage& storage, bool allow_warnings,
                  std::int64_t index = 0);
// raw_receipts: a JSON array. Returns {"results": [...], "summary": {...}}.
Json register_many(const Json& raw_receipts, const Storage& storage, bool allow_warnings);

// ---- Update ----
Json update_one(const std::string& receipt_id, const Json& patch, const Storage& storage,
                bool allow_warnings);

// ---- JSON export and import ----
Json _strip_system_fields(const Json& receipt_document);
Json export_all_json(const Storage& storage);
Json import_json(const Json& payload, const Storage& storage, bool allow_warnings = false);

// ---- Database restore ----
Json restore_db(std::string_view file_bytes, const std::filesystem::path& db_path,
                const std::optional<std::string>& uploaded_filename = std::nullopt);
// Null Json when the file passes, else the error envelope.
Json _validate_uploaded_db(const std::filesystem::path& temp_path);
std::string _ts_suffix();
void register_storage_reset(std::function<void()> reset);
void reset_storage();

}  // namespace norimo
