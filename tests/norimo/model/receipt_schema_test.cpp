/*
 * Holds the published JSON schemas for receipts and patches against the code that judges them,
 * parse_receipt and apply_patch. A sample receipt is generated from the schema alone, then altered
 * one member at a time, and the parser's verdict is compared with what the schema says of that
 * member. The schema walk and the sample must agree on paths: lists are written with one element,
 * so a path through a list goes by index 0. Patches are tried the same way, applied to the sample
 * and parsed again.
 */
#include "norimo/model/receipt_schema.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <variant>
#include <vector>

#include "norimo/model/patches.h"

namespace norimo {
namespace {

// An enum decides alone, even if a type stands beside it. A schema with neither enum nor type
// throws here, so a member described in another way needs its own branch.
bool allows_null(const Json& schema) {
  if (const auto it = schema.find("enum"); it != schema.end()) {
    return std::find(it->begin(), it->end(), Json(nullptr)) != it->end();
  }
  const Json& type = schema.at("type");
  return type == "null" ||
         (type.is_array() && std::find(type.begin(), type.end(), "null") != type.end());
}

// The type may be one name or a list of names, so a nullable object still counts as an object.
bool has_type(const Json& schema, const std::string& name) {
  const auto it = schema.find("type");
  if (it == schema.end()) return false;
  return *it == name || (it->is_array() && std::find(it->begin(), it->end(), name) != it->end());
}

// A value that a caller following only the schema would write: every described member given.
Json sample(const Json& schema) {
  // Takes the last choice that is not null: ["a", "b", null] gives "b". This expects null to come
  // last, if at all, and never to be the sole choice, because size() - 2 would then wrap around.
  if (const auto it = schema.find("enum"); it != schema.end())
    return it->back().is_null() ? (*it)[it->size() - 2] : it->back();
  if (const auto it = schema.find("anyOf"); it != schema.end()) return sample((*it)[0]);
  if (has_type(schema, "object")) {
    Json object = Json::object();
    // Optional members are written too, so that the tests can later erase or replace each one at a
    // known path.
    for (const auto& [name, member] : schema.at("properties").items())
      object[name] = sample(member);
    return object;
  }
  // Exactly one element, which is what the "/0" pointers in each_member rely on.
  if (has_type(schema, "array")) return Json::array({sample(schema.at("items"))});
  if (has_type(schema, "integer")) return 0;
  if (has_type(schema, "boolean")) return true;
  // Formats and patterns come before the plain text fallback, since a text such as テキスト would not
  // fit them.
  if (schema.value("format", "") == "date") return "2024-02-29";
  if (schema.value("format", "") == "date-time") return "2024-02-29T10:00:00Z";
  if (schema.contains("pattern")) return "23:59";
  return "テキスト";
}

// Gives the types of the problems found exactly at the dotted location, in the parser's order. The
// result is empty both for a valid receipt and when the problems lie elsewhere, so callers compare
// with the full expected list.
std::vector<std::string> problem_types_at(const Json& raw, const std::string& where) {
  std::vector<std::string> types;
  const auto parsed = parse_receipt(raw);
  if (const auto* failure = std::get_if<ValidationFailure>(&parsed)) {
    for (const auto& problem : failure->problems) {
      // Names and list indexes are joined with dots: "items", 0, "price" becomes "items.0.price".
      std::string loc;
      for (const auto& part : problem.loc) {
        if (!loc.empty()) loc += '.';
        loc += std::holds_alternative<std::string>(part)
                   ? std::get<std::string>(part)
                   : std::to_string(std::get<std::int64_t>(part));
      }
      if (loc == where) types.push_back(problem.type);
    }
  }
  return types;
}

bool is_valid(const Json& raw) {
  return std::holds_alternative<Receipt>(parse_receipt(raw));
}

// Visits every member the schema describes: its path in a sample receipt (JSON pointer), its
// dotted location and its schema.
template <class Visit>
void each_member(const Json& schema, const std::string& pointer, const std::string& loc,
                 Visit visit) {
  const Json* record = &schema;
  std::string record_pointer = pointer;
  std::string record_loc = loc;
  // For a list of records the members belong to the element, so both paths step into element 0. A
  // list of plain values has no members to visit and ends at the check below.
  if (has_type(schema, "array") && schema.at("items").contains("properties")) {
    record = &schema.at("items");
    record_pointer += "/0";
    record_loc += loc.empty() ? "0" : ".0";
  }
  if (!record->contains("properties")) return;
  for (const auto& [name, member] : record->at("properties").items()) {
    const std::string member_loc = record_loc.empty() ? name : record_loc + "." + name;
    // A record without a required list has optional members only.
    const Json required = record->value("required", Json::array());
    visit(record_pointer + "/" + name, member_loc, member,
          std::find(required.begin(), required.end(), name) != required.end());
    // The parent is visited before its own members, and recursion stops at a member without
    // properties.
    each_member(member, record_pointer + "/" + name, member_loc, visit);
  }
}

// The member names of a JSON value at every level (lists by their first element).
std::set<std::string> member_paths(const Json& value, const std::string& prefix = "") {
  std::set<std::string> paths;
  // The index goes into the prefix but is no entry itself: {"items": [{"price": 1}]} gives "items"
  // and "items.0.price". An empty list adds nothing below its name.
  if (value.is_array() && !value.empty()) return member_paths(value[0], prefix + "0.");
  if (!value.is_object()) return paths;
  for (const auto& [name, member] : value.items()) {
    paths.insert(prefix + name);
    for (const auto& path : member_paths(member, prefix + name + ".")) paths.insert(path);
  }
  return paths;
}

TEST(ReceiptSchema, AReceiptWrittenFromTheSchemaAloneIsValidAndHasEveryModelMember) {
  const Json receipt = sample(receipt_json_schema());
  const auto parsed = parse_receipt(receipt);
  ASSERT_TRUE(std::holds_alternative<Receipt>(parsed)) << receipt.dump();
  // The canonical form writes every member the model has: the schema describes each of them
  // and nothing else.
  EXPECT_EQ(member_paths(receipt), member_paths(canonical_json(std::get<Receipt>(parsed))));
}

TEST(ReceiptSchema, RequiredNullableAndEnumeratedMembersAreJudgedAsDescribed) {
  const Json schema = receipt_json_schema();
  const Json receipt = sample(schema);
  int members = 0;
  each_member(
      schema, "", "",
      [&](const std::string& pointer, const std::string& loc, const Json& member, bool required) {
        SCOPED_TRACE(loc);
        ++members;
        // Each check alters a fresh copy, so one change cannot influence the verdict on the next.
        Json without = receipt;
        // The pointer is cut at its last slash: "/items/0/price" erases "price" from "/items/0".
        // For a top-level member the parent pointer is empty, which means the whole receipt.
        without.at(Json::json_pointer(pointer.substr(0, pointer.rfind('/'))))
            .erase(pointer.substr(pointer.rfind('/') + 1));
        if (required) {
          EXPECT_EQ(problem_types_at(without, loc), std::vector<std::string>{"missing"});
        } else {
          EXPECT_TRUE(is_valid(without));
        }
        Json with_null = receipt;
        with_null[Json::json_pointer(pointer)] = nullptr;
        // Checked in both directions: null must pass where the schema allows it and fail where it
        // does not.
        EXPECT_EQ(is_valid(with_null), allows_null(member));
        if (const auto choices = member.find("enum"); choices != member.end()) {
          for (const Json& choice : *choices) {
            Json chosen = receipt;
            chosen[Json::json_pointer(pointer)] = choice;
            EXPECT_TRUE(is_valid(chosen)) << choice.dump();
          }
          Json other = receipt;
          other[Json::json_pointer(pointer)] = "その他の値";
          EXPECT_FALSE(is_valid(other));
        }
        // A missing additionalProperties counts as true, as in JSON Schema, so this runs just for
        // records that are explicitly closed. For a list the item schema decides.
        if (member.value("additionalProperties", true) == false ||
            (member.contains("items") &&
             member["items"].value("additionalProperties", true) == false)) {
          Json extra = receipt;
          const std::string record = member.contains("items") ? pointer + "/0" : pointer;
          // Writing through a JSON pointer creates the member, which erase or at() would not do.
          extra[Json::json_pointer(record + "/undeclared")] = 1;
          EXPECT_EQ(problem_types_at(extra,
                                     (member.contains("items") ? loc + ".0" : loc) + ".undeclared"),
                    std::vector<std::string>{"extra_forbidden"});
        }
      });
  // The checks above run inside the visitor, so a walk that found no members would otherwise pass
  // unnoticed.
  EXPECT_GT(members, 20);
  // The walk visits members but not the receipt itself, so the top level gets its own check for
  // undeclared names.
  Json extra = receipt;
  extra["undeclared"] = 1;
  EXPECT_EQ(problem_types_at(extra, "undeclared"), std::vector<std::string>{"extra_forbidden"});
}

TEST(PatchSchema, DescribesExactlyTheMembersAPatchMaySet) {
  const Json properties = patch_json_schema().at("properties");
  std::set<std::string> described;
  for (const auto& [name, member] : properties.items()) described.insert(name);
  // "items" is added by hand to the names taken from the three field lists. Comparing sets makes a
  // name missing on either side fail.
  std::set<std::string> accepted = {"items"};
  for (const auto& names : {std::span<const std::string_view>(NESTED_FIELDS),
                            std::span<const std::string_view>(TOP_SCALAR_FIELDS),
                            std::span<const std::string_view>(TOP_REPLACE_FIELDS)}) {
    for (const auto name : names) accepted.insert(std::string(name));
  }
  EXPECT_EQ(described, accepted);
  EXPECT_THROW(apply_patch(sample(receipt_json_schema()), Json{{"createdAt", "x"}}), PatchError);

  std::set<std::string> operations;
  // The second form of items is read as the object of list operations, so the order of the anyOf
  // forms matters to this test.
  const Json& items = properties.at("items").at("anyOf");
  for (const auto& [name, member] : items[1].at("properties").items()) operations.insert(name);
  EXPECT_EQ(operations, std::set<std::string>(ITEMS_OPS.begin(), ITEMS_OPS.end()));
}

TEST(PatchSchema, EachMemberWrittenFromTheSchemaGivesAValidReceipt) {
  const Json stored = sample(receipt_json_schema());
  const Json patch_schema = patch_json_schema();
  for (const auto& [name, member] : patch_schema.at("properties").items()) {
    std::vector<Json> values;
    // sample() takes just the first form of an anyOf, so the forms are sampled one by one here.
    if (member.contains("anyOf")) {
      for (const Json& form : member["anyOf"]) values.push_back(sample(form));
    } else {
      values.push_back(sample(member));
    }
    for (const Json& value : values) {
      SCOPED_TRACE(name + " = " + value.dump());
      Json patch = {{name, value}};
      // A change of taxStyle is tried together with the stored tax record, not on its own.
      if (name == "taxStyle") patch["tax"] = stored["tax"];
      Json candidate;
      ASSERT_NO_THROW(candidate = apply_patch(stored, patch));
      EXPECT_TRUE(is_valid(candidate));
    }
  }
  // A nested record is merged: any one of its members alone is a whole patch.
  const Json store_members = patch_schema["properties"]["store"];
  EXPECT_FALSE(store_members.contains("required"));
}

}  // namespace
}  // namespace norimo
