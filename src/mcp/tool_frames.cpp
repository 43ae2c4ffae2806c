/*
 * Builds the JSON fragments that tools put into their descriptions, each call returning a fresh
 * value. The grouped-totals schema embeds the error-object schema, so the shape of a refusal is
 * set in one place.
 */
#include "mcp/tool_frames.h"

#include <string>

namespace norimo::mcp {

Json error_object_schema() {
  const Json text = {{"type", "string"}};
  return {{"type", "object"},
          {"properties", {{"code", text}, {"message", text}}},
          {"required", {"code", "message"}}};
}

Json grouped_totals_output_schema(std::string_view member) {
  const Json group = {{"type", "object"},
                      {"properties",
                       {{"key", {{"type", "string"}}},
                        {"total", {{"type", "integer"}}},
                        {"count", {{"type", "integer"}}}}},
                      {"required", {"key", "total", "count"}}};
  // Neither member is required, since an answer carries either the list or the error; other
  // members are ruled out.
  return {{"type", "object"},
          {"properties",
           {{std::string(member), {{"type", "array"}, {"items", group}}},
            {"error", error_object_schema()}}},
          {"additionalProperties", false}};
}

Json tool_annotations(std::string_view title, bool read_only, bool destructive, bool idempotent) {
  Json hints = {{"title", title}, {"readOnlyHint", read_only}};
  // For a read-only tool the `destructive` argument is dropped.
  if (!read_only) hints["destructiveHint"] = destructive;
  hints["idempotentHint"] = idempotent;
  hints["openWorldHint"] = false;
  return hints;
}

}  // namespace norimo::mcp
