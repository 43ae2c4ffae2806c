// The store master: listing stores with their receipt counts, editing, deleting and merging.
// Every outcome is a result object; only real SQLite failures throw.
#include <sqlite3.h>

#include <map>
#include <string>
#include <vector>

#include "norimo/model/errors.h"
#include "norimo/storage/storage.h"
#include "norimo/storage/storage_internal.h"

namespace norimo {
namespace {

using storage_detail::run_in_scope;

// Builds {flag: false, "error": ...}. The flag is the operation's own verb ("updated", "deleted",
// "merged"), so a caller tests one member whether the answer comes from here or from success().
Json failure(const char* flag, const char* code, const std::string& message) {
  Json result = Json::object();
  result[flag] = false;
  result["error"] = error_object(code, message);
  return result;
}

Json success(const char* flag) {
  Json result = Json::object();
  result[flag] = true;
  return result;
}

std::string store_not_found(const std::string& ids) {
  return "store " + ids + " が見つかりません";
}

struct EditableField {
  const char* member;
  const char* column;
  bool empty_means_null;  // an emptied nullable field equals an absent one for the unique index
};

// The columns a patch may touch. update_store puts these column names straight into its SQL text,
// so they must stay fixed strings from this table; the patch's values are only ever bound. The
// name is not nullable in the schema, so an emptied name is bound as an empty text and not as
// NULL.
constexpr EditableField kEditableFields[] = {
    {"name", "name", false},
    {"address", "address", true},
    {"phone", "phone", true},
    {"registrationNumber", "registration_number", true},
};

// The pointer refers into the constant table and stays valid. It is null for an unknown member,
// which update_store rejects before it dereferences any result.
const EditableField* editable_field(const std::string& member) {
  for (const EditableField& field : kEditableFields) {
    if (member == field.member) return &field;
  }
  return nullptr;
}

// Binds one patch value by its JSON type. The editable columns all have TEXT affinity, so SQLite
// stores a bound number as its text: a phone given as 312 is kept as '312', and true as '1'. An
// array or object is stored as its JSON text.
void bind_patch_value(sqlite::Statement& statement, int index, const Json& value,
                      bool empty_means_null) {
  if (value.is_null()) {
    statement.bind_null(index);
  } else if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    // For example "address": "" is stored as NULL, while "name": "" stays an empty text.
    if (text.empty() && empty_means_null) {
      statement.bind_null(index);
    } else {
      statement.bind(index, text);
    }
  } else if (value.is_boolean()) {
    statement.bind(index, value.get<bool>() ? 1 : 0);
  } else if (value.is_number_integer()) {
    // Integers are tested before numbers in general, because is_number() holds for them too; bound
    // as a double, 5 would end up in a TEXT column as '5.0'.
    statement.bind(index, value.get<std::int64_t>());
  } else if (value.is_number()) {
    statement.bind(index, value.get<double>());
  } else {
    statement.bind(index, value.dump());
  }
}

// The ids are copied out before the caller changes anything. merge_store depends on this: once its
// receipts are moved, the source store can no longer tell which ones were its own.
std::vector<std::string> receipts_of_store(sqlite::Connection& connection, std::int64_t store_id) {
  sqlite::Statement rows = connection.prepare("SELECT id FROM receipts WHERE store_id = ?1");
  rows.bind(1, store_id);
  std::vector<std::string> ids;
  while (rows.step()) ids.push_back(rows.text(0));
  return ids;
}

bool store_exists(sqlite::Connection& connection, std::int64_t store_id) {
  sqlite::Statement lookup = connection.prepare("SELECT 1 FROM stores WHERE id = ?1");
  lookup.bind(1, store_id);
  return lookup.step();
}

// Alias entries ({"id", "name", "registrationNumber"}) of every store that has any, by store.
std::map<std::int64_t, Json> aliases_by_store(sqlite::Connection& connection) {
  std::map<std::int64_t, Json> aliases;
  // The order by name, then id, carries over to each store's array, since the rows are appended as
  // they come.
  sqlite::Statement rows = connection.prepare(
      "SELECT id, store_id, name, registration_number FROM store_aliases ORDER BY name, id");
  while (rows.step()) {
    Json alias = Json::object();
    alias["id"] = rows.integer(0);
    alias["name"] = rows.text(2);
    alias["registrationNumber"] = rows.is_null(3) ? Json(nullptr) : Json(rows.text(3));
    // operator[] makes a null entry at a store's first alias; it becomes an array before the first
    // push.
    Json& list = aliases[rows.integer(1)];
    if (list.is_null()) list = Json::array();
    list.push_back(std::move(alias));
  }
  return aliases;
}

// The source's name (unless the target already has it, with the same registration number) and
// the source's own aliases become the target's, so that the merge outlives later receipts
// written under those names.
void remember_merged_names(sqlite::Connection& connection, std::int64_t source_id,
                           std::int64_t target_id) {
  // The aliases move first for two reasons: the source's deletion would remove them by cascade,
  // and the insert below must see them to avoid a second row for a name the source already had as
  // an alias.
  sqlite::Statement carry =
      connection.prepare("UPDATE store_aliases SET store_id = ?1 WHERE store_id = ?2");
  carry.bind(1, target_id).bind(2, source_id).run();
  // A missing and an empty registration number count as the same: COALESCE makes both '' for the
  // comparison, NULLIF makes both NULL for storing. A source "Mart" with number T1 merged into a
  // "Mart" without one differs in the number, so the alias ("Mart", T1) is added; if neither has a
  // number, no row is added.
  sqlite::Statement remember = connection.prepare(
      "INSERT INTO store_aliases (store_id, name, registration_number) "
      "SELECT ?1, s.name, NULLIF(s.registration_number, '') FROM stores s, stores t "
      "WHERE s.id = ?2 AND t.id = ?1 AND NOT (s.name = t.name "
      "AND COALESCE(s.registration_number, '') = COALESCE(t.registration_number, '')) "
      "AND NOT EXISTS (SELECT 1 FROM store_aliases a WHERE a.store_id = ?1 AND a.name = s.name "
      "AND a.registration_number IS NULLIF(s.registration_number, ''))");
  remember.bind(1, target_id).bind(2, source_id).run();
}

}  // namespace

Json Storage::list_stores() const {
  return run_in_scope(*this, Access::Read, [&](sqlite::Connection& connection) {
    // The count is a subquery and not a join, so a store without receipts is still listed, with 0.
    sqlite::Statement rows = connection.prepare(
        "SELECT s.id, s.name, s.address, s.phone, s.registration_number, "
        "(SELECT COUNT(*) FROM receipts r WHERE r.store_id = s.id) AS receipt_count "
        "FROM stores s ORDER BY s.name");
    const int id = rows.column("id");
    const int name = rows.column("name");
    const int address = rows.column("address");
    const int phone = rows.column("phone");
    const int registration_number = rows.column("registration_number");
    const int receipt_count = rows.column("receipt_count");
    auto nullable = [&rows](int column) {
      return rows.is_null(column) ? Json(nullptr) : Json(rows.text(column));
    };
    std::map<std::int64_t, Json> aliases = aliases_by_store(connection);
    Json stores = Json::array();
    while (rows.step()) {
      Json entry = Json::object();
      entry["id"] = rows.integer(id);
      entry["name"] = rows.text(name);
      entry["address"] = nullable(address);
      entry["phone"] = nullable(phone);
      entry["registrationNumber"] = nullable(registration_number);
      entry["receiptCount"] = rows.integer(receipt_count);
      // Only stores that have aliases carry the member, so entries without stay as they were.
      if (const auto found = aliases.find(rows.integer(id)); found != aliases.end()) {
        // Moving out of the map is fine here, as a store id is the primary key and comes up in one
        // row only.
        entry["aliases"] = std::move(found->second);
      }
      stores.push_back(std::move(entry));
    }
    return stores;
  });
}

// The patch is checked completely before the scope is opened, so a refused one takes no write
// lock. One unknown member refuses the whole patch; nothing is applied in part.
Json Storage::update_store(std::int64_t store_id, const Json& patch) const {
  // A patch that is not an object is treated as an empty one and ends as empty_patch.
  const Json members = patch.is_object() ? patch : Json::object();
  std::vector<std::string> unknown;
  for (const auto& [member, value] : members.items()) {
    if (editable_field(member) == nullptr) unknown.push_back(member);
  }
  if (!unknown.empty()) {
    std::string names;
    for (const std::string& member : unknown) names += (names.empty() ? "" : ", ") + member;
    return failure("updated", "unknown_field", "未知のフィールド: " + names);
  }
  if (members.empty()) return failure("updated", "empty_patch", "更新内容が空です");

  // {"name": "A", "phone": ""} gives "name = ?, phone = ?". The loop that binds the values walks
  // the same object, so the placeholders and values keep the same order: 'A' is 1, NULL is 2 and
  // the store id is 3.
  std::string assignments;
  for (const auto& [member, value] : members.items()) {
    if (!assignments.empty()) assignments += ", ";
    assignments += std::string(editable_field(member)->column) + " = ?";
  }

  return run_in_scope(*this, Access::Write, [&](sqlite::Connection& connection) {
    if (!store_exists(connection, store_id)) {
      return failure("updated", "not_found", store_not_found(std::to_string(store_id)));
    }
    // The store shows in every receipt of it: each receipt whose document changes gets a version.
    const std::vector<std::string> affected = receipts_of_store(connection, store_id);
    // This and the look at the marks must come before the UPDATE, because the store's old values,
    // which are part of each receipt's document, cannot be read from the store afterwards.
    for (const std::string& id : affected) storage_detail::ensure_first_version(connection, id);
    // An edit of the store is not a change of what the user reviewed on its receipts.
    const std::vector<std::string> reviewed =
        storage_detail::marks_still_current(connection, affected);
    sqlite::Statement change =
        connection.prepare("UPDATE stores SET " + assignments + " WHERE id = ?");
    int index = 1;
    for (const auto& [member, value] : members.items()) {
      bind_patch_value(change, index++, value, editable_field(member)->empty_means_null);
    }
    change.bind(index, store_id);
    try {
      change.run();
    } catch (const StorageError& error) {
      // The failed statement changed nothing; a null name lands here too.
      if (error.primary_code() != SQLITE_CONSTRAINT) throw;
      return failure("updated", "store_conflict",
                     "同じ name + address + registrationNumber の 店舗が既に存在します");
    }
    for (const std::string& id : affected) {
      storage_detail::record_version_if_changed(connection, id, ChangeAction::Update, origin_);
    }
    storage_detail::carry_review_marks(connection, reviewed);
    return success("updated");
  });
}

// receipts.store_id has no cascade, so SQLite would refuse to delete a store in use; counting
// first turns that into a result with the number of receipts. The count and the deletion share one
// write transaction, so no receipt can arrive between them. The store's aliases go with it by
// cascade.
Json Storage::delete_store(std::int64_t store_id) const {
  return run_in_scope(*this, Access::Write, [&](sqlite::Connection& connection) {
    if (!store_exists(connection, store_id)) {
      return failure("deleted", "not_found", store_not_found(std::to_string(store_id)));
    }
    sqlite::Statement counting =
        connection.prepare("SELECT COUNT(*) FROM receipts WHERE store_id = ?1");
    counting.bind(1, store_id);
    // COUNT(*) yields exactly one row, even for no receipts, so the result of step() needs no
    // check.
    counting.step();
    if (const std::int64_t receipts = counting.integer(0); receipts > 0) {
      return failure("deleted", "store_in_use",
                     "レシートが " + std::to_string(receipts) +
                         " 件紐付いているため 削除できません。先に該当レシートを別店舗へ移動 "
                         "するか削除してください");
    }
    sqlite::Statement deletion = connection.prepare("DELETE FROM stores WHERE id = ?1");
    deletion.bind(1, store_id).run();
    return success("deleted");
  });
}

// The order matters: read the source's receipts, move them, take over its names, and only then
// delete it. Deleted earlier, the source would be refused for its receipts or would lose its name
// and aliases.
Json Storage::merge_store(std::int64_t source_id, std::int64_t target_id) const {
  // Merging a store into itself would move nothing and then, if it had no receipts, delete it.
  if (source_id == target_id) {
    return failure("merged", "merge_self", "マージ元とマージ先に同じ店舗は指定できません");
  }
  return run_in_scope(*this, Access::Write, [&](sqlite::Connection& connection) {
    std::string missing;
    // Both ids are checked before answering, so one message can name both, as "3, 7".
    for (const std::int64_t id : {source_id, target_id}) {
      if (!store_exists(connection, id)) {
        missing += (missing.empty() ? "" : ", ") + std::to_string(id);
      }
    }
    if (!missing.empty()) return failure("merged", "not_found", store_not_found(missing));

    const std::vector<std::string> moving = receipts_of_store(connection, source_id);
    for (const std::string& id : moving) storage_detail::ensure_first_version(connection, id);
    const std::vector<std::string> reviewed =
        storage_detail::marks_still_current(connection, moving);
    sqlite::Statement move =
        connection.prepare("UPDATE receipts SET store_id = ?1 WHERE store_id = ?2");
    move.bind(1, target_id).bind(2, source_id).run();
    // Read right after the move, since changes() reports the latest statement and the alias
    // statements below would replace the number.
    const std::int64_t moved = connection.changes();
    remember_merged_names(connection, source_id, target_id);
    sqlite::Statement deletion = connection.prepare("DELETE FROM stores WHERE id = ?1");
    deletion.bind(1, source_id).run();
    for (const std::string& id : moving) {
      storage_detail::record_version_if_changed(connection, id, ChangeAction::Update, origin_);
    }
    storage_detail::carry_review_marks(connection, reviewed);

    Json result = success("merged");
    result["movedReceipts"] = moved;
    return result;
  });
}

}  // namespace norimo

namespace norimo {

// Takes the alias "id" that list_stores gives. Only the alias row goes: receipts already moved by
// a merge stay with their store. The change count shows whether the alias existed, so no lookup is
// needed first.
Json Storage::delete_store_alias(std::int64_t alias_id) const {
  return run_in_scope(*this, Access::Write, [&](sqlite::Connection& connection) {
    sqlite::Statement deletion = connection.prepare("DELETE FROM store_aliases WHERE id = ?1");
    deletion.bind(1, alias_id).run();
    if (connection.changes() == 0) {
      return failure("deleted", "not_found",
                     "alias " + std::to_string(alias_id) + " が見つかりません");
    }
    return success("deleted");
  });
}

}  // namespace norimo
