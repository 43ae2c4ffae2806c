// Pieces of tool descriptions that the receipt, item and photo tools share: the error object of
// a refused call, the frame of an answer that is a list of {key, total, count} groups, and the
// tool annotations. The texts these produce are part of tools/list, so every tool that uses them
// describes the same thing in the same bytes.
//
// Pure functions; any thread.
#pragma once

#include <string_view>

#include "norimo/model/models.h"

namespace norimo::mcp {

// {"code", "message"}, both required.
Json error_object_schema();

// The output schema of a tool whose success is a list of {key, total, count} groups, which
// structuredContent wraps as {"<member>": [...]}; a refusal travels as {"error": {...}}.
Json grouped_totals_output_schema(std::string_view member);

// MCP tool annotations: the title and the hints (destructiveHint only for a tool that writes).
// Every tool stays in the local receipt book, so openWorldHint is false.
Json tool_annotations(std::string_view title, bool read_only, bool destructive, bool idempotent);

}  // namespace norimo::mcp
