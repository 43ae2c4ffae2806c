/*
 * Drives McpServer through its public entry points and checks the replies to both protocol eras:
 * the one that starts with an initialize handshake and the stateless one whose requests carry
 * their version in _meta. The fixture registers three tools, and request, call and modern build
 * the envelopes for them. Most tests hand over one message at a time, while the serve tests feed a
 * whole stream and read the answers back line by line. The handshake is remembered by the server
 * and changes later replies, so its place within a test matters. The shared counter runs shows
 * whether a refused call reached a tool.
 */
#include "mcp/server.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "mcp/tool_schema.h"
#include "norimo/platform/sqlite.h"

namespace norimo::mcp {
namespace {

// A server with three made-up tools that count their runs.
class ServerTest : public ::testing::Test {
 protected:
  ServerTest() : server("demo", "9.9.9") {
    // Returns the arguments just as the server passed them on, so a reply also shows the defaults
    // that were filled in. Its one required argument makes it the target for the argument
    // mistakes.
    server.add_tool(ToolSpec{
        .name = "echo",
        .title = "Echo",
        .description = "answers its arguments",
        .input_schema = InputSchemaBuilder()
                            .required("text", ParamType::String, "what to say")
                            .optional("times", ParamType::Integer, 1)
                            .build(),
        .output_schema = Json{{"type", "object"}},
        .annotations = Json{{"readOnlyHint", true}},
        .structured = Structured::AsIs,
        .wrap_member = {},
        .run =
            [this](const Json& arguments) {
              ++runs;
              return arguments;
            },
        .meta = {},
        .text_blocks = {},
        .refusal = {},
    });
    // Answers a list or an object depending on its argument, to show that only the list is wrapped
    // under "groups" in the structured content.
    server.add_tool(ToolSpec{
        .name = "maybe",
        .title = "Maybe",
        .description = "null or a list",
        .input_schema = InputSchemaBuilder().optional("list", ParamType::Boolean, false).build(),
        .output_schema = Json{{"type", "object"}},
        .annotations = Json::object(),
        .structured = Structured::WrapNonObjects,
        .wrap_member = "groups",
        .run =
            [this](const Json& arguments) {
              ++runs;
              // The object has a member called "error" although the call succeeds, so a test can
              // show that such a member alone does not change how the result is delivered.
              return arguments["list"].get<bool>() ? Json::array({1, 2}) : Json{{"error", 1}};
            },
        .meta =
            [](const Json& result) {
              // Adds metadata for the list only: [1,2] gives demo/count 2, and an object gives a
              // null.
              return result.is_array() ? Json{{"demo/count", result.size()}} : Json();
            },
        .text_blocks = {},
        .refusal = {},
    });
    // Throws a plain std::runtime_error, not a ToolError, so it takes the path on which the server
    // words the failure itself. It also has no output schema, which the listing test relies on.
    server.add_tool(ToolSpec{
        .name = "broken",
        .title = "Broken",
        .description = "always fails",
        .input_schema = InputSchemaBuilder().build(),
        .output_schema = std::nullopt,
        .annotations = Json::object(),
        .structured = Structured::WrapAlways,
        .wrap_member = "value",
        .run = [this](const Json&) -> Json {
          // Counted before the throw, so a failed run still shows up in runs.
          ++runs;
          throw std::runtime_error("unable to open database file");
        },
        .meta = {},
        .text_blocks = {},
        .refusal = {},
    });
  }

  // Null params leave the member out of the message instead of sending a null. The id can be
  // chosen so that a test can see it come back, and a missing reply is recorded as a failure
  // before a JSON null stands in for it.
  Json request(const std::string& method, const Json& params = nullptr, const Json& id = 1) {
    Json message = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
    if (!params.is_null()) message["params"] = params;
    auto reply = server.handle_message(message);
    EXPECT_TRUE(reply.has_value()) << method;
    return reply.value_or(Json());
  }

  // Sends no _meta, so the call is answered by the rules of the handshake era.
  Json call(const std::string& tool, const Json& arguments) {
    return request("tools/call", {{"name", tool}, {"arguments", arguments}});
  }

  // A request of the stateless era: `params` with the protocol metadata of `version` added.
  Json modern(const std::string& method, Json params = Json::object(),
              const std::string& version = "2026-07-28", const Json& id = 1) {
    // params is taken by value, so the metadata is added to a copy. A _meta given by the caller
    // would be replaced, which is why tests of faulty metadata use request instead.
    params["_meta"] = {{"io.modelcontextprotocol/protocolVersion", version},
                       {"io.modelcontextprotocol/clientCapabilities", Json::object()},
                       {"io.modelcontextprotocol/clientInfo", {{"name", "t"}, {"version", "2"}}}};
    return request(method, params, id);
  }

  McpServer server;
  // Counts the runs of the three tools together; a value of 0 proves that a call was turned away
  // before its tool ran.
  int runs = 0;
};

// at() throws when a member is missing, so a reply that holds a result fails the test instead of
// yielding some number.
int error_code(const Json& reply) {
  return reply.at("error").at("code").get<int>();
}

TEST_F(ServerTest, InitializeNegotiatesTheProtocolVersion) {
  struct Case {
    const char* requested;
    const char* answered;
  };
  // A spoken version comes back unchanged. 2024-10-07 is older than all of them and 2099-01-01 is
  // newer, and both get 2025-11-25, the newest version that has a handshake.
  const std::vector<Case> cases = {
      {"2025-11-25", "2025-11-25"}, {"2025-06-18", "2025-06-18"}, {"2025-03-26", "2025-03-26"},
      {"2024-11-05", "2024-11-05"}, {"2024-10-07", "2025-11-25"}, {"2099-01-01", "2025-11-25"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.requested);
    const Json reply = request("initialize", {{"protocolVersion", c.requested},
                                              {"capabilities", Json::object()},
                                              {"clientInfo", {{"name", "t"}, {"version", "1"}}}});
    // The whole reply is compared, so an additional member would fail too; instructions is absent
    // because none were set.
    EXPECT_EQ(reply, Json::parse(std::string(R"({"jsonrpc":"2.0","id":1,"result":{
        "protocolVersion":")") + c.answered +
                                 R"(",
        "capabilities":{"tools":{"listChanged":false}},
        "serverInfo":{"name":"demo","version":"9.9.9"}}})"));
  }
}

TEST_F(ServerTest, InitializeWithoutAVersionIsInvalidParams) {
  // A missing version and one of the wrong type are both errors, unlike an unknown version string,
  // which is negotiated.
  EXPECT_EQ(error_code(request("initialize", Json::object())), -32602);
  EXPECT_EQ(error_code(request("initialize", {{"protocolVersion", 5}})), -32602);
}

TEST_F(ServerTest, PingAnswersAnEmptyObject) {
  // Comparing the dumped text fixes the order of the members and shows that a text id stays text.
  EXPECT_EQ(request("ping", nullptr, "p").dump(), R"({"jsonrpc":"2.0","id":"p","result":{}})");
}

TEST_F(ServerTest, UnknownMethodsAreRefusedBeforeAndAfterTheHandshake) {
  // Checked before the handshake as well, so the code must be the one for an unknown method and
  // not a complaint about a missing initialize.
  EXPECT_EQ(error_code(request("resources/list")), -32601);
  request("initialize", {{"protocolVersion", "2025-11-25"}});
  // Completes the handshake; the message has no id and therefore gets no reply.
  EXPECT_FALSE(server.handle_message(
      Json::parse(R"({"jsonrpc":"2.0","method":"notifications/initialized"})")));
  for (const char* method : {"resources/list", "prompts/list", "logging/setLevel", "", "tools"}) {
    SCOPED_TRACE(method);
    const Json reply = request(method);
    EXPECT_EQ(error_code(reply), -32601);
    EXPECT_EQ(reply["id"], 1);
  }
}

TEST_F(ServerTest, NotificationsAndPeerResponsesGetNoAnswer) {
  // The first three lines have a method but no id, which makes them notifications. The last has a
  // result and no method, so it is a response from the peer and there is nothing to answer.
  for (
      const char* message : {
          R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
          R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1}})",
          R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"echo","arguments":{"text":"x"}}})",
          R"({"jsonrpc":"2.0","id":5,"result":{}})",
      }) {
    SCOPED_TRACE(message);
    EXPECT_FALSE(server.handle_line(message).has_value());
  }
  EXPECT_EQ(runs, 0);  // a tools/call without id is a notification and runs nothing
}

TEST_F(ServerTest, MalformedLinesAreParseErrorsWithoutId) {
  // The third line begins with a complete ping request. The stray x after it spoils the whole
  // line, so the ping is not answered.
  for (const char* line : {"{", "garbage", R"({"jsonrpc":"2.0","id":1,"method":"ping"} x)"}) {
    SCOPED_TRACE(line);
    const auto reply = server.handle_line(line);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(
        *reply,
        R"({"jsonrpc":"2.0","error":{"code":-32700,"message":"Parse error: the line is not JSON"}})");
  }
}

TEST_F(ServerTest, InvalidEnvelopesAreInvalidRequests) {
  // The envelope names the wrong JSON-RPC version, but its id can be read and is returned, so the
  // client can match the error to its request.
  const auto reply = server.handle_line(R"({"jsonrpc":"1.0","id":4,"method":"ping"})");
  ASSERT_TRUE(reply.has_value());
  const Json parsed = Json::parse(*reply);
  EXPECT_EQ(parsed["id"], 4);
  EXPECT_EQ(error_code(parsed), -32600);
  // A batch is refused as a whole with a single error. The id inside it belongs to an element and
  // not to the message, so it is not repeated.
  const Json batch =
      Json::parse(*server.handle_line(R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])"));
  EXPECT_EQ(error_code(batch), -32600);
  EXPECT_FALSE(batch.contains("id"));
}

TEST_F(ServerTest, ToolsListShowsEveryToolInOrder) {
  const Json tools = request("tools/list")["result"]["tools"];
  ASSERT_EQ(tools.size(), 3u);
  // An optional argument is listed with null as a second allowed type and with its default, while
  // "text" keeps its single type and appears under required.
  EXPECT_EQ(tools[0], Json::parse(R"({"name":"echo","title":"Echo",
      "description":"answers its arguments",
      "inputSchema":{"type":"object","properties":{
          "text":{"type":"string","description":"what to say"},
          "times":{"type":["integer","null"],"default":1}},
        "required":["text"],"additionalProperties":false},
      "outputSchema":{"type":"object"},
      "annotations":{"readOnlyHint":true}})"));
  EXPECT_EQ(tools[1]["name"], "maybe");
  // An empty annotations object is left out of the listing, and so is the output schema of
  // "broken", which was never given.
  EXPECT_FALSE(tools[1].contains("annotations"));
  EXPECT_FALSE(tools[2].contains("outputSchema"));
  EXPECT_FALSE(request("tools/list")["result"].contains("nextCursor"));
}

TEST_F(ServerTest, ToolsListRefusesAnyCursor) {
  // The listing comes in one piece and hands out no cursor, so one sent by a client cannot be
  // valid. A null cursor counts as none.
  EXPECT_EQ(error_code(request("tools/list", {{"cursor", "abc"}})), -32602);
  EXPECT_TRUE(request("tools/list", {{"cursor", nullptr}}).contains("result"));
}

TEST_F(ServerTest, ToolResultIsTextAndStructuredContent) {
  // The client sent only text; times is 1 because the server filled in the default before the run.
  // The same result appears twice, once as compact JSON text and once as structured content.
  const Json reply = call("echo", {{"text", "食費"}});
  EXPECT_EQ(reply["result"], Json::parse(R"({
      "content":[{"type":"text","text":"{\"text\":\"食費\",\"times\":1}"}],
      "structuredContent":{"text":"食費","times":1},
      "isError":false})"));
  EXPECT_EQ(runs, 1);
}

TEST_F(ServerTest, NonObjectResultsAreWrappedOnlyInStructuredContent) {
  // The text keeps the bare list [1,2] and only the structured form becomes {"groups":[1,2]},
  // since structured content has to be an object.
  const Json list = call("maybe", {{"list", true}})["result"];
  EXPECT_EQ(list["content"][0]["text"], "[1,2]");
  EXPECT_EQ(list["structuredContent"], Json::parse(R"({"groups":[1,2]})"));
  // With list left out its default false applies, and the object passes through without a wrapper.
  const Json object = call("maybe", Json::object())["result"];
  EXPECT_EQ(object["content"][0]["text"], R"({"error":1})");
  EXPECT_EQ(object["structuredContent"], Json::parse(R"({"error":1})"));
}

TEST_F(ServerTest, RefusedCallsNeverRunTheTool) {
  struct Case {
    const char* name;
    Json params;
  };
  // The rows go from the tool's name to its arguments. Leaving arguments out is refused for echo
  // because text is required; a tool without required arguments can be called that way.
  const std::vector<Case> cases = {
      {"unknown tool", {{"name", "nope"}, {"arguments", Json::object()}}},
      {"name missing", {{"arguments", Json::object()}}},
      {"name not text", {{"name", 3}}},
      {"required argument missing", {{"name", "echo"}, {"arguments", Json::object()}}},
      {"arguments missing", {{"name", "echo"}}},
      {"arguments not an object", {{"name", "echo"}, {"arguments", Json::array()}}},
      {"wrong type", {{"name", "echo"}, {"arguments", {{"text", 1}}}}},
      {"undeclared argument", {{"name", "echo"}, {"arguments", {{"text", "a"}, {"x", 1}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The id 9 differs from the default 1, so the check below shows that a refusal repeats the id
    // of its own request.
    const Json reply = request("tools/call", c.params, 9);
    EXPECT_EQ(error_code(reply), -32602);
    EXPECT_EQ(reply["id"], 9);
    EXPECT_FALSE(reply.contains("result"));
  }
  EXPECT_EQ(runs, 0);
}

TEST_F(ServerTest, AnUnknownToolIsRefusedWithTheNamesOfTheTools) {
  const Json reply = request("tools/call", {{"name", "echo_text"}, {"arguments", Json::object()}});
  EXPECT_EQ(reply["error"]["message"],
            "Invalid params: unknown tool echo_text; the tools are: echo, maybe, broken");
}

TEST_F(ServerTest, AFailingToolIsAnErrorResultAndTheServerGoesOn) {
  // The exception becomes a result marked with isError, so the client sees the tool's message.
  // There is no structured content, as the tool returned nothing to put there.
  const Json failed = call("broken", Json::object())["result"];
  EXPECT_EQ(failed["isError"], true);
  EXPECT_FALSE(failed.contains("structuredContent"));
  ASSERT_EQ(failed["content"].size(), 1u);
  EXPECT_EQ(failed["content"][0]["text"],
            "ツール broken の実行に失敗しました: unable to open database file");
  // A good call right after the failure shows that the exception left the server usable. The two
  // runs counted below are the failed one and this one.
  EXPECT_EQ(call("echo", {{"text", "again"}})["result"]["isError"], false);
  EXPECT_EQ(runs, 2);
}

// A server of its own for each case of a table.
struct FreshServer : ServerTest {
  using ServerTest::call;
  using ServerTest::request;
  using ServerTest::runs;
  // testing::Test declares TestBody as pure virtual, so it needs a body before a FreshServer can
  // be created as a plain object. The using lines make the protected helpers callable from
  // outside.
  void TestBody() override {}
};

TEST_F(ServerTest, ArgumentMistakesReachTheModelOfClientsThatNegotiatedIt) {
  struct Case {
    const char* version;  // nullptr: no handshake
    bool as_result;
  };
  // Among the handshake versions only 2025-11-25 returns argument mistakes as tool results. The
  // older ones, and a client that skipped the handshake, get the protocol error.
  const std::vector<Case> cases = {
      {nullptr, false},      {"2024-11-05", false}, {"2025-03-26", false},
      {"2025-06-18", false}, {"2025-11-25", true},
  };
  const std::vector<Json> mistakes = {
      Json::object(),                 // a required argument missing
      {{"text", 1}},                  // the wrong type
      {{"text", "a"}, {"extra", 1}},  // an undeclared argument
  };
  for (const auto& c : cases) {
    // A negotiated version stays with its server, so each row starts with a new one. That also
    // starts runs at 0 for the check at the end of the row.
    FreshServer fresh;
    if (c.version) fresh.request("initialize", {{"protocolVersion", c.version}});
    for (const Json& arguments : mistakes) {
      SCOPED_TRACE(std::string(c.version ? c.version : "none") + " " + arguments.dump());
      const Json reply = fresh.call("echo", arguments);
      if (!c.as_result) {
        EXPECT_EQ(error_code(reply), -32602);
        // A protocol error has no result, so the checks below do not apply.
        continue;
      }
      ASSERT_TRUE(reply.contains("result")) << reply.dump();
      const Json& result = reply["result"];
      EXPECT_EQ(result["isError"], true);
      EXPECT_FALSE(result.contains("structuredContent"));
      ASSERT_EQ(result["content"].size(), 1u);
      const std::string text = result["content"][0]["text"];
      // rfind with position 0 can match only at the start, so this tests for a prefix.
      EXPECT_EQ(text.rfind("tool echo: ", 0), 0u) << text;
    }
    // An unknown tool is a protocol error whatever the version.
    EXPECT_EQ(error_code(fresh.call("echo_text", {{"text", "a"}})), -32602);
    EXPECT_EQ(fresh.runs, 0);
  }
}

TEST_F(ServerTest, InstructionsToolErrorsAndTextBlocksAreAnsweredAsGiven) {
  // Set before initialize is sent, because the reply to the handshake is what carries the
  // instructions.
  server.set_instructions("使い方");
  EXPECT_EQ(request("initialize", {{"protocolVersion", "2025-11-25"}})["result"]["instructions"],
            "使い方");
  ToolSpec refusing;
  refusing.name = "refusing";
  refusing.input_schema = InputSchemaBuilder().build();
  // The text of a ToolError reaches the client word for word, without the sentence about a failed
  // run that the server puts before other exceptions.
  refusing.run = [](const Json&) -> Json {
    throw ToolError("家計簿のデータベースが見つかりません: /x");
  };
  server.add_tool(std::move(refusing));
  const Json refused = call("refusing", Json::object())["result"];
  EXPECT_EQ(refused["isError"], true);
  EXPECT_EQ(refused["content"], Json::parse(R"([{"type":"text",
      "text":"家計簿のデータベースが見つかりません: /x"}])"));

  ToolSpec two;
  two.name = "two";
  two.input_schema = InputSchemaBuilder().build();
  two.output_schema = Json{{"type", "object"}};
  two.run = [](const Json&) { return Json{{"a", 1}, {"b", 2}}; };
  // Replaces the usual single text by one block for each string returned: the result {"a":1,"b":2}
  // gives the texts 1 and 2.
  two.text_blocks = [](const Json& result) {
    return std::vector<std::string>{to_line(result["a"]), to_line(result["b"])};
  };
  server.add_tool(std::move(two));
  const Json answered = call("two", Json::object())["result"];
  EXPECT_EQ(answered["content"], Json::parse(R"([{"type":"text","text":"1"},
      {"type":"text","text":"2"}])"));
  // The text blocks change only the content; the structured form still holds the complete result.
  EXPECT_EQ(answered["structuredContent"], Json::parse(R"({"a":1,"b":2})"));
}

// A book that another program kept locked beyond the busy wait: the assistant is told what
// happened and that the same call may be made again, not just that the tool failed.
TEST_F(ServerTest, ALockedBookIsAResultTheAssistantCanActOn) {
  server.add_tool(ToolSpec{
      .name = "locked",
      .title = "Locked",
      .description = "meets a locked book",
      .input_schema = InputSchemaBuilder().build(),
      .output_schema = Json{{"type", "object"}},
      .annotations = Json::object(),
      .structured = Structured::AsIs,
      .wrap_member = {},
      .run = [](const Json&) -> Json {
        throw StorageError(5 /* SQLITE_BUSY */, "database is locked");
      },
      .meta = {},
      .text_blocks = {},
      .refusal = {},
  });
  const Json result = call("locked", Json::object())["result"];
  EXPECT_EQ(result["isError"], true);
  // For this error the text is itself JSON, so the assistant can read the code and the waiting
  // time as fields.
  const Json told = Json::parse(result["content"][0]["text"].get<std::string>());
  EXPECT_EQ(told["error"]["code"], "database_busy");
  // This 5 is a number of seconds and has nothing to do with the SQLite code 5 thrown above.
  EXPECT_EQ(told["error"]["retryAfterSeconds"], 5);
  // Only the phrase for "once more" is required, so the rest of the sentence can be reworded.
  EXPECT_NE(told["error"]["message"].get<std::string>().find("もう一度"), std::string::npos);
}

TEST_F(ServerTest, ServeAnswersLineByLineAndEndsWithTheInput) {
  // Five lines: a ping, some text that is not JSON, 200 letters, a notification and a tool call.
  // The last has no newline at its end and must still be answered. Its \n stands in a raw string,
  // so it is a JSON escape and does not break the line.
  std::stringbuf input(
      R"({"jsonrpc":"2.0","id":1,"method":"ping"})"
      "\n"
      "not json\n" +
      std::string(200, 'x') +
      "\n"
      R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
      "\n"
      R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"echo","arguments":{"text":"a\nb"}}})");
  // The limit of 150 bytes lies between the longest valid line, which is about 100 bytes, and the
  // 200 letters.
  std::ostringstream output;
  EXPECT_TRUE(server.serve(input, output, 150));

  std::vector<Json> replies;
  std::istringstream lines(output.str());
  // Reading by lines also checks the framing: a newline written unescaped inside a reply would
  // split it, and the pieces would not parse.
  for (std::string line; std::getline(lines, line);) replies.push_back(Json::parse(line));
  // Four replies to five lines, because the notification gets none.
  ASSERT_EQ(replies.size(), 4u);
  EXPECT_EQ(replies[0]["result"], Json::object());
  EXPECT_EQ(error_code(replies[1]), -32700);
  EXPECT_EQ(error_code(replies[2]), -32700);
  // The oversized line gets an error of its own, and reading goes on with the line after it.
  EXPECT_EQ(replies[2]["error"]["message"], "Parse error: message longer than 150 bytes");
  EXPECT_EQ(replies[3]["id"], 2);
  EXPECT_EQ(replies[3]["result"]["structuredContent"]["text"], "a\nb");
}

TEST_F(ServerTest, ServeStopsWhenTheOutputFails) {
  std::stringbuf input(R"({"jsonrpc":"2.0","id":1,"method":"ping"})"
                       "\n");
  std::ostringstream output;
  // The stream is already broken before serving starts, so the reply to the ping cannot be written
  // and serve reports false. In the test before, the end of the input gave true.
  output.setstate(std::ios::badbit);
  EXPECT_FALSE(server.serve(input, output));
}

TEST(NegotiateProtocolVersionTest, NewestForUnknownVersions) {
  EXPECT_EQ(negotiate_protocol_version("2024-11-05"), "2024-11-05");
  EXPECT_EQ(negotiate_protocol_version(""), "2025-11-25");
  // The stateless era has no handshake: `initialize` never answers with its version.
  EXPECT_EQ(negotiate_protocol_version("2026-07-28"), "2025-11-25");
}

// The full result expected from discovery, shared by two tests. The name and version are those the
// fixture gives its server, and ttlMs is one hour in milliseconds.
const char* const kDiscovery = R"({"resultType":"complete",
    "supportedVersions":["2026-07-28","2025-11-25","2025-06-18","2025-03-26","2024-11-05"],
    "capabilities":{"tools":{"listChanged":false}},
    "ttlMs":3600000,"cacheScope":"public",
    "_meta":{"io.modelcontextprotocol/serverInfo":{"name":"demo","version":"9.9.9"}}})";

TEST_F(ServerTest, DiscoveryAnswersBeforeAndAfterTheHandshake) {
  const Json expected = Json::parse(kDiscovery);
  EXPECT_EQ(modern("server/discover")["result"], expected);
  // The handshake changes how later calls are answered, so discovery is asked again after it to
  // show that its result does not depend on that state.
  request("initialize", {{"protocolVersion", "2025-11-25"}});
  EXPECT_EQ(modern("server/discover", Json::object(), "2026-07-28", "d")["result"], expected);
  // Naming a handshake version in _meta puts the request in the older era, and discovery is
  // answered there with the same result.
  EXPECT_EQ(modern("server/discover", Json::object(), "2025-06-18")["result"], expected);
  EXPECT_EQ(modern("server/discover")["id"], 1);
}

TEST_F(ServerTest, StatelessResultsCarryTheirTypeTheServerAndTheCacheHints) {
  const Json listing = modern("tools/list")["result"];
  Json expected = request("tools/list")["result"];
  // The right side is built completely before it is assigned, so the tools can be taken from the
  // old value of expected. Writing the object out anew puts its members in the order the
  // comparison needs.
  expected = {{"resultType", "complete"},
              {"tools", expected["tools"]},
              {"ttlMs", 3600000},
              {"cacheScope", "public"},
              {"_meta",
               {{"io.modelcontextprotocol/serverInfo", {{"name", "demo"}, {"version", "9.9.9"}}}}}};
  EXPECT_EQ(listing.dump(), expected.dump());  // member order included

  const Json result = modern("tools/call", {{"name", "echo"}, {"arguments", {{"text", "食費"}}}});
  EXPECT_EQ(result["result"], Json::parse(R"({"resultType":"complete",
      "content":[{"type":"text","text":"{\"text\":\"食費\",\"times\":1}"}],
      "structuredContent":{"text":"食費","times":1},
      "isError":false,
      "_meta":{"io.modelcontextprotocol/serverInfo":{"name":"demo","version":"9.9.9"}}})"));
  // A tool's own `_meta` keeps its members beside the server's identity.
  const Json counted = modern("tools/call", {{"name", "maybe"}, {"arguments", {{"list", true}}}});
  EXPECT_EQ(counted["result"]["_meta"], Json::parse(R"({"demo/count":2,
      "io.modelcontextprotocol/serverInfo":{"name":"demo","version":"9.9.9"}})"));
  // Sent without arguments, which is accepted because "broken" requires none; the failure
  // therefore comes from the run itself.
  const Json failed = modern("tools/call", {{"name", "broken"}})["result"];
  EXPECT_EQ(failed["resultType"], "complete");
  EXPECT_EQ(failed["isError"], true);
  // One run each for echo, maybe and broken; the two listings ran nothing.
  EXPECT_EQ(runs, 3);
}

TEST_F(ServerTest, TheListingKeepsItsOrderInBothEras) {
  // The second round asks again in both eras, so an order that changed with use would be noticed.
  for (int round = 0; round < 2; ++round) {
    for (const Json& listing : {request("tools/list")["result"], modern("tools/list")["result"]}) {
      std::vector<std::string> names;
      for (const Json& tool : listing["tools"]) names.push_back(tool["name"]);
      EXPECT_EQ(names, (std::vector<std::string>{"echo", "maybe", "broken"}));
    }
  }
  // Compares the serialized text, so two identical requests must be answered with the same bytes.
  EXPECT_EQ(modern("tools/list").dump(), modern("tools/list").dump());
}

TEST_F(ServerTest, UnspokenVersionsAreRefusedWithTheVersionsSpoken) {
  // The list includes ping, which the stateless era does not have, and a method that does not
  // exist. Both get the version error too, so the version is judged before the method. initialize
  // is left out because it belongs to the handshake whatever its _meta says.
  for (const char* method : {"tools/list", "tools/call", "server/discover", "ping", "nope"}) {
    for (const char* version : {"1900-01-01", "2026-07-29", "2024-10-07", ""}) {
      SCOPED_TRACE(std::string(method) + " " + version);
      const Json reply =
          modern(method, {{"name", "echo"}, {"arguments", {{"text", "a"}}}}, version, "v");
      EXPECT_EQ(reply["id"], "v");
      EXPECT_EQ(error_code(reply), -32022);
      // The data lets a client choose again without another request: it holds the versions it may
      // use and the one it asked for.
      EXPECT_EQ(reply["error"]["data"],
                (Json{{"supported", supported_versions()}, {"requested", version}}));
    }
  }
  EXPECT_EQ(runs, 0);
}

TEST_F(ServerTest, StatelessMetadataWithoutItsRequiredKeysIsInvalidParams) {
  struct Case {
    const char* name;
    const char* method;
    Json params;
  };
  // A null in params makes request leave the member out, so the first row is a discovery with no
  // params at all. The tool call has a valid name and arguments, so only its metadata can be the
  // reason for the refusal.
  const std::vector<Case> cases = {
      {"discovery without _meta", "server/discover", nullptr},
      {"discovery with an empty _meta", "server/discover", {{"_meta", Json::object()}}},
      {"no capabilities",
       "tools/call",
       {{"name", "echo"},
        {"arguments", {{"text", "a"}}},
        {"_meta", {{"io.modelcontextprotocol/protocolVersion", "2026-07-28"}}}}},
      {"capabilities without a version",
       "tools/list",
       {{"_meta", {{"io.modelcontextprotocol/clientCapabilities", Json::object()}}}}},
      {"version not a string",
       "tools/list",
       {{"_meta",
         {{"io.modelcontextprotocol/protocolVersion", 2026},
          {"io.modelcontextprotocol/clientCapabilities", Json::object()}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Json reply = request(c.method, c.params, 7);
    EXPECT_EQ(reply["id"], 7);
    EXPECT_EQ(error_code(reply), -32602);
  }
  EXPECT_EQ(runs, 0);
}

TEST_F(ServerTest, TheStatelessEraDroppedPing) {
  EXPECT_EQ(error_code(modern("ping")), -32601);
  // initialize is read as a handshake even with a stateless _meta. The version inside _meta does
  // not count as the protocolVersion parameter, so that parameter is reported as invalid.
  EXPECT_EQ(error_code(modern("initialize")), -32602);  // no protocolVersion member
  // Without _meta the same method is answered, so ping was dropped from one era and not from the
  // server.
  EXPECT_EQ(request("ping")["result"], Json::object());
}

TEST_F(ServerTest, StatelessArgumentsThatDoNotFitAreToolErrorsTheModelCanRead) {
  struct Case {
    const char* name;
    Json arguments;
    const char* problem;  // part of the text
  };
  // These are the same kinds of mistake that earn a client without a handshake the code -32602.
  // Here the era of the request alone turns them into results.
  const std::vector<Case> cases = {
      {"required argument missing", Json::object(), "text"},
      {"wrong type", {{"text", 1}}, "text"},
      {"undeclared argument", {{"text", "a"}, {"x", 1}}, "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Json result = modern("tools/call", {{"name", "echo"}, {"arguments", c.arguments}});
    ASSERT_TRUE(result.contains("result")) << result;
    EXPECT_EQ(result["result"]["resultType"], "complete");
    EXPECT_EQ(result["result"]["isError"], true);
    EXPECT_FALSE(result["result"].contains("structuredContent"));
    const std::string text = result["result"]["content"][0]["text"];
    // The text must name both the tool and the offending argument, which is what a model needs in
    // order to repeat the call correctly.
    EXPECT_NE(text.find("echo"), std::string::npos) << text;
    EXPECT_NE(text.find(c.problem), std::string::npos) << text;
  }
  // What the model cannot correct stays a protocol error.
  EXPECT_EQ(error_code(modern("tools/call", {{"name", "nope"}})), -32602);
  // With no tool name there is no tool to answer for, so this stays a protocol error like the
  // unknown name.
  EXPECT_EQ(error_code(modern("tools/call", {{"arguments", Json::object()}})), -32602);
  EXPECT_EQ(runs, 0);
}

TEST_F(ServerTest, BothErasAreServedLineByLineOnOneStream) {
  // This fragment closes the capabilities and _meta but not the objects around them. Each line
  // that uses it therefore adds two more braces, for params and for the message.
  const std::string meta = R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28",)"
                           R"("io.modelcontextprotocol/clientCapabilities":{}})";
  // Lines of both eras alternate around a handshake for 2025-06-18. Requests 6 and 7 make the same
  // argument mistake, one without and one with the metadata, so their replies show which rules
  // were applied.
  std::stringbuf input(
      R"({"jsonrpc":"2.0","id":1,"method":"server/discover","params":{)" + meta + "}}\n" +
      R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"echo","arguments":{"text":"m"},)" +
      meta + "}}\n" +
      R"({"jsonrpc":"2.0","id":3,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})"
      "\n"
      R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
      "\n"
      R"({"jsonrpc":"2.0","id":4,"method":"tools/list"})"
      "\n" +
      R"({"jsonrpc":"2.0","id":5,"method":"tools/list","params":{)" + meta + "}}\n" +
      R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":{"name":"echo","arguments":{}}})"
      "\n" +
      R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"echo","arguments":{},)" +
      meta + "}}\n" +
      R"({"jsonrpc":"2.0","id":8,"method":"ping"})"
      "\n");
  std::ostringstream output;
  EXPECT_TRUE(server.serve(input, output));
  std::vector<Json> replies;
  std::istringstream lines(output.str());
  for (std::string line; std::getline(lines, line);) replies.push_back(Json::parse(line));
  // Nine lines go in and eight replies come out; the notification is the one without an answer.
  ASSERT_EQ(replies.size(), 8u);
  for (std::size_t i = 0; i < replies.size(); ++i) {
    SCOPED_TRACE(i);
    // The requests are numbered from 1 in sending order, so the reply at index 0 must have id 1:
    // answers keep the order of the input.
    EXPECT_EQ(replies[i]["id"], static_cast<int>(i + 1));
  }
  EXPECT_EQ(replies[0]["result"], Json::parse(kDiscovery));
  EXPECT_EQ(replies[1]["result"]["structuredContent"]["text"], "m");
  EXPECT_EQ(replies[1]["result"]["resultType"], "complete");
  EXPECT_EQ(replies[2]["result"]["protocolVersion"], "2025-06-18");
  // A stateless call has been served before this listing, and none of its additional members may
  // leak into a reply of the handshake era.
  EXPECT_FALSE(replies[3]["result"].contains("resultType"));
  EXPECT_FALSE(replies[3]["result"].contains("ttlMs"));
  EXPECT_EQ(replies[4]["result"]["ttlMs"], 3600000);
  // Both eras list the same tools and differ only in what surrounds them.
  EXPECT_EQ(replies[4]["result"]["tools"], replies[3]["result"]["tools"]);
  EXPECT_EQ(error_code(replies[5]), -32602);         // a 2025-06-18 client gets the protocol error
  EXPECT_EQ(replies[6]["result"]["isError"], true);  // the stateless era answers them
  EXPECT_EQ(replies[7]["result"], Json::object());
  // Only request 2 reached the tool, since both calls with empty arguments were refused first.
  EXPECT_EQ(runs, 1);
}

TEST(ToLineTest, InvalidUtf8IsReplacedNotThrown) {
  // The byte 0xFF cannot occur in UTF-8. It is replaced by U+FFFD, which is the bytes EF BF BD, so
  // one bad byte in a result does not cost the client the whole reply.
  const std::string line = to_line(Json{{"text", std::string("a\xff")}});
  EXPECT_EQ(line, "{\"text\":\"a\xEF\xBF\xBD\"}");
}

}  // namespace
}  // namespace norimo::mcp
