// The assistant's side of norimo-mcp: fuzzed lines -> the server's stdio loop with the receipt
// tools on a scratch database (one file per process, emptied before every input).
//
// Each line is served as the stream would carry it (line feed appended), one at a time, so
// that every answer is known to belong to its line. Properties: every answer is exactly one
// line of valid JSON text, valid UTF-8; a request (an object with a method) whose id is a string
// or an integer gets exactly one answer, carrying that id.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>

#include "fuzz_support.h"
#include "mcp/server.h"
#include "mcp/storage_slot.h"
#include "mcp/tools.h"

using norimo::Json;
using norimo::fuzz::require;
using norimo::fuzz::violated;

namespace {

const std::filesystem::path& database_path() {
  static const std::filesystem::path path = norimo::fuzz::scratch_dir() / "mcp.db";
  return path;
}

void remove_database() {
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
    std::error_code ignored;
    std::filesystem::remove(database_path().string() + suffix, ignored);
  }
}

// The id a request line carries when the line is a request with a readable id.
std::optional<Json> request_id(std::string_view line) {
  const Json message = Json::parse(line, nullptr, false);
  if (!message.is_object() || !message.contains("method")) return std::nullopt;
  const auto id = message.find("id");
  if (id == message.end()) return std::nullopt;
  if (id->is_string() || id->is_number_integer()) return *id;
  return std::nullopt;
}

void check_line(norimo::mcp::McpServer& server, std::string_view line) {
  std::istringstream input{std::string(line) + "\n"};
  std::ostringstream output;
  try {
    server.serve(*input.rdbuf(), output);
  } catch (const std::exception& error) {
    violated(std::string("exception escaped the server: ") + error.what(), line);
  }
  const std::string answer = output.str();
  const std::optional<Json> id = request_id(line);
  if (answer.empty()) {
    require(!id.has_value(), "a request got no answer", line);
    return;
  }
  require(answer.back() == '\n' && answer.find('\n') == answer.size() - 1,
          "an answer is not exactly one line", answer);
  require(norimo::fuzz::is_valid_utf8(answer), "an answer is not valid UTF-8", answer);
  const Json reply = Json::parse(answer, nullptr, false);
  require(reply.is_object(), "an answer is not a JSON object", answer);
  if (id.has_value()) {
    require(reply.contains("id") && reply["id"] == *id, "an answer does not carry its request's id",
            std::string(line) + "\n" + answer);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  norimo::fuzz::silence_logging();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  remove_database();
  norimo::mcp::StorageSlot slot(database_path());
  norimo::mcp::McpServer server("norimo", NORIMO_VERSION);
  norimo::mcp::add_receipt_tools(server, slot);

  std::string_view rest = norimo::fuzz::as_text(data, size);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    // The stream drops a carriage return before the line feed and skips blank lines.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    check_line(server, line);
  }
  return 0;
}
