/*
 * Turns a patch into a changed copy of a stored receipt document and lists what differs between
 * two such documents. apply_patch refuses malformed or unknown input with PatchError, merges
 * nested records member by member, replaces top-level values whole, and hands the item list to
 * apply_items_patch. compute_diff walks two documents by name, leaving items to a comparison by
 * position and rate-by-rate tax details to compute_tax_changes. All of them work on raw JSON and
 * return new values, so the inputs stay as they were even when a patch fails halfway. Whether the
 * result is a valid receipt is not decided here.
 */
#include "norimo/model/patches.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <span>
#include <vector>

#include "norimo/model/json_text.h"

namespace norimo {

namespace {

// A camelCase JSON name and the snake_case internal name that input may use instead.
struct NamePair {
  std::string_view json_name;
  std::string_view internal_name;
};

constexpr NamePair kStorePairs[] = {{"registrationNumber", "registration_number"}};
constexpr NamePair kTransactionPairs[] = {{"dayOfWeek", "day_of_week"}};
constexpr NamePair kSourcePairs[] = {{"detectionId", "detection_id"}};
constexpr NamePair kItemPairs[] = {{"reducedTax", "reduced_tax"}};

// An empty span means the record has no member with a second name, so merge_members then simply
// overwrites by the name given. The spans point at constants of static lifetime and can be kept by
// the caller.
std::span<const NamePair> name_pairs_of(std::string_view nested_field) {
  if (nested_field == "store") return kStorePairs;
  if (nested_field == "transaction") return kTransactionPairs;
  if (nested_field == "source") return kSourcePairs;
  return {};
}

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& set, std::string_view name) {
  return std::find(set.begin(), set.end(), name) != set.end();
}

// Sets every member of `members` over `target`. A member given under one of its two names
// replaces the member stored under the other, so that the result never holds both.
void merge_members(Json& target, const Json& members, std::span<const NamePair> pairs) {
  for (const auto& [name, value] : members.items()) {
    for (const NamePair& pair : pairs) {
      // parse_receipt reports a member present under both names as duplicate_member, so the stored
      // twin must go before the new value is written. With a stored dayOfWeek and a patch giving
      // day_of_week, only day_of_week remains, appended at the end of the record.
      if (name == pair.json_name) target.erase(std::string(pair.internal_name));
      if (name == pair.internal_name) target.erase(std::string(pair.json_name));
    }
    // A null is stored as null; merging does not remove the member.
    target[name] = value;
  }
}

// Absent and null look the same to the caller, which lets the diffs treat a missing member and an
// explicit null as equal. Use has_member where that difference matters. Anything but an object
// counts as having no members.
Json member_or_null(const Json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(name);
  return found != object.end() ? *found : Json(nullptr);
}

bool has_member(const Json& object, std::string_view name) {
  return object.is_object() && object.find(name) != object.end();
}

// The names of `object` in the order of the first, then the new ones of the second.
std::vector<std::string> member_names(const Json& first, const Json& second) {
  // A vector with a linear search, not a set, because the order of these names becomes the order
  // of the diff's members.
  std::vector<std::string> names;
  for (const Json* object : {&first, &second}) {
    if (!object->is_object()) continue;
    for (const auto& [name, value] : object->items()) {
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
  }
  return names;
}

// Sorting makes the message independent of the order in which the patch wrote its unknown names.
Json sorted_names(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());  // byte order of UTF-8 is code point order
  return Json(names);
}

std::string range_message(std::string_view operation, const Json& index, std::size_t count) {
  // The count becomes signed before 1 is taken off: an empty list then reads 0..-1, where an
  // unsigned 0 - 1 would wrap to a huge number. Three items give 0..2.
  return "items." + std::string(operation) + " の index=" + plain_notation(index) +
         " は範囲外 (0.." + std::to_string(static_cast<std::int64_t>(count) - 1) + ")";
}

// A JSON integer (booleans are not) naming a position of a list of `count`.
std::optional<std::size_t> position(const Json& index, std::size_t count) {
  // Unsigned is asked first because is_number_integer is true for unsigned numbers as well. A
  // float such as 1.0 or a text such as "1" passes neither test and is refused, unlike in the
  // receipt model, where both are accepted as integers.
  if (index.is_number_unsigned()) {
    const auto value = index.get<std::uint64_t>();
    if (value < count) return static_cast<std::size_t>(value);
  } else if (index.is_number_integer()) {
    const auto value = index.get<std::int64_t>();
    if (value >= 0 && static_cast<std::uint64_t>(value) < count) {
      return static_cast<std::size_t>(value);
    }
  }
  return std::nullopt;
}

constexpr std::string_view kUpdateEntryMessage =
    R"(items.update の各要素は {"index": int, "fields": object} 形式)";
constexpr std::string_view kAddElementMessage = "items.add の各要素は object";

void apply_updates(Json& items, const Json& updates, std::size_t stored_count) {
  if (updates.is_null()) return;
  if (!updates.is_array())
    throw PatchError("invalid_items_patch", std::string(kUpdateEntryMessage));
  // Entries take effect in the order given, so when two name the same index, both are merged and
  // the later one wins for members they share.
  for (const Json& entry : updates) {
    // The presence checks must come first: operator[] on a constant object requires the key to
    // exist.
    if (!entry.is_object() || !entry.contains("index") || !entry.contains("fields")) {
      throw PatchError("invalid_items_patch", std::string(kUpdateEntryMessage));
    }
    const std::optional<std::size_t> at = position(entry["index"], stored_count);
    if (!at)
      throw PatchError("index_out_of_range", range_message("update", entry["index"], stored_count));
    const Json& fields = entry["fields"];
    if (!fields.is_object())
      throw PatchError("invalid_items_patch", "items.update[].fields は object");
    // The position is below stored_count, and items still has that length because updates run
    // before removals and additions.
    Json& item = items[*at];
    if (!item.is_object()) item = Json::object();
    merge_members(item, fields, kItemPairs);
  }
}

void apply_removals(Json& items, const Json& removals, std::size_t stored_count) {
  if (removals.is_null()) return;
  if (!removals.is_array()) {
    throw PatchError("index_out_of_range", range_message("remove", removals, stored_count));
  }
  // Raw values are compared before any range check, so [7, 7] on a list of three is reported as a
  // duplicate, not as out of range. Passing this check also means the positions collected below
  // are distinct, so no item is erased twice.
  for (std::size_t i = 0; i < removals.size(); ++i) {
    for (std::size_t j = i + 1; j < removals.size(); ++j) {
      if (removals[i] == removals[j]) {
        throw PatchError("duplicate_remove_index",
                         "items.remove に重複インデックスがあります: " + value_notation(removals));
      }
    }
  }
  std::vector<std::size_t> positions;
  // Every index is checked before the first erase, since erasing shortens the list.
  for (const Json& index : removals) {
    const std::optional<std::size_t> at = position(index, stored_count);
    if (!at) throw PatchError("index_out_of_range", range_message("remove", index, stored_count));
    positions.push_back(*at);
  }
  // Highest first, so that every position still names the stored item.
  std::sort(positions.rbegin(), positions.rend());
  for (std::size_t at : positions) items.erase(at);
}

void apply_additions(Json& items, const Json& additions) {
  if (additions.is_null()) return;
  if (!additions.is_array())
    throw PatchError("invalid_items_patch", std::string(kAddElementMessage));
  // Additions go to the end in the order given. A null element is refused like any other value
  // that is not an object.
  for (const Json& element : additions) {
    if (!element.is_object())
      throw PatchError("invalid_items_patch", std::string(kAddElementMessage));
    items.push_back(element);
  }
}

// The rate of a tax entry as an integer, for entries that carry a numeric rate.
std::optional<std::int64_t> rate_of(const Json& entry) {
  if (!entry.is_object()) return std::nullopt;
  const auto rate = entry.find("rate");
  if (rate == entry.end()) return std::nullopt;
  if (rate->is_number_unsigned()) {
    const auto value = rate->get<std::uint64_t>();
    // Larger values do not fit the signed result, so the entry counts as having no usable rate.
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(value);
  }
  if (rate->is_number_integer()) return rate->get<std::int64_t>();
  if (rate->is_number_float()) {
    // The fraction is dropped, so 8.0 gives 8 and matches an entry whose rate is the integer 8.
    const double value = std::trunc(rate->get<double>());
    // Converting a double outside the target's range is undefined behaviour. The bounds lie just
    // inside the signed 64-bit limits of about 9.22e18, and infinities and NaN fail the first
    // test.
    if (std::isfinite(value) && value >= -9.2e18 && value <= 9.2e18) {
      return static_cast<std::int64_t>(value);
    }
  }
  return std::nullopt;
}

// Entries without a usable rate are left out, and of several entries with one rate the last is
// kept. Every value in the map is therefore an object, which compute_tax_changes relies on when it
// walks the members.
std::map<std::int64_t, Json> index_by_rate(const Json& tax) {
  std::map<std::int64_t, Json> by_rate;
  if (!tax.is_array()) return by_rate;
  for (const Json& entry : tax) {
    if (const std::optional<std::int64_t> rate = rate_of(entry)) by_rate[*rate] = entry;
  }
  return by_rate;
}

// A null field marks a whole entry that appeared or vanished; otherwise it names the one member
// that changed.
Json tax_change(std::int64_t rate, Json field, Json old_value, Json new_value) {
  return Json{{"rate", rate},
              {"field", std::move(field)},
              {"old", std::move(old_value)},
              {"new", std::move(new_value)}};
}

// Items are paired by position, not by content. Going from [A, B] to [B] yields a change of
// items[0] from A to B member by member, then items.length [2, 1], then items[1] as [B, null].
void diff_items(Json& diff, const Json& before, const Json& after) {
  // The conditional yields a temporary copy, not the argument itself; binding it to a constant
  // reference keeps it alive to the end of the function.
  const Json& before_items = before.is_array() ? before : Json::array();
  const Json& after_items = after.is_array() ? after : Json::array();
  const std::size_t common = std::min(before_items.size(), after_items.size());
  for (std::size_t i = 0; i < common; ++i) {
    const Json& b = before_items[i];
    const Json& a = after_items[i];
    const std::string prefix = "items[" + std::to_string(i) + "]";
    if (!b.is_object() || !a.is_object()) {
      // Json::array is spelled out because a plain braced list would become an object if both
      // values were two-element arrays starting with a string.
      if (b != a) diff[prefix] = Json::array({b, a});
      continue;
    }
    for (const std::string& name : member_names(b, a)) {
      Json b_value = member_or_null(b, name);
      Json a_value = member_or_null(a, name);
      if (b_value != a_value) diff[prefix + "." + name] = Json::array({b_value, a_value});
    }
  }
  if (before_items.size() == after_items.size()) return;
  diff["items.length"] = Json::array({before_items.size(), after_items.size()});
  // At most one of these two loops runs, since common equals the shorter length.
  for (std::size_t i = common; i < before_items.size(); ++i) {
    diff["items[" + std::to_string(i) + "]"] = Json::array({before_items[i], nullptr});
  }
  for (std::size_t i = common; i < after_items.size(); ++i) {
    diff["items[" + std::to_string(i) + "]"] = Json::array({nullptr, after_items[i]});
  }
}

}  // namespace

Json apply_patch(const Json& existing, const Json& patch) {
  if (!patch.is_object())
    throw PatchError("invalid_patch", "patch はオブジェクトを指定してください");
  if (patch.empty()) throw PatchError("empty_patch", "patch オブジェクトが空です");

  // All unknown names are gathered before throwing, so one refusal names them all.
  std::vector<std::string> unknown;
  for (const auto& [name, value] : patch.items()) {
    if (!contains(NESTED_FIELDS, name) && !contains(TOP_SCALAR_FIELDS, name) &&
        !contains(TOP_REPLACE_FIELDS, name) && name != "items") {
      unknown.push_back(name);
    }
  }
  if (!unknown.empty()) {
    throw PatchError("unknown_field",
                     "patch に未知のキーがあります: " + value_notation(sorted_names(unknown)));
  }

  Json candidate = existing.is_object() ? existing : Json::object();
  for (std::string_view name : STORAGE_ONLY) candidate.erase(std::string(name));

  for (std::string_view field : NESTED_FIELDS) {
    const std::string name(field);
    if (!patch.contains(name)) continue;
    const Json& value = patch[name];
    // A null patch value replaces the whole record, while an object changes only the members it
    // names.
    if (value.is_null()) {
      candidate[name] = nullptr;
      continue;
    }
    if (!value.is_object()) {
      throw PatchError("invalid_patch", "patch." + name + " はオブジェクトを指定してください");
    }
    // The contains test also keeps the non-constant operator[] from inserting a null member under
    // this name.
    Json merged =
        candidate.contains(name) && candidate[name].is_object() ? candidate[name] : Json::object();
    merge_members(merged, value, name_pairs_of(name));
    candidate[name] = std::move(merged);
  }

  for (const auto& fields : {std::span<const std::string_view>(TOP_SCALAR_FIELDS),
                             std::span<const std::string_view>(TOP_REPLACE_FIELDS)}) {
    for (std::string_view field : fields) {
      const std::string name(field);
      if (patch.contains(name)) candidate[name] = patch[name];
    }
  }

  if (patch.contains("items")) {
    const Json current = candidate.contains("items") && candidate["items"].is_array()
                             ? candidate["items"]
                             : Json::array();
    candidate["items"] = apply_items_patch(current, patch["items"]);
  }

  // A new date without a weekday gets the weekday of that date; a weekday given under either
  // name is left as given.
  const Json& transaction_patch = patch.contains("transaction") ? patch["transaction"] : Json();
  // has_member is used because a weekday given as null counts as given and must not be
  // overwritten. A null transaction has no date, so it never gets here.
  if (has_member(transaction_patch, "date") && !has_member(transaction_patch, "dayOfWeek") &&
      !has_member(transaction_patch, "day_of_week")) {
    Json& transaction = candidate["transaction"];
    // The date is read from the merged record. A null or unreal date leaves the weekday member
    // untouched; 2024-02-29 sets it to 木.
    const Json date = member_or_null(transaction, "date");
    if (date.is_string()) {
      if (const std::optional<DayOfWeek> weekday = compute_dow(date.get<std::string>())) {
        transaction["dayOfWeek"] = std::string(to_text(*weekday));
      }
    }
  }
  return candidate;
}

Json apply_items_patch(const Json& stored_items, const Json& items_patch) {
  // An array replaces the stored list outright, so an empty one clears it. Null is refused just
  // below.
  if (items_patch.is_array()) return items_patch;
  if (!items_patch.is_object()) {
    throw PatchError("invalid_items_patch",
                     "items は配列、または {update,remove,add} 操作オブジェクトを指定してください");
  }
  std::vector<std::string> unknown;
  for (const auto& [name, value] : items_patch.items()) {
    if (!contains(ITEMS_OPS, name)) unknown.push_back(name);
  }
  if (!unknown.empty()) {
    throw PatchError("unknown_field",
                     "items パッチに未知のキー: " + value_notation(sorted_names(unknown)));
  }

  Json items = stored_items.is_array() ? stored_items : Json::array();
  // Indices in both update and remove refer to the stored list, so the order of the three steps
  // matters. For [A, B, C], updating index 2, removing 0 and adding D gives [B, changed C, D];
  // with the removal first, index 2 would name nothing.
  const std::size_t stored_count = items.size();
  apply_updates(items, member_or_null(items_patch, "update"), stored_count);
  apply_removals(items, member_or_null(items_patch, "remove"), stored_count);
  apply_additions(items, member_or_null(items_patch, "add"));
  return items;
}

Json compute_diff(const Json& before, const Json& after) {
  Json diff = Json::object();
  for (const std::string& name : member_names(before, after)) {
    // Items are compared after the loop, so their entries come last in the diff.
    if (name == "id" || name == "createdAt" || name == "items") continue;
    const Json b = member_or_null(before, name);
    const Json a = member_or_null(after, name);
    // One object is enough to compare by member: a store with only a name A that becomes null
    // yields store.name as [A, null]. Members that were null already produce no entry.
    if (b.is_object() || a.is_object()) {
      for (const std::string& member : member_names(b, a)) {
        Json b_value = member_or_null(b, member);
        Json a_value = member_or_null(a, member);
        if (b_value != a_value) diff[name + "." + member] = Json::array({b_value, a_value});
      }
    } else if (name == "tax" && b.is_array() && a.is_array()) {
      if (b == a) continue;
      diff["tax"] = Json::array({b, a});
      // tax holds both full lists, and tax_changes is added only if rates could be matched to some
      // difference. When either side is no list, the plain comparison below handles it.
      Json changes = compute_tax_changes(b, a);
      if (!changes.empty()) diff["tax_changes"] = std::move(changes);
    } else if (b != a) {
      diff[name] = Json::array({b, a});
    }
  }
  diff_items(diff, member_or_null(before, "items"), member_or_null(after, "items"));
  return diff;
}

Json compute_tax_changes(const Json& before_tax, const Json& after_tax) {
  const std::map<std::int64_t, Json> before = index_by_rate(before_tax);
  const std::map<std::int64_t, Json> after = index_by_rate(after_tax);
  // The ordered set puts the changes in ascending order of rate, whatever the order of the lists.
  std::set<std::int64_t> rates;
  for (const auto& [rate, entry] : before) rates.insert(rate);
  for (const auto& [rate, entry] : after) rates.insert(rate);

  Json changes = Json::array();
  for (std::int64_t rate : rates) {
    const auto b = before.find(rate);
    const auto a = after.find(rate);
    if (b == before.end()) {
      // Each rate comes from at least one of the maps, so when it is missing before, it must exist
      // after, and the iterator can be dereferenced.
      changes.push_back(tax_change(rate, nullptr, nullptr, a->second));
    } else if (a == after.end()) {
      changes.push_back(tax_change(rate, nullptr, b->second, nullptr));
    } else {
      std::set<std::string> names;  // byte order of UTF-8 is code point order
      for (const auto& [name, value] : b->second.items()) names.insert(name);
      for (const auto& [name, value] : a->second.items()) names.insert(name);
      for (const std::string& name : names) {
        Json old_value = member_or_null(b->second, name);
        Json new_value = member_or_null(a->second, name);
        // Equal members are skipped. If the entry for rate 8 goes from amount 74 to 80, the only
        // change is rate 8, field amount, old 74, new 80.
        if (old_value != new_value) {
          changes.push_back(tax_change(rate, name, std::move(old_value), std::move(new_value)));
        }
      }
    }
  }
  return changes;
}

}  // namespace norimo
