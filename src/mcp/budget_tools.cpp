/*
 * Describes the two budget tools to the server and ties each one to a function of budget_status.h.
 * A call arrives as a JSON object, the handler picks out its arguments and adds the storage and
 * today's date, and the function's result goes back unchanged. The handlers keep a reference to
 * the slot, so the slot must live as long as the server can call them.
 */
#include "mcp/budget_tools.h"

#include <string>
#include <string_view>

#include "mcp/tool_arguments.h"
#include "mcp/tool_frames.h"
#include "mcp/tool_schema.h"
#include "norimo/flows/budget_status.h"
#include "norimo/model/validation.h"

namespace norimo::mcp {
namespace {

constexpr std::string_view kStatusTitle = "予算の状況";
constexpr std::string_view kStatusDescription =
    "月の予算と支出。categories はカテゴリごとの budget、spent（summarize の totalWithTax "
    "と同じ税込額）、remaining、usedPercent、projected（今のペースでの月末見込み）。予算のない"
    "カテゴリは unbudgeted、月全体は total（spent はレシート合計）。";
constexpr std::string_view kSetTitle = "予算を設定";
constexpr std::string_view kSetDescription =
    "月の予算を from_month から次の変更まで設定（同じカテゴリ・月は置き換え）。結果は全予算 "
    "budgets、誤りは error（invalid_budget）。";
constexpr std::string_view kMonthParam = "YYYY-MM（省略: 今月）";
constexpr std::string_view kCategoryParam = "品目のカテゴリ（省略: 月全体）";

// No member is listed as required, so an answer with just an error fits this schema as well as one
// with the budget figures.
Json status_output_schema() {
  return {{"type", "object"},
          {"properties",
           {{"categories", {{"type", "array"}}},
            {"unbudgeted", {{"type", "array"}}},
            {"total", {{"type", "object"}}},
            {"error", error_object_schema()}}}};
}

// The answer carries either the whole list of budgets or an error, so neither is marked as
// required.
Json budgets_output_schema() {
  return {{"type", "object"},
          {"properties", {{"budgets", {{"type", "array"}}}, {"error", error_object_schema()}}}};
}

}  // namespace

void add_budget_tools(McpServer& server, StorageSlot& storage) {
  // The designated initializers must follow the order in which ToolSpec declares its members; C++
  // rejects any other order.
  server.add_tool(ToolSpec{
      .name = "budget_status",
      .title = std::string(kStatusTitle),
      .description = std::string(kStatusDescription),
      .input_schema =
          InputSchemaBuilder().optional("month", ParamType::String, nullptr, kMonthParam).build(),
      .output_schema = status_output_schema(),
      .annotations = tool_annotations(kStatusTitle, true, false, true),
      .structured = Structured::AsIs,
      .wrap_member = {},
      .run =
          [&storage](const Json& arguments) {
            // The date is read inside the handler, not at registration, so a server left running
            // overnight moves on to the new day and month.
            return budget_status(storage.get(), optional_text(arguments, "month"), local_today());
          },
      .meta = {},
      .text_blocks = {},
      .refusal = {},
  });
  server.add_tool(ToolSpec{
      .name = "set_budget",
      .title = std::string(kSetTitle),
      .description = std::string(kSetDescription),
      .input_schema = InputSchemaBuilder()
                          .optional("category", ParamType::String, nullptr, kCategoryParam)
                          .required("amount", ParamType::Integer, "円（0 以上）")
                          .optional("from_month", ParamType::String, nullptr, kMonthParam)
                          .build(),
      .output_schema = budgets_output_schema(),
      // Setting the same budget twice leaves the book as setting it once.
      .annotations = tool_annotations(kSetTitle, false, false, true),
      .structured = Structured::AsIs,
      .wrap_member = {},
      .run =
          [&storage](const Json& arguments) {
            // Renames from_month to the fromMonth that the flow reads and passes the values on as
            // JSON. A null category stands for the whole month, so {"category": null, "amount":
            // 30000, "from_month": null} keeps both nulls. at() throws on an absent member, so
            // omitted arguments must already have been filled in with their null defaults.
            const Json entry = {{"category", arguments.at("category")},
                                {"amount", arguments.at("amount")},
                                {"fromMonth", arguments.at("from_month")}};
            // Today's date goes along because an omitted from_month means the current month.
            return set_budget_answer(storage.get(), entry, local_today());
          },
      .meta = {},
      .text_blocks = {},
      .refusal = {},
  });
}

}  // namespace norimo::mcp
