/*
 * Offers a receipt's past versions and its return from the trash as two tools. Each registration
 * pairs the texts and schemas that the assistant sees with a small handler, which unpacks the
 * arguments and leaves the work to history.h. Both handlers hold the slot by reference, so it has
 * to outlive their registration on the server.
 */
#include "mcp/history_tools.h"

#include <string>
#include <string_view>

#include "mcp/tool_frames.h"
#include "mcp/tool_schema.h"
#include "norimo/flows/history.h"

namespace norimo::mcp {
namespace {

constexpr std::string_view kHistoryTitle = "レシートの変更履歴";
constexpr std::string_view kHistoryDescription =
    "レシートの版を新しい順に返す（ゴミ箱のものも）: version、action、origin、at、直前の版との "
    "diff。full: true で各版の receipt も。";
constexpr std::string_view kRestoreTitle = "削除したレシートを元に戻す";
constexpr std::string_view kRestoreDescription =
    "削除したレシートをゴミ箱から同じ ID・内容で戻す。同じ内容が登録済みなら "
    "\"duplicate_receipt\" と existingId。";

// The id is required because it is part of every answer under this schema, failed ones included.
// The history and the error stay optional, since which of them appears depends on the outcome.
Json history_output_schema() {
  return {{"type", "object"},
          {"properties",
           {{"id", {{"type", "string"}}},
            {"history", {{"type", "array"}}},
            {"error", error_object_schema()}}},
          {"required", {"id"}}};
}

// A caller can rely on restored to tell success from refusal without looking for error first.
// existingId belongs to the duplicate_receipt refusal and names the receipt that already has the
// same content.
Json restore_output_schema() {
  return {{"type", "object"},
          {"properties",
           {{"id", {{"type", "string"}}},
            {"restored", {{"type", "boolean"}}},
            {"receipt", {{"type", "object"}}},
            {"error", error_object_schema()},
            {"existingId", {{"type", "string"}}}}},
          {"required", {"id", "restored"}}};
}

}  // namespace

void add_history_tools(McpServer& server, StorageSlot& storage) {
  server.add_tool(ToolSpec{
      .name = "get_receipt_history",
      .title = std::string(kHistoryTitle),
      .description = std::string(kHistoryDescription),
      .input_schema = InputSchemaBuilder()
                          .required("receipt_id", ParamType::String)
                          .optional("full", ParamType::Boolean, false)
                          .build(),
      .output_schema = history_output_schema(),
      .annotations = tool_annotations(kHistoryTitle, true, false, true),
      .structured = Structured::AsIs,
      .wrap_member = {},
      .run =
          [&storage](const Json& arguments) {
            // The typed get calls throw on a null or on another type. They rely on the schema:
            // receipt_id is a required string, and full is filled in with false when omitted.
            return history_answer(arguments.at("receipt_id").get<std::string>(), storage.get(),
                                  arguments.at("full").get<bool>());
          },
      .meta = {},
      .text_blocks = {},
      .refusal = {},
  });
  // There is no argument for a version: the tool brings back the deleted receipt as it was, and
  // does not return a receipt to an earlier state.
  server.add_tool(ToolSpec{
      .name = "restore_receipt",
      .title = std::string(kRestoreTitle),
      .description = std::string(kRestoreDescription),
      .input_schema = InputSchemaBuilder().required("receipt_id", ParamType::String).build(),
      .output_schema = restore_output_schema(),
      // Restoring twice leaves the book as restoring once (the second answer is not_found).
      .annotations = tool_annotations(kRestoreTitle, false, false, true),
      .structured = Structured::AsIs,
      .wrap_member = {},
      .run =
          [&storage](const Json& arguments) {
            // The result is passed on as it is, so its members must keep to restore_output_schema.
            return restore_one(arguments.at("receipt_id").get<std::string>(), storage.get());
          },
      .meta = {},
      .text_blocks = {},
      .refusal = {},
  });
}

}  // namespace norimo::mcp
