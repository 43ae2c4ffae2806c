// JSON-RPC 2.0 envelopes as the MCP stdio transport exchanges them.
//
// `classify` checks the envelope of one parsed message and says what it is: a request (an id
// and a method), a notification (a method without id), a response from the peer, or invalid.
// `error_response` builds every error reply of the server from the one table of codes below,
// so code numbers and their standard texts live in one place. A reply whose request id is
// unknown (parse errors, invalid envelopes) carries no `id` member at all: the official MCP
// SDK refuses `"id": null`.
//
// Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "norimo/model/models.h"

namespace norimo::mcp {

enum class RpcError {
  ParseError = -32700,
  InvalidRequest = -32600,
  MethodNotFound = -32601,
  InvalidParams = -32602,
  InternalError = -32603,
  // The request names a protocol version this server does not speak; `data` lists those it does.
  UnsupportedProtocolVersion = -32022,
};

// The standard text of a code, e.g. "Method not found".
std::string_view rpc_error_text(RpcError code);

struct RpcRequest {
  Json id;  // a string or an integer
  std::string method;
  Json params;  // an object, or null when the message had none
};

struct RpcNotification {
  std::string method;
  Json params;
};

// A result or error sent by the peer; this server never sends requests, so it drops them.
struct RpcPeerResponse {};

struct RpcInvalid {
  std::optional<Json> id;  // the message's id when it was a valid one
  std::string reason;
};

using RpcMessage = std::variant<RpcRequest, RpcNotification, RpcPeerResponse, RpcInvalid>;

RpcMessage classify(const Json& message);

// {"jsonrpc":"2.0","id":id,"result":result}
Json result_response(const Json& id, Json result);
// {"jsonrpc":"2.0"[,"id":id],"error":{"code":code,"message":"<standard text>[: detail]"
// [,"data":data]}}; a null `data` is left out.
Json error_response(const std::optional<Json>& id, RpcError code, std::string_view detail = {},
                    Json data = nullptr);

}  // namespace norimo::mcp
