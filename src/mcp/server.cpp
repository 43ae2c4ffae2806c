/*
 * Answers JSON-RPC messages for a set of tools, one line in and at most one line out. A line is
 * parsed, then either answered with a prepared tool listing or classified and dispatched by
 * method, and results are shaped for the era of the request. Tools are registered at once or
 * through a pending maker that runs when they are first needed. The version agreed in `initialize`
 * is kept and affects how later calls report errors. Method handlers throw their refusals, and the
 * request handler turns them into error replies.
 */
#include "mcp/server.h"

#include <algorithm>
#include <exception>
#include <ostream>
#include <utility>
#include <variant>

#include "mcp/jsonrpc.h"
#include "mcp/tool_schema.h"
#include "norimo/model/errors.h"
#include "norimo/platform/logging.h"
#include "norimo/platform/sqlite.h"

namespace norimo::mcp {
namespace {

const Logger& server_log() {
  static const Logger logger("norimo.server");
  return logger;
}

// A refusal raised by a method handler; it never leaves this unit.
struct Refusal {
  // The type does not derive from std::exception, so handle_request has a catch clause for it
  // beside the general one.
  RpcError code;
  std::string detail;
};

// Keeps what the peer sent short enough for one log line or one error message.
std::string clip(std::string_view text, std::size_t max_bytes = 200) {
  if (text.size() <= max_bytes) return std::string(text);
  // `text[cut]` is the first byte left out. With the limit of 200, a three-byte character at bytes
  // 199 to 201 moves the cut back to 199, so the whole character is dropped.
  std::size_t cut = max_bytes;
  // Do not split a UTF-8 sequence.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "...";
}

// With WrapNonObjects and the wrap_member "items", the result [1,2] becomes {"items":[1,2]} while
// {"n":1} stays as it is; WrapAlways wraps both.
Json structured_content(const ToolSpec& tool, const Json& result) {
  switch (tool.structured) {
    case Structured::AsIs:
      return result;
    case Structured::WrapNonObjects:
      if (result.is_object()) return result;
      return Json{{tool.wrap_member, result}};
    case Structured::WrapAlways:
      return Json{{tool.wrap_member, result}};
    case Structured::ContentArray:
      return result;
  }
  return result;
}

Json text_content(std::string text) {
  return Json::array({Json{{"type", "text"}, {"text", std::move(text)}}});
}

Json failed_call(const ToolSpec& tool, const std::exception& failure) {
  // The log receives the whole failure text, the client a clipped one.
  server_log().error("tool " + tool.name + " failed: " + failure.what());
  Json result = Json::object();
  result["content"] =
      text_content("ツール " + tool.name + " の実行に失敗しました: " + clip(failure.what(), 500));
  result["isError"] = true;
  return result;
}

}  // namespace

// Used by call_tool when a tool has no refusal function of its own. {"error":{"message":"No
// receipt","code":"not_found"}} gives "No receipt (not_found)"; without a code string the
// parentheses are left out. An error that is not an object, or has no message string, is no
// refusal.
std::optional<ResultRefusal> error_member_refusal(const Json& result) {
  if (!result.is_object()) return std::nullopt;
  const auto error = result.find("error");
  if (error == result.end() || !error->is_object()) return std::nullopt;
  const auto message = error->find("message");
  const auto code = error->find("code");
  if (message == error->end() || !message->is_string()) return std::nullopt;
  std::string text = message->get<std::string>();
  if (code != error->end() && code->is_string()) text += " (" + code->get<std::string>() + ")";
  return ResultRefusal{std::move(text), true};
}

// A known handshake-era version is answered with itself and anything else with the newest of them,
// so "2026-07-28" gets "2025-11-25". The returned view points into the constant list, not into
// `requested`, which may be a temporary string.
std::string_view negotiate_protocol_version(std::string_view requested) {
  for (const auto version : LEGACY_PROTOCOL_VERSIONS) {
    if (version == requested) return version;
  }
  return LEGACY_PROTOCOL_VERSIONS[0];
}

// Without indentation the dump holds no raw line break, which the one-message-per-line stream
// relies on. Invalid UTF-8 is replaced instead of making dump throw.
std::string to_line(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

McpServer::McpServer(std::string name, std::string version)
    : name_(std::move(name)), version_(std::move(version)) {}

void McpServer::add_tool(ToolSpec tool) {
  tools_.push_back(std::move(tool));
}

// Pending tools are made first so that they are tested too; a tool added afterwards is not.
void McpServer::remove_tools_if(const std::function<bool(const ToolSpec&)>& unwanted) {
  make_pending_tools();
  std::erase_if(tools_, unwanted);
}

void McpServer::change_tools(const std::function<void(ToolSpec&)>& change) {
  make_pending_tools();
  for (ToolSpec& tool : tools_) change(tool);
}

// There is room for one maker, so an earlier one runs now instead of being overwritten, and its
// tools come before those of the new one.
void McpServer::add_tools_when_needed(std::function<void(McpServer&)> make) {
  make_pending_tools();
  pending_tools_ = std::move(make);
}

// The text is sent without comparing it with `tools_`, so it must describe the tools as they stand
// after filtering and changes. Only handle_line uses it; handle_message builds the listing itself.
void McpServer::answer_listing_with(std::string_view result_text) {
  prepared_listing_ = result_text;
}

void McpServer::set_instructions(std::string text) {
  instructions_ = std::move(text);
}

void McpServer::make_pending_tools() {
  if (!pending_tools_) return;
  // The maker is taken out before it runs because it may call a method, such as change_tools, that
  // comes back here and must find nothing pending. A moved-from std::function has an unspecified
  // value, hence the explicit null.
  const auto make = std::move(pending_tools_);
  pending_tools_ = nullptr;
  make(*this);
}

Json McpServer::initialize(const Json& params) {
  const auto version_it = params.find("protocolVersion");
  if (version_it == params.end() || !version_it->is_string()) {
    throw Refusal{RpcError::InvalidParams, "\"protocolVersion\" must be a string"};
  }
  const auto version = negotiate_protocol_version(version_it->get<std::string>());
  server_log().debug("initialize: client asked for " + version_it->get<std::string>() +
                     ", answering " + std::string(version));
  Json result = Json::object();
  result["protocolVersion"] = version;
  result["capabilities"] = {{"tools", {{"listChanged", false}}}};
  result["serverInfo"] = server_info();
  if (!instructions_.empty()) result["instructions"] = instructions_;
  // Set last, so that a refused `initialize` leaves an earlier agreed version in place.
  negotiated_version_ = version;
  return result;
}

Json McpServer::discover() const {
  Json result = Json::object();
  result["supportedVersions"] = supported_versions();
  result["capabilities"] = {{"tools", {{"listChanged", false}}}};
  return modern_result(std::move(result), true);
}

Json McpServer::server_info() const {
  return Json{{"name", name_}, {"version", version_}};
}

Json McpServer::modern_result(Json body, bool cacheable) const {
  // The four extra members are resultType, ttlMs, cacheScope and _meta.
  Json result = object_with_room(body.size() + 4);
  result["resultType"] = "complete";
  Json meta = Json::object();
  for (auto& member : body.items()) {
    if (member.key() == "_meta") {
      // A tool's own _meta object is kept and gains the server info below. A _meta of another type
      // is dropped, since a key could not be set on it.
      if (member.value().is_object()) meta = std::move(member.value());
    } else {
      result[member.key()] = std::move(member.value());
    }
  }
  if (cacheable) {
    result["ttlMs"] = CACHE_TTL_MS;
    result["cacheScope"] = CACHE_SCOPE;
  }
  meta[META_SERVER_INFO] = server_info();
  result["_meta"] = std::move(meta);
  return result;
}

Json McpServer::list_tools() const {
  Json tools = Json::array();
  tools.get_ref<Json::array_t&>().reserve(tools_.size());
  for (const auto& tool : tools_) {
    Json entry = Json::object();
    entry["name"] = tool.name;
    entry["title"] = tool.title;
    entry["description"] = tool.description;
    entry["inputSchema"] = tool.input_schema;
    // call_tool tests the same field, so only tools that list an output schema send
    // structuredContent.
    if (tool.output_schema) entry["outputSchema"] = *tool.output_schema;
    if (!tool.annotations.empty()) entry["annotations"] = tool.annotations;
    tools.push_back(std::move(entry));
  }
  return Json{{"tools", std::move(tools)}};
}

Json McpServer::call_tool(const ToolSpec& tool, const Json& arguments, bool newer_client) const {
  Json value;
  try {
    // call() has already checked the arguments as the client sent them; the defaults are filled in
    // after that check, just before the tool runs.
    value = tool.run(apply_defaults(tool.input_schema, arguments));
  } catch (const ToolError& refusal) {
    Json result = object_with_room(2);
    result["content"] = text_content(refusal.what());
    result["isError"] = true;
    return result;
  } catch (const StorageError& failure) {
    // This clause must stand before the one for std::exception, its base class, or a locked book
    // would be reported as a failed tool.
    if (!failure.busy()) return failed_call(tool, failure);
    // The other program held the book's lock beyond the busy wait: the assistant is told that
    // nothing happened and that the same call can be made again in a few seconds.
    server_log().warning("tool " + tool.name + " met a locked database: " + failure.what());
    Json result = object_with_room(2);
    result["content"] = text_content(to_line(database_busy_envelope()));
    result["isError"] = true;
    return result;
  } catch (const std::exception& failure) {
    return failed_call(tool, failure);
  }
  Json result = object_with_room(3);
  if (tool.text_blocks) {
    Json blocks = Json::array();
    for (std::string& text : tool.text_blocks(value)) {
      blocks.push_back(Json{{"type", "text"}, {"text", std::move(text)}});
    }
    result["content"] = std::move(blocks);
  } else if (tool.structured == Structured::ContentArray && value.is_object() &&
             value.contains("content")) {
    // The blocks are moved out and the member erased, so the refusal test, the structured content
    // and the meta function below see only the rest of the value.
    result["content"] = std::move(value["content"]);
    value.erase("content");
  } else {
    result["content"] = text_content(to_line(value));
  }
  const auto refusal = tool.refusal ? tool.refusal(value) : error_member_refusal(value);
  if (refusal) {
    // The text goes in front for every refusal, whereas isError is set only when the whole call
    // was refused and the client is newer. An older client therefore learns of the refusal from
    // this block alone. The content must be an array here, because insert throws on other types.
    Json& blocks = result["content"];
    blocks.insert(blocks.begin(), Json{{"type", "text"}, {"text", "エラー: " + refusal->text}});
  }
  if (tool.output_schema) result["structuredContent"] = structured_content(tool, value);
  result["isError"] = refusal.has_value() && refusal->whole_call && newer_client;
  if (tool.meta) {
    // A null from the meta function means that this result carries no _meta.
    if (Json meta = tool.meta(value); !meta.is_null()) result["_meta"] = std::move(meta);
  }
  return result;
}

Json McpServer::call(const Json& params, bool newer_client) {
  make_pending_tools();
  const auto name_it = params.find("name");
  if (name_it == params.end() || !name_it->is_string()) {
    throw Refusal{RpcError::InvalidParams, "\"name\" must be a string"};
  }
  const auto name = name_it->get<std::string>();
  const auto tool =
      std::find_if(tools_.begin(), tools_.end(), [&](const ToolSpec& t) { return t.name == name; });
  if (tool == tools_.end()) {
    // A caller that guessed a name learns the real ones instead of guessing again.
    std::string offered;
    for (const auto& t : tools_) offered += (offered.empty() ? "" : ", ") + t.name;
    throw Refusal{RpcError::InvalidParams,
                  "unknown tool " + clip(name) + "; the tools are: " + offered};
  }
  Json arguments = Json::object();
  // An explicit null counts as no arguments, so the schema check sees an empty object.
  if (const auto it = params.find("arguments"); it != params.end() && !it->is_null()) {
    arguments = *it;
  }
  // The same problem is reported in two ways: an older client gets a JSON-RPC error, a newer one a
  // normal result with isError set. The tool runs in neither case.
  if (auto problem = check_arguments(tool->input_schema, arguments)) {
    if (!newer_client) {
      throw Refusal{RpcError::InvalidParams, "tool " + name + ": " + *problem};
    }
    Json result = Json::object();
    result["content"] = text_content("tool " + name + ": " + *problem);
    result["isError"] = true;
    return result;
  }
  return call_tool(*tool, arguments, newer_client);
}

std::optional<Json> McpServer::handle_request(const Json& id, const std::string& method,
                                              const Json& params) {
  // Both branches yield a new object, which the reference keeps alive until the function returns.
  // The era is still read from the original `params`.
  const Json& args = params.is_object() ? params : Json::object();
  try {
    const RequestEra era = request_era(method, params);
    if (const auto* unsupported = std::get_if<UnsupportedVersion>(&era)) {
      std::string offered;
      for (const Json& version : supported_versions()) {
        offered += (offered.empty() ? "" : ", ") + version.get<std::string>();
      }
      return error_response(
          id, RpcError::UnsupportedProtocolVersion,
          clip(unsupported->requested) + "; the versions spoken are " + offered,
          Json{{"supported", supported_versions()}, {"requested", unsupported->requested}});
    }
    if (const auto* malformed = std::get_if<MalformedMeta>(&era)) {
      throw Refusal{RpcError::InvalidParams, malformed->problem};
    }
    const bool modern = std::holds_alternative<ModernEra>(era);
    if (method == "server/discover") return result_response(id, discover());
    if (method == "initialize") return result_response(id, initialize(args));
    // A modern ping is not answered here and falls through to MethodNotFound.
    if (method == "ping" && !modern) return result_response(id, Json::object());
    if (method == "tools/list") {
      // The listing is sent whole and no cursor is ever handed out, so one that a client sends
      // cannot be known. A null cursor counts as absent.
      if (const auto cursor = args.find("cursor"); cursor != args.end() && !cursor->is_null()) {
        throw Refusal{RpcError::InvalidParams, "unknown cursor"};
      }
      make_pending_tools();
      return result_response(id, modern ? modern_result(list_tools(), true) : list_tools());
    }
    if (method == "tools/call") {
      // Dates of the protocol's versions compare as text.
      const bool newer_client = modern || (!negotiated_version_.empty() &&
                                           negotiated_version_ >= INPUT_ERRORS_AS_RESULTS_FROM);
      Json result = call(args, newer_client);
      return result_response(id,
                             modern ? modern_result(std::move(result), false) : std::move(result));
    }
    return error_response(id, RpcError::MethodNotFound, clip(method));
  } catch (const Refusal& refusal) {
    return error_response(id, refusal.code, refusal.detail);
  } catch (const std::exception& failure) {
    // The cause goes to the log only; the client receives the bare error code.
    server_log().error("request " + clip(method) + " failed: " + failure.what());
    return error_response(id, RpcError::InternalError);
  }
}

std::optional<Json> McpServer::handle_message(const Json& message) {
  auto classified = classify(message);
  if (auto* request = std::get_if<RpcRequest>(&classified)) {
    return handle_request(request->id, request->method, request->params);
  }
  if (auto* invalid = std::get_if<RpcInvalid>(&classified)) {
    return error_response(invalid->id, RpcError::InvalidRequest, invalid->reason);
  }
  // A notification is logged and gets no reply, not even for a method the server does not know.
  if (auto* notification = std::get_if<RpcNotification>(&classified)) {
    server_log().debug("notification " + clip(notification->method));
  }
  return std::nullopt;
}

std::optional<std::string> McpServer::handle_line(std::string_view line) {
  // With exceptions turned off, parse returns a discarded value for bad input. The request's id
  // cannot be read then, so the error reply is given none.
  Json message = Json::parse(line, nullptr, false);
  if (message.is_discarded()) {
    server_log().warning("unparsable message: " + clip(line));
    return to_line(error_response(std::nullopt, RpcError::ParseError, "the line is not JSON"));
  }
  // Tried first so that a plain listing needs neither the pending tools nor a new dump. A message
  // it declines goes through handle_message in full.
  if (auto prepared = prepared_listing_reply(message)) return prepared;
  auto reply = handle_message(message);
  if (!reply) return std::nullopt;
  return to_line(*reply);
}

// A valid tools/list request (without a cursor) answered with the prepared text, written as
// result_response() and to_line() would write the same listing; in the stateless era as
// modern_result() would shape it, the text's members between `resultType` and the cache hints.
std::optional<std::string> McpServer::prepared_listing_reply(const Json& message) const {
  // The outer braces are required because the modern reply cuts them off to splice the members
  // into a larger object.
  if (prepared_listing_.size() < 2 || prepared_listing_.front() != '{' ||
      prepared_listing_.back() != '}' || !message.is_object()) {
    return std::nullopt;
  }
  // Every other message is classified once, by handle_message; a call's arguments are not copied
  // here first.
  if (const auto method = message.find("method");
      method == message.end() || *method != "tools/list") {
    return std::nullopt;
  }
  const auto classified = classify(message);
  const auto* request = std::get_if<RpcRequest>(&classified);
  if (request == nullptr) return std::nullopt;
  if (const auto cursor = request->params.find("cursor");
      cursor != request->params.end() && !cursor->is_null()) {
    return std::nullopt;
  }
  const RequestEra era = request_era(request->method, request->params);
  std::string reply = R"({"jsonrpc":"2.0","id":)";
  reply += to_line(request->id);
  reply += R"(,"result":)";
  if (std::holds_alternative<LegacyEra>(era)) {
    reply += prepared_listing_;
  } else if (std::holds_alternative<ModernEra>(era)) {
    reply += R"({"resultType":"complete",)";
    // Cutting the first and last character turns {"tools":[]}, 12 characters long, into the 10
    // characters "tools":[], which then stand between resultType and ttlMs.
    reply += prepared_listing_.substr(1, prepared_listing_.size() - 2);
    reply += R"(,"ttlMs":)" + std::to_string(CACHE_TTL_MS);
    reply += R"(,"cacheScope":)" + to_line(Json(CACHE_SCOPE));
    reply += R"(,"_meta":)" + to_line(Json{{META_SERVER_INFO, server_info()}});
    reply += '}';
  } else {
    return std::nullopt;  // refused by handle_message
  }
  reply += '}';
  return reply;
}

// Returns true when the input ends and false once a reply cannot be written. An overlong line is
// answered with a parse error and the loop goes on with the next message.
bool McpServer::serve(std::streambuf& input, std::ostream& output, std::size_t max_line_bytes) {
  LineReader reader(input, max_line_bytes);
  std::string line;
  for (;;) {
    std::optional<std::string> reply;
    switch (reader.next(line)) {
      case LineReader::Status::End:
        return true;
      case LineReader::Status::TooLong:
        server_log().warning("message over " + std::to_string(max_line_bytes) + " bytes skipped");
        reply = to_line(
            error_response(std::nullopt, RpcError::ParseError,
                           "message longer than " + std::to_string(max_line_bytes) + " bytes"));
        break;
      case LineReader::Status::Line:
        reply = handle_line(line);
        break;
    }
    if (!reply) continue;
    output << *reply << '\n';
    // The peer may wait for this reply before it sends more, so the line must not stay in the
    // buffer. Flushing also lets the test below notice a closed output after each reply.
    output.flush();
    if (!output) return false;
  }
}

}  // namespace norimo::mcp
