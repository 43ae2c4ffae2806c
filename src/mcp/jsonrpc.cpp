/*
 * Sorts parsed messages into the four envelope kinds and builds the replies to them. The checks in
 * classify run from the outside in (shape, version, id, method, params), and the first one that
 * fails decides the reason. A usable id is picked up early so that later refusals can still be
 * matched to their request.
 */
#include "mcp/jsonrpc.h"

#include <array>
#include <utility>

namespace norimo::mcp {
namespace {

struct ErrorEntry {
  RpcError code;
  std::string_view text;
};

// A new RpcError value needs its entry here and a larger array size; without the entry its replies
// would read "Internal error".
constexpr std::array<ErrorEntry, 6> kErrorTable = {{
    {RpcError::ParseError, "Parse error"},
    {RpcError::InvalidRequest, "Invalid Request"},
    {RpcError::MethodNotFound, "Method not found"},
    {RpcError::InvalidParams, "Invalid params"},
    {RpcError::InternalError, "Internal error"},
    {RpcError::UnsupportedProtocolVersion, "Unsupported protocol version"},
}};

// MCP narrows JSON-RPC ids to strings and integers (no null, no fractions).
bool is_valid_id(const Json& id) {
  // The test is on the JSON type, so 1 is accepted while 1.0, a floating-point value, is not.
  return id.is_string() || id.is_number_integer();
}

}  // namespace

std::string_view rpc_error_text(RpcError code) {
  for (const auto& entry : kErrorTable) {
    if (entry.code == code) return entry.text;
  }
  return "Internal error";
}

RpcMessage classify(const Json& message) {
  if (message.is_array()) return RpcInvalid{std::nullopt, "batches are not supported"};
  if (!message.is_object()) return RpcInvalid{std::nullopt, "a message must be a JSON object"};

  std::optional<Json> id;
  const auto id_it = message.find("id");
  const bool has_id = id_it != message.end();
  // has_id says that the member exists, id that it is usable. The difference lets "id": null be
  // refused below instead of passing for a notification.
  if (has_id && is_valid_id(*id_it)) id = *id_it;

  const auto version_it = message.find("jsonrpc");
  // Compares with a string, so the number 2.0 is refused too.
  if (version_it == message.end() || *version_it != "2.0") {
    return RpcInvalid{id, "\"jsonrpc\" must be \"2.0\""};
  }
  if (has_id && !id) return RpcInvalid{std::nullopt, "\"id\" must be a string or an integer"};

  const auto method_it = message.find("method");
  if (method_it == message.end()) {
    // Looked at only when there is no method; a message with both a method and a result counts as
    // a request.
    if (has_id && (message.contains("result") || message.contains("error"))) {
      return RpcPeerResponse{};
    }
    return RpcInvalid{id, "\"method\" is missing"};
  }
  if (!method_it->is_string()) return RpcInvalid{id, "\"method\" must be a string"};

  Json params = nullptr;
  // A null params is treated like a missing one. Positional params, an array in JSON-RPC, are
  // refused.
  if (const auto params_it = message.find("params");
      params_it != message.end() && !params_it->is_null()) {
    if (!params_it->is_object()) return RpcInvalid{id, "\"params\" must be an object"};
    params = *params_it;
  }
  auto method = method_it->get<std::string>();
  if (!id) return RpcNotification{std::move(method), std::move(params)};
  return RpcRequest{*id, std::move(method), std::move(params)};
}

Json result_response(const Json& id, Json result) {
  Json reply = Json::object();
  reply["jsonrpc"] = "2.0";
  reply["id"] = id;
  reply["result"] = std::move(result);
  return reply;
}

Json error_response(const std::optional<Json>& id, RpcError code, std::string_view detail,
                    Json data) {
  std::string message(rpc_error_text(code));
  // With the detail "x", InvalidParams gives "Invalid params: x"; without a detail the standard
  // text stands alone.
  if (!detail.empty()) {
    message += ": ";
    message += detail;
  }
  Json reply = Json::object();
  reply["jsonrpc"] = "2.0";
  if (id) reply["id"] = *id;
  reply["error"] = {{"code", static_cast<int>(code)}, {"message", std::move(message)}};
  if (!data.is_null()) reply["error"]["data"] = std::move(data);
  return reply;
}

}  // namespace norimo::mcp
