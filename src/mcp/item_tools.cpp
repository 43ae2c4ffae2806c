/*
 * Registers the item search and the monthly totals, each as a ToolSpec filled in step by step and
 * then moved into the server. The input schema sets defaults and ranges, and the handlers count on
 * them when they read arguments with at() and typed get calls. Filters travel as optional texts to
 * the storage queries, whose results are returned directly. The slot is captured by reference and
 * must outlive the registered tools.
 */
#include "mcp/item_tools.h"

#include <cstdint>
#include <optional>
#include <string>

#include "mcp/item_tool_texts.h"
#include "mcp/tool_arguments.h"
#include "mcp/tool_frames.h"
#include "mcp/tool_schema.h"
#include "mcp/tool_texts.h"
#include "norimo/storage/item_search.h"
#include "norimo/storage/monthly_totals.h"

namespace norimo::mcp {
namespace {

// Searches answer at most this many hits per call; totalCount and offset page through the rest.
constexpr std::int64_t kMaxItemLimit = 500;

// The frame of the answer (the description says what each member holds), or the refusal of a
// figure beyond 64 bits.
Json search_items_output_schema() {
  // Since additionalProperties is false, a new top-level member in the search answer must be added
  // here too, or the answer no longer matches its schema. Nothing is required, which leaves room
  // for an answer with just an error.
  const Json integer = {{"type", "integer"}};
  return {{"type", "object"},
          {"properties",
           {{"items", {{"type", "array"}, {"items", {{"type", "object"}}}}},
            {"totalCount", integer},
            {"limit", integer},
            {"offset", integer},
            {"stats", {{"type", "object"}}},
            {"error", error_object_schema()}}},
          {"additionalProperties", false}};
}

}  // namespace

void add_item_tools(McpServer& server, StorageSlot& storage) {
  // Members are set one by one: a ToolSpec's later members keep their defaults.
  ToolSpec search;
  search.name = "search_items";
  search.title = std::string(texts::kSearchItemsTitle);
  search.description = std::string(texts::kSearchItemsDescription);
  // Filters default to null, meaning no condition. A limit of 0 is accepted and asks for the
  // counts and statistics without rows. The offset has no upper bound: with 120 hits and the
  // default limit of 50, the pages start at 0, 50 and 100.
  search.input_schema =
      InputSchemaBuilder()
          .optional("name", ParamType::String, nullptr, texts::kItemNameParam)
          .optional("category", ParamType::String, nullptr, texts::kItemCategoryParam)
          .optional("store", ParamType::String, nullptr, texts::kItemStoreParam)
          .optional("date_from", ParamType::Date, nullptr, texts::kDateParam)
          .optional("date_to", ParamType::Date, nullptr, texts::kDateParam)
          .optional("limit", ParamType::Integer, 50, texts::kItemLimitParam)
          .range("limit", 0, kMaxItemLimit)
          .optional("offset", ParamType::Integer, 0, texts::kOffsetParam)
          .range("offset", 0, std::nullopt)
          .build();
  search.output_schema = search_items_output_schema();
  search.annotations = tool_annotations(texts::kSearchItemsTitle, true, false, true);
  search.structured = Structured::AsIs;
  search.run = [&storage](const Json& arguments) {
    // An omitted category and an empty one are different questions: the first does not filter, the
    // second asks for lines that have no category. Keep the two apart when changing how arguments
    // are read.
    ItemFilter filter;
    filter.name = optional_text(arguments, "name");
    filter.category = optional_text(arguments, "category");
    filter.store = optional_text(arguments, "store");
    filter.date_from = optional_text(arguments, "date_from");
    filter.date_to = optional_text(arguments, "date_to");
    // Both numbers have defaults in the schema, so they are present even when the caller left them
    // out.
    return search_items(storage.get(), filter, arguments.at("limit").get<std::int64_t>(),
                        arguments.at("offset").get<std::int64_t>());
  };
  // The spec is moved from here and must not be read afterwards.
  server.add_tool(std::move(search));

  ToolSpec monthly;
  monthly.name = "monthly_totals";
  monthly.title = std::string(texts::kMonthlyTotalsTitle);
  monthly.description = std::string(texts::kMonthlyTotalsDescription);
  monthly.input_schema = InputSchemaBuilder()
                             .optional("date_from", ParamType::Date, nullptr, texts::kDateParam)
                             .optional("date_to", ParamType::Date, nullptr, texts::kDateParam)
                             .build();
  // The name "months" appears here and again as wrap_member; the two must be equal, or the wrapped
  // answer would not fit its schema.
  monthly.output_schema = grouped_totals_output_schema("months");
  monthly.annotations = tool_annotations(texts::kMonthlyTotalsTitle, true, false, true);
  // The totals are a JSON array, while structured content has to be an object, so the array is
  // placed under wrap_member. An error answer is already an object.
  monthly.structured = Structured::WrapNonObjects;
  monthly.wrap_member = "months";
  monthly.run = [&storage](const Json& arguments) {
    // Either bound may be omitted, which leaves the period open on that side.
    return monthly_totals(storage.get(), optional_text(arguments, "date_from"),
                          optional_text(arguments, "date_to"));
  };
  server.add_tool(std::move(monthly));
}

}  // namespace norimo::mcp
