// JSON export and import of the whole receipt book.
//
// export_all_json writes every stored receipt, in the storage's list order, without its system
// fields (`id`, `createdAt`), into {"version": "1", "exportedAt": "<UTC>Z", "receipts": [...]}.
// Those receipts are exactly what registration accepts. When the book holds receipts stored
// as further purchases (register.h), a last member "separatePurchases" lists them as
// {"index": position in receipts, "purchase": number}; an import stores each under its number
// and every other receipt of such a file as purchase 1, so that the file comes back whole (two
// identical purchases included, in either order), and older readers that ignore the member see
// duplicates.
//
// import_json checks the envelope (object, `version` exactly the string "1", `receipts` a list
// of at most MAX_IMPORT_RECEIPTS) and answers an error envelope {"error": {"code", "message"}}
// with nothing registered when a check fails (codes invalid_payload, unsupported_version,
// and invalid_payload for a "separatePurchases" that is not such a list,
// too_many_items). Otherwise it registers the receipts in chunks of MAX_REGISTER_BATCH and
// returns {"imported", "duplicates", "warnings", "errors", "results"}, each result indexed by
// its position in the whole list. An import adds to the book: stored receipts come back as
// "duplicate".
//
// Database failures throw StorageError; receipts registered before stay stored.
//
// Thread-safety: no state of its own; any thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "norimo/model/models.h"
#include "norimo/storage/storage.h"

namespace norimo {

inline constexpr std::string_view EXPORT_JSON_VERSION = "1";
inline constexpr std::int64_t MAX_IMPORT_RECEIPTS = 1000;

// A copy of a receipt document without its top-level `id` and `createdAt`; the other members
// keep their order and values.
Json strip_system_fields(const Json& receipt_document);

Json export_all_json(const Storage& storage);

// One element of an export's "separatePurchases".
Json separate_purchase_entry(std::int64_t index, std::int64_t purchase);

Json import_json(const Json& payload, const Storage& storage, bool allow_warnings = false);

}  // namespace norimo
