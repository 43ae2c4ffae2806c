/*
 * Defines the receipt tools: each is a ToolSpec with schemas, annotations and a run callback. The
 * callback turns the JSON arguments into typed values, hands them with the book from the storage
 * slot to a flow function and returns a JSON answer. The optional meta, text_blocks and refusal
 * hooks derive further parts of the reply from that answer. The output schemas at the top have to
 * stay in step with what the callbacks return. The callbacks hold the StorageSlot by reference, so
 * it must outlive the server's tools.
 */
#include "mcp/tools.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "mcp/tool_arguments.h"
#include "mcp/tool_frames.h"
#include "mcp/tool_schema.h"
#include "mcp/tool_texts.h"
#include "norimo/flows/operations.h"
#include "norimo/model/errors.h"
#include "norimo/model/receipt_schema.h"
#include "norimo/storage/compact_listing.h"
#include "norimo/storage/storage.h"

namespace norimo::mcp {
namespace {

// ---- Output schemas: what structuredContent holds, as the client validates it ----------------

Json string_list_schema() {
  // Used for the warnings of registration and update, which are plain strings, unlike the objects
  // in notices.
  return {{"type", "array"}, {"items", {{"type", "string"}}}};
}

// A receipt document: its members are described once, in register_receipts' input schema; the
// output schemas only give the frame, since every tool listing is read by the model.
Json receipt_document_schema() {
  // JSON Schema accepts members it does not name unless told otherwise, so whole documents and
  // compact rows both fit as long as they have an id.
  return {{"type", "object"}, {"properties", {{"id", {{"type", "string"}}}}}, {"required", {"id"}}};
}

// Findings that change nothing ({"code", "message", ...}): possible duplicates, name variants.
Json notices_schema() {
  // The items stay open because their further members depend on the code: a possible duplicate
  // carries receiptId, a store name variant storedName.
  return {{"type", "array"}, {"items", {{"type", "object"}}}};
}

// Describes results one by one, since a batch may succeed in part. Members that depend on the
// status, such as id or existingId, are not described, and the schema still admits them.
Json register_output_schema() {
  const Json result = {{"type", "object"},
                       {"properties",
                        {{"index", {{"type", "integer"}}},
                         {"status", {{"enum", {"ok", "warning", "duplicate", "error"}}}},
                         {"warnings", string_list_schema()},
                         {"notices", notices_schema()}}},
                       {"required", {"index", "status", "warnings"}}};
  // summary is left open, although batch_refusal reads its "error" count; renaming that member
  // would not be caught by this schema.
  return {
      {"type", "object"},
      {"properties",
       {{"results", {{"type", "array"}, {"items", result}}}, {"summary", {{"type", "object"}}}}},
      {"required", {"results", "summary"}}};
}

// totalCount and limit are required beside receipts, because an array alone cannot show whether
// more pages follow.
Json list_output_schema() {
  // A whole document, or with compact=true its summary row (compact_listing.h).
  const Json listed = receipt_document_schema();
  return {{"type", "object"},
          {"properties",
           {{"receipts", {{"type", "array"}, {"items", listed}}},
            {"totalCount", {{"type", "integer"}}},
            {"limit", {{"type", "integer"}}},
            {"offset", {{"type", "integer"}}}}},
          {"required", {"receipts", "totalCount", "limit"}}};
}

// A successful summary: the groups, and by category or tax rate the reconciliation beside them.
Json summarize_output_schema() {
  // Extends the frame for grouped totals in place. The non-const operator[] creates members that
  // are missing, so if that frame changed its layout, the assignments below would build a second
  // path instead of failing.
  Json schema = grouped_totals_output_schema("groups");
  const Json integer = {{"type", "integer"}};
  schema["properties"]["groups"]["items"]["properties"]["totalWithTax"] = integer;
  // None of these is added to "required", because each grouping returns its own set: itemsTotal
  // and outsideTax come by category, ratesTotal by tax rate, and none of them by store or payment.
  for (const char* member :
       {"itemsTotal", "outsideTax", "otherDifference", "receiptsTotal", "ratesTotal"}) {
    schema["properties"][member] = integer;
  }
  return schema;
}

Json get_output_schema() {
  Json receipt = receipt_document_schema();
  // A missing receipt is answered as null under a key that is still present. The frame's required
  // id applies to objects only, so null passes validation.
  receipt["type"] = {"object", "null"};
  return {{"type", "object"},
          {"properties",
           {{"receipt", std::move(receipt)},
            {"etag", {{"type", "string"}}},
            {"inTrash", {{"type", "boolean"}}},
            {"message", {{"type", "string"}}}}},
          {"required", {"receipt"}}};
}

// What a call with expected_etag answers besides: the receipt's tag, and on precondition_failed
// the receipt as it is now.
Json receipt_now_schema() {
  // Widened to null in the same way as in get_output_schema; the answers that use it do not
  // require the member at all.
  Json receipt = receipt_document_schema();
  receipt["type"] = {"object", "null"};
  return receipt;
}

// One schema covers success and refusal, so only id and the reviewed flag are required. The error,
// the tag and the present receipt come with the cases that have them.
Json mark_output_schema() {
  return {{"type", "object"},
          {"properties",
           {{"id", {{"type", "string"}}},
            {"reviewed", {{"type", "boolean"}}},
            {"error", error_object_schema()},
            {"etag", {{"type", "string"}}},
            {"receipt", receipt_now_schema()}}},
          {"required", {"id", "reviewed"}}};
}

// Follows the pattern of mark_output_schema with deleted as its flag: an unknown id gives false
// and an error, a failed tag check adds etag and receipt.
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

// warnings and diff cannot be required, since an error answer may consist of id, updated: false
// and error.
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

// The refused receipts of a registration batch, for the first text block: each refused element
// with its index and error (a refused batch once, with its count). The call as a whole is
// refused when no element was stored, held back by warnings or found stored already.
std::optional<ResultRefusal> batch_refusal(const Json& envelope) {
  // Limits how many errors are spelled out, so that a large bad batch does not swamp the text:
  // with 7 refused receipts, 5 are shown and the last line says 2 more.
  constexpr std::size_t kShown = 5;
  const Json& results = envelope.at("results");
  // Pointers spare a copy of each result; they stay valid because envelope is const here and
  // outlives them.
  std::vector<const Json*> refused;
  std::size_t others = 0;
  for (const Json& result : results) {
    // Everything that is not "error" counts among the others, including a receipt held back by
    // warnings, which is not stored either but can be sent again with allow_warnings.
    if (result.value("status", "") == "error") {
      refused.push_back(&result);
    } else {
      ++others;
    }
  }
  // With no refused element there is no refusal text, even if every receipt came back as a warning
  // or a duplicate.
  if (refused.empty()) return std::nullopt;
  // Taken from the summary and not from refused.size(), because a batch over the limit has a
  // single result that stands for all its receipts. The statuses ok, error, warning, error give 2
  // refused and 2 others, so the text begins "4 件中 2 件".
  const auto refused_count = envelope.at("summary").value("error", std::int64_t{0});
  std::string text = std::to_string(refused_count + static_cast<std::int64_t>(others)) + " 件中 " +
                     std::to_string(refused_count) + " 件を登録できませんでした。";
  for (std::size_t i = 0; i < refused.size() && i < kShown; ++i) {
    const Json& result = *refused[i];
    text += "\n";
    // A result with a count speaks for the batch as a whole, so no element index is put before its
    // error.
    if (!result.contains("count")) text += "index " + result.at("index").dump() + ": ";
    // The error of a registration result is read as a string, unlike the {"code", "message"}
    // object of the other tools; an object here would make value() throw.
    text += result.value("error", "");
  }
  if (refused.size() > kShown) text += "\nほか " + std::to_string(refused.size() - kShown) + " 件";
  // With others at 0 the call as a whole counts as refused; a single stored, held back or
  // duplicate receipt keeps it a partial result.
  return ResultRefusal{std::move(text), others == 0};
}

// The hint at restore_receipt is added only with full access, since a read-only server does not
// offer that tool.
std::string trashed_text(const std::string& receipt_id, ToolAccess access) {
  std::string text = "レシート " + receipt_id + " は削除されてゴミ箱にあります。";
  if (access == ToolAccess::All) text += "restore_receipt で元に戻せます。";
  return text;
}

// Collects the conditions of list_receipts. All of them are optional, so a call without any of
// these arguments yields a filter that restricts nothing.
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

// Adds the tag of the receipt as it is stored after the call, so that the client can make another
// conditional change without a get_receipt in between. It takes the answer by value and returns it
// unchanged where a tag is present already or no receipt can be named.
Json with_current_tag(Json answer, const std::string& receipt_id, const Storage& storage) {
  // The object check protects the assignment of "etag" below, which would turn a null answer into
  // an object and throw on an array or a string. An existing tag, as after a failed tag check, is
  // kept.
  if (!answer.is_object() || answer.contains("etag")) return answer;
  const auto error = answer.find("error");
  // Only "not_found" stops here. After another error, such as a rejected patch, the receipt still
  // exists and its tag is of use for the next attempt. The is_object test must precede value(),
  // which throws on anything else.
  if (error != answer.end() && error->is_object() && error->value("code", "") == "not_found") {
    return answer;
  }
  // Read from storage because an update answers with a diff and not with the whole document. If
  // the receipt is gone by now, the answer stays without a tag.
  const Json receipt = storage.get(receipt_id);
  if (!receipt.is_null()) answer["etag"] = receipt_tag(receipt);
  return answer;
}

// Adds the tools one after another. access changes only wording here, in two descriptions and in
// the trash message; the writing tools are added in either case, and add_tool_table removes them
// for read-only access.
void add_receipt_tools(McpServer& server, StorageSlot& storage, ToolAccess access) {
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
              .optional("separate_purchases", ParamType::ArrayOfIntegers, nullptr,
                        texts::kSeparatePurchasesParam)
              .build(),
      .output_schema = register_output_schema(),
      // A second identical call only reports duplicates.
      .annotations = tool_annotations(texts::kRegisterTitle, false, false, true),
      .structured = Structured::AsIs,
      .wrap_member = {},
      .run = [&storage](const Json& arguments) -> Json {
        const Json& receipts = arguments.at("receipts");
        // A batch over the limit is told once, not once per receipt.
        if (receipts.size() > static_cast<std::size_t>(MAX_REGISTER_BATCH)) {
          // Returns before the storage slot is asked for the book, so no part of the batch is
          // stored. A batch of exactly MAX_REGISTER_BATCH receipts still goes through.
          return refused_batch(receipts.size());
        }
        // The helper gets a null pointer when the argument is absent, and the batch size to judge
        // the indexes against. It yields either a message or the marks.
        auto marks = separate_purchase_marks(arguments.contains("separate_purchases")
                                                 ? &arguments.at("separate_purchases")
                                                 : nullptr,
                                             receipts.size());
        // A bad mark fails the call as a whole by exception, before any receipt is registered,
        // instead of becoming one receipt's result.
        if (const auto* problem = std::get_if<std::string>(&marks)) {
          throw std::invalid_argument(*problem);
        }
        // at() throws on a missing key, so reading allow_warnings this way counts on the schema's
        // default being in the arguments already. The same holds for the other defaulted arguments
        // below.
        return register_many(receipts, storage.get(), arguments.at("allow_warnings").get<bool>(),
                             std::get<PurchaseMarks>(marks));
      },
      .meta = {},
      .text_blocks = {},
      .refusal = batch_refusal,
  });

  // Reads the book only. The description depends on access because the full wording names tools
  // that change receipts. offset has a lower bound of 0, while limit has none, as a negative limit
  // means no limit.
  server.add_tool(ToolSpec{
      .name = "list_receipts",
      .title = std::string(texts::kListTitle),
      .description = std::string(access == ToolAccess::ReadOnly ? texts::kReadOnlyListDescription
                                                                : texts::kListDescription),
      .input_schema =
          InputSchemaBuilder()
              .optional("date_from", ParamType::Date, nullptr, texts::kDateParam)
              .optional("date_to", ParamType::Date, nullptr, texts::kDateParam)
              .optional("store", ParamType::String, nullptr, texts::kStoreParam)
              .optional("payment", ParamType::String, nullptr, texts::kPaymentParam)
              .optional("min_amount", ParamType::Integer, nullptr)
              .optional("limit", ParamType::Integer, kListLimitDefault, texts::kListLimitParam)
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
            // The filter and needs_review decide which receipts match; limit and offset cut the
            // page out of them, and compact sets how each row looks.
            ListingQuery query;
            query.filter = receipt_filter(arguments);
            query.limit = arguments.at("limit").get<std::int64_t>();
            query.offset = arguments.at("offset").get<std::int64_t>();
            query.compact = arguments.at("compact").get<bool>();
            query.needs_review = arguments.at("needs_review").get<bool>();
            return list_receipts(storage.get(), query);
          },
      .meta = {},
      .text_blocks = {},
      .refusal = {},
  });

  server.add_tool(ToolSpec{
      .name = "get_receipt",
      .title = std::string(texts::kGetTitle),
      .description = std::string(access == ToolAccess::ReadOnly ? texts::kReadOnlyGetDescription
                                                                : texts::kGetDescription),
      .input_schema = InputSchemaBuilder().required("receipt_id", ParamType::String).build(),
      .output_schema = get_output_schema(),
      .annotations = tool_annotations(texts::kGetTitle, true, false, true),
      .structured = Structured::AsIs,
      .wrap_member = {},
      .run =
          [&storage, access](const Json& arguments) {
            const auto receipt_id = arguments.at("receipt_id").get<std::string>();
            const Storage& book = storage.get();
            Json receipt = book.get(receipt_id);
            // Room for the largest answer, which is inTrash, message and receipt. A found receipt
            // fills etag and receipt, and an unknown id fills receipt alone.
            Json answer = object_with_room(3);
            // The tag has to be computed while receipt still holds the document, because the
            // document is moved into the answer further down.
            if (!receipt.is_null()) {
              // The tag to pass back as expected_etag, the same one the HTTP API answers as ETag.
              answer["etag"] = receipt_tag(receipt);
            } else if (deleted_into_trash(receipt_id, book)) {
              // Set only for a receipt known to be in the trash; for an unknown id the member is
              // absent and not false.
              answer["inTrash"] = true;
              answer["message"] = trashed_text(receipt_id, access);
            }
            // Done on every path, with null too, because the output schema requires the member and
            // text_blocks reads it without a check.
            answer["receipt"] = std::move(receipt);
            return answer;
          },
      .meta = [](const Json& answer) -> Json {
        // The declared return type turns nullptr into a JSON null. Without it the two returns
        // would have different types and the lambda would not compile.
        if (!answer.contains("etag")) return nullptr;
        return Json{{"etag", answer["etag"]}};
      },
      // The receipt's JSON text first, as it always was (null when there is none); not every
      // client shows _meta or structuredContent to the model, so the tag follows as a text block
      // of its own, and a receipt in the trash is said so before the null.
      .text_blocks =
          [](const Json& answer) {
            // message and etag exclude each other, so there are at most two blocks: receipt and
            // tag for a found receipt, message and null for one in the trash, and null alone for
            // an unknown id.
            std::vector<std::string> blocks;
            if (answer.contains("message")) blocks.push_back(answer["message"]);
            blocks.push_back(to_line(answer["receipt"]));
            if (answer.contains("etag")) blocks.push_back(to_line(Json{{"etag", answer["etag"]}}));
            return blocks;
          },
      .refusal = {},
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
            // Kept in a named variable because delete_one receives a pointer into it, which must
            // stay valid during the call. Without expected_etag the pointer is null and the delete
            // is unconditional.
            const auto condition = expected_tag(arguments);
            return delete_one(arguments.at("receipt_id").get<std::string>(), storage.get(),
                              condition ? &*condition : nullptr);
          },
      .meta = {},
      .text_blocks = {},
      .refusal = {},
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
            // Has to live until update_one returns, which is given a pointer into it.
            const auto condition = expected_tag(arguments);
            const auto receipt_id = arguments.at("receipt_id").get<std::string>();
            // update_one is an argument of with_current_tag, so it has finished before that
            // function's body reads the receipt again. The tag therefore belongs to the content
            // after the update, or to the untouched content if the update was refused.
            return with_current_tag(update_one(receipt_id, arguments.at("patch"), storage.get(),
                                               arguments.at("allow_warnings").get<bool>(),
                                               condition ? &*condition : nullptr),
                                    receipt_id, storage.get());
          },
      .meta = {},
      .text_blocks = {},
      .refusal = {},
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
      // {"groups": [...]} and, by category, the reconciliation beside the groups; a refusal is
      // {"error": {...}}.
      .output_schema = summarize_output_schema(),
      .annotations = tool_annotations(texts::kSummarizeTitle, true, false, true),
      .structured = Structured::AsIs,
      .wrap_member = {},
      .run =
          [&storage](const Json& arguments) {
            const auto date_from = optional_text(arguments, "date_from");
            const auto date_to = optional_text(arguments, "date_to");
            // Holds either the grouping or a finished error answer.
            const auto group_by = read_group_by(arguments.at("group_by").get<std::string>());
            // An unknown group_by is answered here, before the book is asked for.
            if (const Json* refusal = std::get_if<Json>(&group_by)) return *refusal;
            Json groups =
                summarize_spending(storage.get(), date_from, date_to, std::get<GroupBy>(group_by));
            // Anything but an array is passed on as the whole answer. It then has no "groups"
            // member, which is what text_blocks looks for.
            if (!groups.is_array()) return groups;
            // Five is the count for the category grouping: groups, itemsTotal, outsideTax,
            // otherDifference and receiptsTotal. The other groupings need fewer.
            Json answer = object_with_room(5);
            answer["groups"] = std::move(groups);
            if (std::get<GroupBy>(group_by) == GroupBy::Category) {
              // Held in a named object because items() only refers to what it iterates over; a
              // temporary could be destroyed before the loop has read it.
              const Json reconciliation =
                  category_reconciliation(storage.get(), date_from, date_to);
              for (const auto& [name, value] : reconciliation.items()) answer[name] = value;
            } else if (std::get<GroupBy>(group_by) == GroupBy::TaxRate) {
              // The groups are taken from answer, since the local variable was moved from above.
              // This way the reconciliation works on the same groups that the client receives.
              const Json reconciliation =
                  tax_rate_reconciliation(storage.get(), date_from, date_to, answer["groups"]);
              for (const auto& [name, value] : reconciliation.items()) answer[name] = value;
            }
            return answer;
          },
      .meta = {},
      // The groups' list stays the first text block as it always was; the reconciliation
      // follows in a block of its own, since clients differ in what they show the model.
      .text_blocks =
          [](const Json& answer) {
            // An error answer has no groups and goes out whole, in one block.
            if (!answer.contains("groups")) return std::vector<std::string>{to_line(answer)};
            std::vector<std::string> blocks{to_line(answer["groups"])};
            // Works on a copy because answer is const. By store or payment nothing is left after
            // the erase and one block results; by category or tax rate the totals make a second
            // one.
            Json rest = answer;
            rest.erase("groups");
            if (!rest.empty()) blocks.push_back(to_line(rest));
            return blocks;
          },
      .refusal = {},
  });

  server.add_tool(ToolSpec{
      .name = "mark_reviewed",
      .title = std::string(texts::kMarkReviewedTitle),
      .description = std::string(texts::kMarkReviewedDescription),
      .input_schema =
          InputSchemaBuilder()
              .required("receipt_id", ParamType::String)
              .optional("expected_etag", ParamType::String, nullptr, texts::kExpectedEtagParam)
              .build(),
      .output_schema = mark_output_schema(),
      // Marking twice leaves the same mark.
      .annotations = tool_annotations(texts::kMarkReviewedTitle, false, false, true),
      .structured = Structured::AsIs,
      .wrap_member = {},
      .run =
          [&storage](const Json& arguments) {
            // With a tag, a receipt that changed since it was read stays unmarked, so the user's
            // confirmation does not cover content they have not seen. Without one, the mark
            // applies to whatever is stored now.
            const auto condition = expected_tag(arguments);
            return mark_reviewed(arguments.at("receipt_id").get<std::string>(), storage.get(),
                                 condition ? &*condition : nullptr);
          },
      .meta = {},
      .text_blocks = {},
      .refusal = {},
  });
}

}  // namespace norimo::mcp
