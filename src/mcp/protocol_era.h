// The two eras of MCP a request can belong to, and what each request says about its own.
//
// Clients of the handshake era ("legacy": 2024-11-05 to 2025-11-25) open the stream with
// `initialize` and send their later requests without protocol metadata. Clients of the stateless
// era ("modern": 2026-07-28) send no handshake: every request names its protocol version and the
// client's capabilities in `params._meta`. norimo-mcp serves both on one process, each request
// by what it carries itself, so a client of either kind is served whatever another one sent
// before on the same stream.
//
// `request_era(method, params)` reads one request:
//   - `initialize` always belongs to the handshake era;
//   - a `_meta` naming a modern version with an object of client capabilities: Modern;
//   - a `_meta` naming a handshake-era version: Legacy (served as today);
//   - a `_meta` naming any other version: Unsupported, answered with the versions spoken;
//   - protocol metadata that lacks its required keys, and a `server/discover` without any:
//     Malformed, with the problem (a modern request missing them is invalid params);
//   - no protocol metadata at all: Legacy, the way every client of today asks.
//
// Pure functions and constants; any thread.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "norimo/model/models.h"

namespace norimo::mcp {

// Newest first. The modern versions are only ever named per request, never negotiated by
// `initialize`, which answers with the newest handshake-era version instead.
inline constexpr std::string_view MODERN_PROTOCOL_VERSIONS[] = {"2026-07-28"};
inline constexpr std::string_view LEGACY_PROTOCOL_VERSIONS[] = {"2025-11-25", "2025-06-18",
                                                                "2025-03-26", "2024-11-05"};

// The reserved `_meta` keys of the stateless era.
inline constexpr std::string_view META_PROTOCOL_VERSION = "io.modelcontextprotocol/protocolVersion";
inline constexpr std::string_view META_CLIENT_CAPABILITIES =
    "io.modelcontextprotocol/clientCapabilities";
inline constexpr std::string_view META_CLIENT_INFO = "io.modelcontextprotocol/clientInfo";
inline constexpr std::string_view META_SERVER_INFO = "io.modelcontextprotocol/serverInfo";

// How long a client may keep the tool listing and the discovery answer (milliseconds), and who
// may share them. A running norimo-mcp never changes its tools; a newer program is a new process.
// The listing names no user data, so a cache may be public.
inline constexpr int CACHE_TTL_MS = 3'600'000;
inline constexpr std::string_view CACHE_SCOPE = "public";

struct LegacyEra {};
struct ModernEra {
  std::string version;
};
struct UnsupportedVersion {
  std::string requested;
};
struct MalformedMeta {
  std::string problem;
};

using RequestEra = std::variant<LegacyEra, ModernEra, UnsupportedVersion, MalformedMeta>;

// `params` is the request's params object, or null when it had none.
RequestEra request_era(std::string_view method, const Json& params);

// Every version spoken, newest first: the modern ones, then the handshake era's.
Json supported_versions();

}  // namespace norimo::mcp
