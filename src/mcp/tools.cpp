#include "mcp/tools.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>

#include "mcp/tool_frames.h"
#include "mcp/tool_schema.h"
#include "mcp/tool_texts.h"
#include "norimo/flows/operations.h"
#include "norimo/model/errors.h"
#include "norimo/model/receipt_schema.h"
#include "norimo/storage/compact_listing.h"
#include "norimo/storage/storage.h"
#include "norimo/storage/storage_review.h"

namespace norimo::mcp {
namespace {

// ---- Output schemas: what structuredContent holds, as the client validates it ----------------

Json string_list_schema() {
  return {{"type", "array"}, {"items", {{"type", "string"}}}};
}

// Loose on purpose: the receipt model owns the member rules; clients only need the frame.
Json receipt_document_schema() {
  return {{"type", "object"},
          {"properties",
           {{"id", {{"type", "string"}}},
            {"store", {{"type", "object"}}},
            {"transaction", {{"type", "object"}}},
            {"items", {{"type", "array"}, {"items", {{"type", "object"}}}}},
            {"total", {{"type", "integer"}}},
            {"payment", {{"type", "object"}}},
            {"taxStyle", {{"type", "string"}}},
            {"tax", {{"type", {"array", "null"}}, {"items", {{"type", "object"}}}}},
            {"source", {{"type", {"object", "null"}}}},
            {"note", {{"type", {"string", "null"}}}},
            {"createdAt", {{"type", {"string", "null"}}}}}},
          {"required", {"id"}}};
}

Json register_output_schema() {
  const Json result = {
      {"type", "object"},
      {"properties",
       {{"index", {{"type", "integer"}}},
        {"status", {{"type", "string"}, {"enum", {"ok", "warning", "duplicate", "error"}}}},
        {"id", {{"type", "string"}}},
        {"existingId", {{"type", "string"}}},
        {"itemsDiffer", {{"type", "boolean"}}},
        {"warnings", string_list_schema()},
        {"error", {{"type", "string"}}}}},
      {"required", {"index", "status", "warnings"}}};
  const Json summary = {{"type", "object"},
                        {"properties",
                         {{"ok", {{"type", "integer"}}},
                          {"warning", {{"type", "integer"}}},
                          {"duplicate", {{"type", "integer"}}},
                          {"error", {{"type", "integer"}}}}},
                        {"required", {"ok", "warning", "duplicate", "error"}}};
  return {
      {"type", "object"},
      {"properties", {{"results", {{"type", "array"}, {"items", result}}}, {"summary", summary}}},
      {"required", {"results", "summary"}}};
}

// A listed receipt with compact=true (compact_listing.h).
Json compact_receipt_schema() {
  const Json text = {{"type", "string"}};
  const Json text_or_null = {{"type", {"string", "null"}}};
  return {
      {"type", "object"},
      {"properties",
       {{"id", text},
        {"date", text},
        {"dayOfWeek", text_or_null},
        {"time", text_or_null},
        {"store", text},
        {"total", {{"type", "integer"}}},
        {"payment", text},
        {"itemCount", {{"type", "integer"}}},
        {"hasPhoto", {{"type", "boolean"}}}}},
      {"required", {"id", "date", "dayOfWeek", "time", "store", "total", "payment", "itemCount"}}};
}

Json list_output_schema() {
  const Json listed = {{"anyOf", {receipt_document_schema(), compact_receipt_schema()}}};
  return {{"type", "object"},
          {"properties",
           {{"receipts", {{"type", "array"}, {"items", listed}}},
            {"totalCount", {{"type", "integer"}}},
            {"limit", {{"type", "integer"}}}}},
          {"required", {"receipts", "totalCount", "limit"}}};
}

Json get_output_schema() {
  Json receipt = receipt_document_schema();
  receipt["type"] = {"object", "null"};
  return {{"type", "object"},
          {"properties", {{"receipt", std::move(receipt)}}},
          {"required", {"receipt"}}};
}

// What a call with expected_etag answers besides: the receipt's tag, and on precondition_failed
// the receipt as it is now.
Json receipt_now_schema() {
  Json receipt = receipt_document_schema();
  receipt["type"] = {"object", "null"};
  return receipt;
}

Json delete_output_schema() {
  return {{"type", "object"},
          {"properties",
           {{"id", {{"type", "string"}}},
            {"deleted", {{"type", "boolean"}}},
            {"error", error_object_schema()},
            {"etag", {{"type", "string"}}},
            {"receipt", receipt_now_schema()}}},
          {"required", {"id", "deleted"}}};
}

Json update_output_schema() {
  return {{"type", "object"},
          {"properties",
           {{"id", {{"type", "string"}}},
            {"updated", {{"type", "boolean"}}},
            {"warnings", string_list_schema()},
            {"diff", {{"type", "object"}}},
            {"error", error_object_schema()},
            {"etag", {{"type", "string"}}},
            {"receipt", receipt_now_schema()}}},
          {"required", {"id", "updated"}}};
}

// ---- Argument access (the server has checked the types and filled in the defaults) ----------

std::optional<std::string> optional_text(const Json& arguments, const char* name) {
  const auto& value = arguments.at(name);
  if (value.is_null()) return std::nullopt;
  return value.get<std::string>();
}

std::optional<std::int64_t> optional_integer(const Json& arguments, const char* name) {
  const auto& value = arguments.at(name);
  if (value.is_null()) return std::nullopt;
  return value.get<std::int64_t>();
}

// The condition of an expected_etag argument, if one was given.
std::optional<TagCondition> expected_tag(const Json& arguments) {
  const auto text = optional_text(arguments, "expected_etag");
  if (!text) return std::nullopt;
  return TagCondition{.any = false, .tags = {bare_tag(*text)}};
}

ReceiptFilter receipt_filter(const Json& arguments) {
  ReceiptFilter filter;
  filter.date_from = optional_text(arguments, "date_from");
  filter.date_to = optional_text(arguments, "date_to");
  filter.store = optional_text(arguments, "store");
  filter.payment = optional_text(arguments, "payment");
  filter.min_amount = optional_integer(arguments, "min_amount");
  filter.min_total = optional_integer(arguments, "min_total");
  filter.max_total = optional_integer(arguments, "max_total");
  return filter;
}

}  // namespace

void add_receipt_tools(McpServer& server, StorageSlot& storage) {
  server.add_tool(ToolSpec{
      .name = "register_receipts",
      .title = std::string(texts::kRegisterTitle),
      .description = std::string(texts::kRegisterDescription),
      // The receipt object in full, so that an assistant can build a receipt from the schema
      // alone; each receipt is still judged on its own and answered in its own result.
      .input_schema =
          InputSchemaBuilder()
              .required("receipts", ParamType::ArrayOfObjects, texts::kRegisterReceiptsParam)
              .guide("receipts", {{"items", receipt_json_schema()}})
              .optional("allow_warnings", ParamType::Boolean, false,
                        texts::kRegisterAllowWarningsParam)
              .optional("separate_purchases", ParamType::ArrayOfIntegers, nullptr)
              .build(),
      .output_schema = register_output_schema(),
      // A second identical call only reports duplicates.
      .annotations = tool_annotations(texts::kRegisterTitle, false, false, true),
      .structured = Structured::AsIs,
      .wrap_member = {},
      .run = [&storage](const Json& arguments) -> Json {
        const Json& receipts = arguments.at("receipts");
        auto marks = separate_purchase_marks(arguments.contains("separate_purchases")
                                                 ? &arguments.at("separate_purchases")
                                                 : nullptr,
                                             receipts.size());
        if (const auto* problem = std::get_if<std::string>(&marks)) {
          throw std::invalid_argument(*problem);
        }
        return register_many(receipts, storage.get(), arguments.at("allow_warnings").get<bool>(),
                             std::get<PurchaseMarks>(marks));
      },
      .meta = {},
  });

  server.add_tool(ToolSpec{
      .name = "list_receipts",
      .title = std::string(texts::kListTitle),
      .description = std::string(texts::kListDescription),
      .input_schema =
          InputSchemaBuilder()
              .optional("date_from", ParamType::Date, nullptr, texts::kDateParam)
              .optional("date_to", ParamType::Date, nullptr, texts::kDateParam)
              .optional("store", ParamType::String, nullptr, texts::kStoreParam)
              .optional("payment", ParamType::String, nullptr, texts::kPaymentParam)
              .optional("min_amount", ParamType::Integer, nullptr)
              .optional("limit", ParamType::Integer, 50)
              .optional("offset", ParamType::Integer, 0, texts::kOffsetParam)
              .range("offset", 0, std::nullopt)
              .optional("compact", ParamType::Boolean, false, texts::kCompactParam)
              .optional("needs_review", ParamType::Boolean, false, texts::kNeedsReviewParam)
              .optional("min_total", ParamType::Integer, nullptr)
              .optional("max_total", ParamType::Integer, nullptr)
              .build(),
      .output_schema = list_output_schema(),
      .annotations = tool_annotations(texts::kListTitle, true, false, true),
      .structured = Structured::AsIs,
      .wrap_member = {},
      .run =
          [&storage](const Json& arguments) {
            const auto filter = receipt_filter(arguments);
            const auto limit = arguments.at("limit").get<std::int64_t>();
            const auto offset = arguments.at("offset").get<std::int64_t>();
            const Storage& db = storage.get();
            if (arguments.at("needs_review").get<bool>()) {
              Json result = list_needing_review(db, filter, limit, offset);
              result["limit"] = limit;
              return result;
            }
            Json result = object_with_room(3);
            result["receipts"] = arguments.at("compact").get<bool>()
                                     ? compact_receipts(db.list(filter, limit, offset))
                                     : db.list(filter, limit, offset);
            result["totalCount"] = db.count(filter);
            result["limit"] = limit;
            return result;
          },
      .meta = {},
  });

  server.add_tool(ToolSpec{
      .name = "get_receipt",
      .title = std::string(texts::kGetTitle),
      .description = std::string(texts::kGetDescription),
      .input_schema = InputSchemaBuilder().required("receipt_id", ParamType::String).build(),
      .output_schema = get_output_schema(),
      .annotations = tool_annotations(texts::kGetTitle, true, false, true),
      .structured = Structured::WrapAlways,
      .wrap_member = "receipt",
      .run =
          [&storage](const Json& arguments) {
            return storage.get().get(arguments.at("receipt_id").get<std::string>());
          },
      // The tag to pass back as expected_etag, the same one the HTTP API answers as ETag.
      .meta = [](const Json& receipt) -> Json {
        if (receipt.is_null()) return nullptr;
        return Json{{"etag", receipt_tag(receipt)}};
      },
  });

  server.add_tool(ToolSpec{
      .name = "delete_receipt",
      .title = std::string(texts::kDeleteTitle),
      .description = std::string(texts::kDeleteDescription),
      .input_schema =
          InputSchemaBuilder()
              .required("receipt_id", ParamType::String)
              .optional("expected_etag", ParamType::String, nullptr, texts::kExpectedEtagParam)
              .build(),
      .output_schema = delete_output_schema(),
      // Deleting twice leaves the book as deleting once (the second answer is not_found).
      .annotations = tool_annotations(texts::kDeleteTitle, false, true, true),
      .structured = Structured::AsIs,
      .wrap_member = {},
      .run =
          [&storage](const Json& arguments) {
            const auto condition = expected_tag(arguments);
            return delete_one(arguments.at("receipt_id").get<std::string>(), storage.get(),
                              condition ? &*condition : nullptr);
          },
      .meta = {},
  });

  server.add_tool(ToolSpec{
      .name = "update_receipt",
      .title = std::string(texts::kUpdateTitle),
      .description = std::string(texts::kUpdateDescription),
      .input_schema =
          InputSchemaBuilder()
              .required("receipt_id", ParamType::String, texts::kUpdateReceiptIdParam)
              .required("patch", ParamType::Object, texts::kUpdatePatchParam)
              .guide("patch", patch_json_schema())
              .optional("allow_warnings", ParamType::Boolean, false,
                        texts::kUpdateAllowWarningsParam)
              .optional("expected_etag", ParamType::String, nullptr, texts::kExpectedEtagParam)
              .build(),
      .output_schema = update_output_schema(),
      // Overwrites stored values; an items "add" repeated adds again.
      .annotations = tool_annotations(texts::kUpdateTitle, false, true, false),
      .structured = Structured::AsIs,
      .wrap_member = {},
      .run =
          [&storage](const Json& arguments) {
            const auto condition = expected_tag(arguments);
            return update_one(arguments.at("receipt_id").get<std::string>(), arguments.at("patch"),
                              storage.get(), arguments.at("allow_warnings").get<bool>(),
                              condition ? &*condition : nullptr);
          },
      .meta = {},
  });

  server.add_tool(ToolSpec{
      .name = "summarize",
      .title = std::string(texts::kSummarizeTitle),
      .description = std::string(texts::kSummarizeDescription),
      .input_schema = InputSchemaBuilder()
                          .optional("date_from", ParamType::Date, nullptr, texts::kDateParam)
                          .optional("date_to", ParamType::Date, nullptr, texts::kDateParam)
                          .optional("group_by", ParamType::String, "store", texts::kGroupByParam)
                          .build(),
      // A successful summary is a list; the refusal is already an object ({"error": {...}}).
      .output_schema = grouped_totals_output_schema("groups"),
      .annotations = tool_annotations(texts::kSummarizeTitle, true, false, true),
      .structured = Structured::WrapNonObjects,
      .wrap_member = "groups",
      .run =
          [&storage](const Json& arguments) {
            try {
              return storage.get().summarize(optional_text(arguments, "date_from"),
                                             optional_text(arguments, "date_to"),
                                             arguments.at("group_by").get<std::string>());
            } catch (const InvalidArgument& refusal) {
              return error_envelope("invalid_group_by", refusal.what());
            }
          },
      .meta = {},
  });
}

}  // namespace norimo::mcp
