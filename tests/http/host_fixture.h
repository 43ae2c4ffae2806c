// A web host running in-process on a free loopback port, against a database in a temporary
// directory, with a client that talks to it as the web UI would (same Host, no Origin, the
// host's access token).
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "http/access_token.h"
#include "http/api.h"
#include "http/web.h"
#include "support/temp_dir.h"

namespace norimo::testing {

inline void write_text_file(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Starts the host in the constructor and stops it in the destructor.
class RunningHost {
 public:
  // Settings without an access token get a fresh one.
  explicit RunningHost(http::WebSettings settings)
      : host_("127.0.0.1", 0, with_token(std::move(settings))), thread_([this] { host_.run(); }) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!host_.started() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  ~RunningHost() {
    host_.request_shutdown();
    thread_.join();
  }
  RunningHost(const RunningHost&) = delete;
  RunningHost& operator=(const RunningHost&) = delete;

  int port() const { return host_.port(); }
  bool started() const { return host_.started(); }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port()); }
  const std::string& token() const { return host_.settings().access_token; }
  // Sends the access token with every request.
  httplib::Client client() const {
    httplib::Client client = anonymous_client();
    client.set_default_headers({{"Authorization", "Bearer " + token()}});
    return client;
  }
  // Sends no access token.
  httplib::Client anonymous_client() const {
    httplib::Client client("127.0.0.1", port());
    client.set_read_timeout(std::chrono::seconds(30));
    return client;
  }

 private:
  static http::WebSettings with_token(http::WebSettings settings) {
    if (settings.access_token.empty()) settings.access_token = http::new_access_token();
    return settings;
  }

  http::WebHost host_;
  std::thread thread_;
};

// A fresh database path for the process-wide Storage, emptied slot before and after.
class TempDatabase {
 public:
  TempDatabase() : path_(dir_ / "data/norimo.db") {
    setenv("NORIMO_DB_PATH", path_.c_str(), 1);
    http::empty_storage_slot();
  }
  ~TempDatabase() { http::empty_storage_slot(); }
  TempDatabase(const TempDatabase&) = delete;
  TempDatabase& operator=(const TempDatabase&) = delete;

  const std::filesystem::path& path() const { return path_; }
  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
  std::filesystem::path path_;
};

// The parsed body of a GET of `path` (null when it is not JSON), checked to have answered
// `expected_status`; a missing answer fails the test.
inline Json get_json(httplib::Client& client, const std::string& path, int expected_status = 200) {
  const auto answer = client.Get(path.c_str());
  if (!answer) {
    ADD_FAILURE() << "no answer for " << path;
    return Json();
  }
  EXPECT_EQ(answer->status, expected_status) << path << ": " << answer->body;
  return Json::parse(answer->body, nullptr, false);
}

// One answer of the host as a test reads it: status, body (null when not JSON) and ETag.
struct HostAnswer {
  int status = 0;
  Json body;
  std::string etag;
};

// A missing answer fails the test and reads as status 0.
inline HostAnswer read_answer(const httplib::Result& result) {
  HostAnswer answer;
  if (!result) {
    ADD_FAILURE() << "no answer: " << httplib::to_string(result.error());
    return answer;
  }
  answer.status = result->status;
  answer.body = Json::parse(result->body, nullptr, false);
  answer.etag = result->get_header_value("ETag");
  return answer;
}

// A test against a running host over a fresh database, through a client with the access token,
// with the requests most such tests send.
class HostTest : public ::testing::Test {
 protected:
  using Answer = HostAnswer;

  static Answer read(const httplib::Result& result) { return read_answer(result); }
  // A JSON body, with If-Match when `if_match` is given.
  Answer post(const std::string& path, const Json& body, const char* if_match = nullptr) {
    httplib::Headers headers;
    if (if_match) headers.emplace("If-Match", if_match);
    return read(client.Post(path.c_str(), headers, body.dump(), "application/json"));
  }
  // The id of `receipt` registered on its own; a refusal fails the test.
  std::string registered(const Json& receipt) {
    const Answer answer = post("/api/receipts", Json{{"receipts", {receipt}}});
    EXPECT_EQ(answer.body["results"][0]["status"], "ok") << answer.body.dump();
    return answer.body["results"][0].value("id", "");
  }

  TempDatabase database;
  RunningHost host{http::WebSettings{}};
  httplib::Client client = host.client();
};

}  // namespace norimo::testing
