/*
 * Sorts a request into one of four outcomes from its method name and params, keeping no state
 * between requests. The checks run in a fixed order and the first that applies decides: the
 * method, a missing version, the version's type, the version lists, then the capabilities. The
 * same lists supply the array of versions offered to clients.
 */
#include "mcp/protocol_era.h"

#include <algorithm>
#include <iterator>

namespace norimo::mcp {
namespace {

template <std::size_t N>
bool names_one_of(const std::string_view (&versions)[N], std::string_view version) {
  return std::find(std::begin(versions), std::end(versions), version) != std::end(versions);
}

// Null stands both for a value that is not an object and for an absent key, so callers need one
// test. The pointer refers into `object` and must not outlive it.
const Json* find_member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::string quoted(std::string_view key) {
  return "\"" + std::string(key) + "\"";
}

}  // namespace

RequestEra request_era(std::string_view method, const Json& params) {
  if (method == "initialize") return LegacyEra{};
  const Json* meta = find_member(params, "_meta");
  const Json* version = meta ? find_member(*meta, META_PROTOCOL_VERSION) : nullptr;
  const Json* capabilities = meta ? find_member(*meta, META_CLIENT_CAPABILITIES) : nullptr;
  if (version == nullptr) {
    // A request with part of the stateless era's metadata, or a discovery without it, is a
    // modern request that lacks a required key; anything else is asked the handshake era's way.
    if (capabilities != nullptr || (meta && find_member(*meta, META_CLIENT_INFO) != nullptr) ||
        method == "server/discover") {
      return MalformedMeta{"_meta must name the protocol version in " +
                           quoted(META_PROTOCOL_VERSION)};
    }
    return LegacyEra{};
  }
  if (!version->is_string()) {
    return MalformedMeta{quoted(META_PROTOCOL_VERSION) + " must be a string"};
  }
  const auto& requested = version->get_ref<const std::string&>();
  // The version is judged before the capabilities, so a handshake-era version needs none, and an
  // unknown one such as "2030-01-01" is reported as unsupported even when they are missing too.
  if (names_one_of(LEGACY_PROTOCOL_VERSIONS, requested)) return LegacyEra{};
  if (!names_one_of(MODERN_PROTOCOL_VERSIONS, requested)) return UnsupportedVersion{requested};
  if (capabilities == nullptr || !capabilities->is_object()) {
    return MalformedMeta{"_meta must hold the client's capabilities as an object in " +
                         quoted(META_CLIENT_CAPABILITIES)};
  }
  return ModernEra{requested};
}

Json supported_versions() {
  Json versions = Json::array();
  for (const auto version : MODERN_PROTOCOL_VERSIONS) versions.push_back(version);
  for (const auto version : LEGACY_PROTOCOL_VERSIONS) versions.push_back(version);
  return versions;
}

}  // namespace norimo::mcp
