// Partial patches of stored receipt documents, and the diff between two documents.
//
// apply_patch(existing, patch): the candidate document: a deep copy of `existing` without `id`
//   and `createdAt`, with the patch applied (nested objects merged member by member, `note`,
//   `total`, `taxStyle` and `tax` replaced, `items` replaced or edited by update/remove/add
//   operations, the weekday recomputed when the date changes without one). Only the patch's
//   structure is checked; the values are left to model validation. Throws PatchError, and
//   nothing else, for a structural problem; `existing` is never modified and shares nothing
//   with the result.
//   A member merged into a nested object (or an item) under its snake_case name replaces the
//   stored member under its camelCase name and vice versa, so that a patch may use either name.
// apply_items_patch(stored_items, items_patch): the new item list; throws PatchError.
// compute_diff(before, after): {"<path>": [before, after], ..., "tax_changes": [...]} for every
//   member that differs (`id`, `createdAt` ignored; items compared by position). Never fails.
// compute_tax_changes(before_tax, after_tax): the per-rate changes between two tax lists,
//   rates ascending. Never fails.
//
// Pure functions; any thread.
#pragma once

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "norimo/model/models.h"

namespace norimo {

inline constexpr std::array<std::string_view, 4> NESTED_FIELDS = {"store", "source", "payment",
                                                                  "transaction"};
inline constexpr std::array<std::string_view, 3> TOP_SCALAR_FIELDS = {"note", "total", "taxStyle"};
inline constexpr std::array<std::string_view, 1> TOP_REPLACE_FIELDS = {"tax"};
inline constexpr std::array<std::string_view, 2> STORAGE_ONLY = {"id", "createdAt"};
inline constexpr std::array<std::string_view, 3> ITEMS_OPS = {"update", "remove", "add"};

// A structural problem of a patch. what() is the message.
class PatchError : public std::runtime_error {
 public:
  PatchError(std::string code, const std::string& message)
      : std::runtime_error(message), code_(std::move(code)) {}

  const std::string& code() const { return code_; }
  std::string message() const { return what(); }

 private:
  std::string code_;
};

Json apply_patch(const Json& existing, const Json& patch);
Json apply_items_patch(const Json& stored_items, const Json& items_patch);
Json compute_diff(const Json& before, const Json& after);
Json compute_tax_changes(const Json& before_tax, const Json& after_tax);

}  // namespace norimo
