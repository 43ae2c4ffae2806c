/*
 * Pins how a request is sorted into a protocol era from nothing but its method and params, and in
 * what order the supported versions are listed. A table of requests goes through request_era, and
 * kind_of reduces the returned variant to a plain label that EXPECT_EQ can compare. A second test
 * opens the variant to check the values it carries. No server is created and the tests share no
 * state, so their order does not matter.
 */
#include "mcp/protocol_era.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norimo::mcp {
namespace {

// Leaves out the payloads of the variant, so that a table row can state its outcome with a single
// label.
enum class Kind { Legacy, Modern, Unsupported, Malformed };

// Probes the alternatives one after the other and reports whatever is left as Malformed. An
// alternative added to RequestEra without a branch here would be counted as Malformed too.
Kind kind_of(const RequestEra& era) {
  if (std::holds_alternative<LegacyEra>(era)) return Kind::Legacy;
  if (std::holds_alternative<ModernEra>(era)) return Kind::Modern;
  if (std::holds_alternative<UnsupportedVersion>(era)) return Kind::Unsupported;
  return Kind::Malformed;
}

TEST(RequestEraTest, EachRequestIsReadFromWhatItCarries) {
  struct Case {
    const char* name;
    const char* method;
    const char* params;
    Kind expected;
  };
  // The rows also fix which rule wins. An unknown version outranks missing capabilities:
  // 2026-07-29 without them is Unsupported, while 2026-07-28 without them is Malformed.
  // Capabilities or client info with no version are Malformed, yet a _meta holding only a progress
  // token stays Legacy.
  const std::vector<Case> cases = {
      {"no params", "tools/list", "null", Kind::Legacy},
      {"no _meta", "tools/call", R"({"name":"x"})", Kind::Legacy},
      {"a progress token only", "tools/call", R"({"_meta":{"progressToken":1}})", Kind::Legacy},
      {"_meta not an object", "tools/list", R"({"_meta":5})", Kind::Legacy},
      {"modern", "tools/list",
       R"({"_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28",
                    "io.modelcontextprotocol/clientCapabilities":{}}})",
       Kind::Modern},
      {"modern discovery", "server/discover",
       R"({"_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28",
                    "io.modelcontextprotocol/clientCapabilities":{"elicitation":{}},
                    "io.modelcontextprotocol/clientInfo":{"name":"c","version":"1"}}})",
       Kind::Modern},
      {"a handshake-era version named", "tools/list",
       R"({"_meta":{"io.modelcontextprotocol/protocolVersion":"2025-06-18"}})", Kind::Legacy},
      {"initialize is always the handshake", "initialize",
       R"({"_meta":{"io.modelcontextprotocol/protocolVersion":"1900-01-01"}})", Kind::Legacy},
      {"an unknown version", "tools/call",
       R"({"_meta":{"io.modelcontextprotocol/protocolVersion":"1900-01-01",
                    "io.modelcontextprotocol/clientCapabilities":{}}})",
       Kind::Unsupported},
      {"an unknown version without capabilities", "tools/list",
       R"({"_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-29"}})", Kind::Unsupported},
      {"the empty version", "tools/list",
       R"({"_meta":{"io.modelcontextprotocol/protocolVersion":""}})", Kind::Unsupported},
      {"modern without capabilities", "tools/list",
       R"({"_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28"}})", Kind::Malformed},
      {"capabilities not an object", "tools/list",
       R"({"_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28",
                    "io.modelcontextprotocol/clientCapabilities":[]}})",
       Kind::Malformed},
      {"version not a string", "tools/list",
       R"({"_meta":{"io.modelcontextprotocol/protocolVersion":20260728,
                    "io.modelcontextprotocol/clientCapabilities":{}}})",
       Kind::Malformed},
      {"capabilities without a version", "tools/list",
       R"({"_meta":{"io.modelcontextprotocol/clientCapabilities":{}}})", Kind::Malformed},
      {"client info without a version", "tools/call",
       R"({"_meta":{"io.modelcontextprotocol/clientInfo":{"name":"c","version":"1"}}})",
       Kind::Malformed},
      {"discovery without _meta", "server/discover", "null", Kind::Malformed},
      {"discovery with an empty _meta", "server/discover", R"({"_meta":{}})", Kind::Malformed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The text "null" parses to a JSON null, which is how a row describes a request without
    // params.
    EXPECT_EQ(kind_of(request_era(c.method, Json::parse(c.params))), c.expected);
  }
}

TEST(RequestEraTest, TheAnswerCarriesWhatWasAskedAndWhatIsWrong) {
  const auto unsupported = request_era(
      "tools/list", Json::parse(R"({"_meta":{"io.modelcontextprotocol/protocolVersion":"x"}})"));
  // std::get throws when the variant holds another alternative, so a wrong era fails the test here
  // as well.
  EXPECT_EQ(std::get<UnsupportedVersion>(unsupported).requested, "x");
  const auto modern =
      request_era("tools/list", Json::parse(R"({"_meta":{"io.modelcontextprotocol/protocolVersion":
          "2026-07-28","io.modelcontextprotocol/clientCapabilities":{}}})"));
  EXPECT_EQ(std::get<ModernEra>(modern).version, "2026-07-28");
  const auto malformed = request_era(
      "tools/list",
      Json::parse(R"({"_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28"}})"));
  // Only the name of the missing key is required in the text; the wording around it may change.
  EXPECT_NE(
      std::get<MalformedMeta>(malformed).problem.find("io.modelcontextprotocol/clientCapabilities"),
      std::string::npos);
}

TEST(SupportedVersionsTest, ModernFirstThenTheHandshakeEraNewestFirst) {
  // JSON arrays are compared element by element, so a version in the wrong place fails just like a
  // missing one.
  EXPECT_EQ(supported_versions(),
            Json::parse(R"(["2026-07-28","2025-11-25","2025-06-18","2025-03-26","2024-11-05"])"));
}

}  // namespace
}  // namespace norimo::mcp
