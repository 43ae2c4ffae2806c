// A small MCP server over a line-based stream (stdio): the protocol layer without any
// knowledge of receipts.
//
// It speaks both eras of MCP on one stream, each request by what it carries (protocol_era.h).
// Handshake era: `initialize` (protocol version negotiation, server name and version, the tools
// capability), `ping` with {}, `tools/list` and `tools/call`, exactly as before the stateless
// era. Stateless era (a request whose `_meta` names 2026-07-28): `tools/list` and `tools/call`
// without any handshake, each result with `resultType` "complete" and the server's name and
// version in its `_meta`; the listing also with the cache hints `ttlMs` and `cacheScope`.
// `server/discover` answers in every state with the versions spoken, the capabilities, the
// server's identity and the same cache hints. A request naming a version not spoken is answered
// "Unsupported protocol version" with the versions spoken; stateless metadata without its
// required keys is "Invalid params". Notifications are ignored. Every other request method is
// answered at once with "Method not found", before or after the handshake (`ping` too in the
// stateless era, which dropped it). Malformed lines are answered with "Parse error" and the
// server goes on. `tools/list` is one page in a fixed order; any cursor is unknown.
//
// `tools/call` checks the arguments against the tool's input schema before the tool runs; a
// refused call (unknown tool, arguments that do not fit) is a JSON-RPC "Invalid params" error
// and the tool does not run; the refusal of an unknown tool lists the tools' names. In the
// stateless era, and in the handshake era for a client that negotiated
// INPUT_ERRORS_AS_RESULTS_FROM or later, arguments that do not fit are a tool result with
// `isError` true instead, which the model reads and can correct. A result that reports a refusal
// of the book (ResultRefusal) starts with a text block "エラー: ..."; for those same clients a
// refusal of the whole call is `isError` true as well. `initialize` answers the
// server's `instructions` when it has any. A tool that throws is reported as a tool result with
// `isError` true and a short text (a ToolError with exactly its text); the server goes on. A
// tool's JSON result travels as text content (the JSON text itself, the tool's own text blocks,
// or its own content array, see Structured::ContentArray) and, when the tool declares an output
// schema, as `structuredContent` (wrapped in an object when the tool asks for that).
//
// One thread: the server owns no lock and handles one message at a time.
#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "mcp/line_reader.h"
#include "mcp/protocol_era.h"
#include "norimo/model/models.h"

namespace norimo::mcp {

// The first handshake-era version whose clients are told argument mistakes as tool results
// (isError) rather than as protocol errors, which a client need not show to the model.
inline constexpr std::string_view INPUT_ERRORS_AS_RESULTS_FROM = "2025-11-25";

// The version `initialize` answers to a client that asks for `requested`: that version when it
// is one of the handshake era's, else the newest of them.
std::string_view negotiate_protocol_version(std::string_view requested);

// A failure of a tool whose message is meant for the model as it is: answered as a tool result
// with `isError` true and exactly this text (other exceptions are wrapped in a general text).
class ToolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// How a tool's result becomes `structuredContent`, which must be an object.
enum class Structured {
  AsIs,            // the result is always an object
  WrapNonObjects,  // objects as they are, anything else as {member: result}
  WrapAlways,      // always {member: result}
  // A result object with a `content` member: that member is the result's content itself (an
  // image with its text, say) and the rest is structuredContent; any other result as AsIs.
  ContentArray,
};

// A refusal of the book that a tool's result reports (nothing failed; the book said no): the text
// put before the result as its first text block, "エラー: " and this text, so that the model
// cannot take the answer for a success; and whether the call as a whole was refused (a batch that
// stored some of its receipts was not). A whole refusal is also `isError` true for clients of
// INPUT_ERRORS_AS_RESULTS_FROM or later, whose protocol reports refused operations as tool errors
// that the model reads and corrects; older clients keep `isError` false, as they always had it.
struct ResultRefusal {
  std::string text;
  bool whole_call = true;
};

// The refusal of a result whose `error` member is an error object ({"code", "message"}): its
// message and code, the call refused as a whole. Nothing for any other result.
std::optional<ResultRefusal> error_member_refusal(const Json& result);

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
  // The texts of the result's content blocks; none: one block with the result's JSON text.
  std::function<std::vector<std::string>(const Json& result)> text_blocks;
  // The refusal the result reports; none: error_member_refusal.
  std::function<std::optional<ResultRefusal>(const Json& result)> refusal;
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
  // Lets `change` alter every tool added so far (its run function, say), in listed order.
  void change_tools(const std::function<void(ToolSpec&)>& change);
  // Tools made the first time they are needed instead of now: `make` runs once, before the
  // first tools/call or the first listing without a prepared text. A program that starts for
  // one session and first lists its tools then builds no schema before its first call.
  void add_tools_when_needed(std::function<void(McpServer&)> make);
  // The handshake era's `result` of tools/list as JSON text (an object whose only member is
  // `tools`), rendered ahead of time from the very tools this server will hold (tool_table.h);
  // handle_line answers a listing with it as it is, and a stateless one with it inside that
  // era's members. The text must outlive the server.
  void answer_listing_with(std::string_view result_text);
  // What `initialize` answers as `instructions`: how to use the tools well. Empty: none.
  void set_instructions(std::string text);

  // The reply to one parsed message, or nothing (notifications, peer responses).
  std::optional<Json> handle_message(const Json& message);
  // The reply to one line of input, as one line of JSON text without a line feed, or nothing.
  std::optional<std::string> handle_line(std::string_view line);
  // Serves until `input` ends. Returns false when `output` failed (the peer went away).
  bool serve(std::streambuf& input, std::ostream& output,
             std::size_t max_line_bytes = MAX_MESSAGE_BYTES);

 private:
  Json initialize(const Json& params);
  Json discover() const;
  Json list_tools() const;
  // `newer_client`: the request's protocol is INPUT_ERRORS_AS_RESULTS_FROM or later.
  Json call(const Json& params, bool newer_client);
  Json call_tool(const ToolSpec& tool, const Json& arguments, bool newer_client) const;
  Json server_info() const;
  // The stateless era's form of a result: `resultType` first, the cache hints when `cacheable`,
  // the server's identity added to the result's `_meta`.
  Json modern_result(Json body, bool cacheable) const;
  std::optional<Json> handle_request(const Json& id, const std::string& method, const Json& params);
  std::optional<std::string> prepared_listing_reply(const Json& message) const;
  void make_pending_tools();

  std::string name_;
  std::string version_;
  std::vector<ToolSpec> tools_;
  std::function<void(McpServer&)> pending_tools_;
  std::string_view prepared_listing_;
  std::string instructions_;
  // The version agreed in the handshake; empty until then.
  std::string negotiated_version_;
};

// The JSON text of a value as one line: UTF-8 as it is, invalid bytes replaced.
std::string to_line(const Json& value);

}  // namespace norimo::mcp
