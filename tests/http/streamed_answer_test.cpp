// Streamed answers: a finished body arrives whole; one whose writer fails or stops half-way must
// reach the client as a failed download, never as a shorter complete one. And the JSON export
// endpoint, which streams, answers the bytes of the whole envelope's dump.
#include "http/streamed_answer.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <regex>
#include <stdexcept>
#include <string>
#include <thread>

#include "host_fixture.h"
#include "http/http_answers.h"
#include "norimo/flows/export_import.h"
#include "norimo/storage/storage.h"
#include "support/receipt_fixtures.h"

namespace norimo::http {
namespace {

// A bare server with one streamed route whose body is `pieces` pieces of 10 000 bytes, after
// which the writer ends as `ending` says.
enum class Ending { Finished, Throws, Stops };

class OneStreamedRoute {
 public:
  OneStreamedRoute(int pieces, Ending ending) {
    server_.Get("/body", [pieces, ending](const httplib::Request&, httplib::Response& res) {
      answer_streamed(res, JSON_MEDIA_TYPE, "test body", [=](const ExportSink& sink) {
        for (int i = 0; i < pieces; ++i) {
          if (!sink(std::string(10000, static_cast<char>('a' + i % 26)))) return false;
        }
        if (ending == Ending::Throws) throw std::runtime_error("database is locked");
        return ending == Ending::Finished;
      });
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // Requests made before the server listens wait in the socket's backlog.
  }
  ~OneStreamedRoute() {
    server_.stop();
    thread_.join();
  }

  // The answer, and how many body bytes arrived whatever the outcome.
  httplib::Result get(std::size_t& received) {
    httplib::Client client("127.0.0.1", port_);
    return client.Get("/body", [&](const char*, std::size_t length) {
      received += length;
      return true;
    });
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

TEST(StreamedAnswer, AFinishedBodyArrivesWholeInChunks) {
  OneStreamedRoute route(30, Ending::Finished);
  std::size_t received = 0;
  const httplib::Result answer = route.get(received);
  ASSERT_TRUE(answer) << httplib::to_string(answer.error());
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->get_header_value("Transfer-Encoding"), "chunked");
  EXPECT_EQ(answer->get_header_value("Content-Type"), JSON_MEDIA_TYPE);
  EXPECT_EQ(received, 300000u);
}

TEST(StreamedAnswer, AWriterThatFailsHalfWayBreaksTheDownload) {
  for (const Ending ending : {Ending::Throws, Ending::Stops}) {
    SCOPED_TRACE(ending == Ending::Throws ? "throws" : "stops");
    OneStreamedRoute route(5, ending);
    std::size_t received = 0;
    const httplib::Result answer = route.get(received);
    EXPECT_FALSE(answer) << "a broken body was taken for a complete one";
    EXPECT_EQ(received, 50000u);  // what was sent before the failure did arrive
  }
}

// The endpoint over a real host: the streamed text is the dump of the in-memory envelope.
TEST(ExportEndpoint, AnswersTheBytesOfTheWholeEnvelope) {
  norimo::testing::TempDatabase database;
  norimo::testing::RunningHost host{WebSettings{}};
  httplib::Client client = host.client();
  Json receipts = Json::array();
  receipts.push_back(norimo::testing::naizei_supermarket());
  receipts.push_back(norimo::testing::gaizei_drugstore());
  receipts.push_back(norimo::testing::cafe_without_time());
  for (int i = 1; i <= 40; ++i) receipts.push_back(norimo::testing::numbered_receipt(i));
  const auto stored =
      client.Post("/api/receipts", Json{{"receipts", receipts}}.dump(), "application/json");
  ASSERT_TRUE(stored);

  const httplib::Result answer = client.Get("/api/export/json");
  ASSERT_TRUE(answer) << httplib::to_string(answer.error());
  EXPECT_EQ(answer->status, 200);
  EXPECT_TRUE(
      std::regex_match(answer->get_header_value("Content-Disposition"),
                       std::regex(R"(attachment; filename="norimo-export-\d{8}-\d{6}\.json")")));
  Json expected = export_all_json(Storage(database.path()));
  ASSERT_EQ(expected["receipts"].size(), 43u);
  expected["exportedAt"] = Json::parse(answer->body)["exportedAt"];
  EXPECT_EQ(answer->body, json_text(expected));
}

}  // namespace
}  // namespace norimo::http
