// A small MCP server over a line-based stream (stdio): the protocol layer without any
// knowledge of receipts.
//
// It answers `initialize` (protocol version negotiation, server name and version, the tools
// capability), `ping` with {}, `tools/list` (one page; any cursor is unknown) and `tools/call`,
// and ignores notifications. Every other request method is answered at once with
// "Method not found", before or after the handshake. Malformed lines are answered with
// "Parse error" and the server goes on.
//
// `tools/call` checks the arguments against the tool's input schema before the tool runs; a
// refused call (unknown tool, arguments that do not fit) is a JSON-RPC "Invalid params" error
// and the tool does not run; the refusal of an unknown tool lists the tools' names. A tool
// that throws is reported as a tool result with `isError` true and a short text; the server
// goes on. A tool's JSON result travels as text content (the JSON text itself; a tool may
// instead answer its content array, see Structured::ContentArray) and, when the tool declares an
// output schema, as `structuredContent` (wrapped in an object when the tool
// asks for that).
//
// One thread: the server owns no lock and handles one message at a time.
#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mcp/line_reader.h"
#include "norimo/model/models.h"

namespace norimo::mcp {

// Newest first; a client asking for any other version gets the newest.
inline constexpr std::string_view SUPPORTED_PROTOCOL_VERSIONS[] = {"2025-11-25", "2025-06-18",
                                                                   "2025-03-26", "2024-11-05"};

// The version a server answers to a client that asks for `requested`.
std::string_view negotiate_protocol_version(std::string_view requested);

// How a tool's result becomes `structuredContent`, which must be an object.
enum class Structured {
  AsIs,            // the result is always an object
  WrapNonObjects,  // objects as they are, anything else as {member: result}
  WrapAlways,      // always {member: result}
  // No structuredContent (the tool declares no output schema): a result that is an array is the
  // result's `content` itself (an image with its text, say); any other result is JSON text.
  ContentArray,
};

struct ToolSpec {
  std::string name;
  std::string title;
  std::string description;
  Json input_schema;                  // from InputSchemaBuilder
  std::optional<Json> output_schema;  // describes structuredContent; none: no structuredContent
  Json annotations = Json::object();  // readOnlyHint and the like
  Structured structured = Structured::AsIs;
  std::string wrap_member;  // the member name for the wrapping forms
  // Receives the checked arguments with defaults filled in; returns the tool's JSON result.
  // Domain problems are results; an exception means the tool could not do its work.
  std::function<Json(const Json& arguments)> run;
  // The result's `_meta` from the tool's JSON result; none, or a null answer: no `_meta`.
  std::function<Json(const Json& result)> meta;
};

class McpServer {
 public:
  McpServer(std::string name, std::string version);
  McpServer(const McpServer&) = delete;
  McpServer& operator=(const McpServer&) = delete;

  // Tools are listed in the order added.
  void add_tool(ToolSpec tool);
  // Takes away every tool for which `unwanted` answers true: it is neither listed nor served,
  // and a call of it is refused as a call of an unknown tool.
  void remove_tools_if(const std::function<bool(const ToolSpec&)>& unwanted);
  // Tools made the first time they are needed instead of now: `make` runs once, before the
  // first tools/call or the first listing without a prepared text. A program that starts for
  // one session and first lists its tools then builds no schema before its first call.
  void add_tools_when_needed(std::function<void(McpServer&)> make);
  // The `result` of tools/list as JSON text, rendered ahead of time from the very tools this
  // server will hold (tool_table.h); handle_line answers a listing with it as it is. The text
  // must outlive the server.
  void answer_listing_with(std::string_view result_text);

  // The reply to one parsed message, or nothing (notifications, peer responses).
  std::optional<Json> handle_message(const Json& message);
  // The reply to one line of input, as one line of JSON text without a line feed, or nothing.
  std::optional<std::string> handle_line(std::string_view line);
  // Serves until `input` ends. Returns false when `output` failed (the peer went away).
  bool serve(std::streambuf& input, std::ostream& output,
             std::size_t max_line_bytes = MAX_MESSAGE_BYTES);

 private:
  Json initialize(const Json& params) const;
  Json list_tools() const;
  Json call_tool(const ToolSpec& tool, const Json& arguments) const;
  std::optional<Json> handle_request(const Json& id, const std::string& method, const Json& params);
  std::optional<std::string> prepared_listing_reply(const Json& message) const;
  void make_pending_tools();

  std::string name_;
  std::string version_;
  std::vector<ToolSpec> tools_;
  std::function<void(McpServer&)> pending_tools_;
  std::string_view prepared_listing_;
};

// The JSON text of a value as one line: UTF-8 as it is, invalid bytes replaced.
std::string to_line(const Json& value);

}  // namespace norimo::mcp
