// The backup archive over HTTP (download, restore of it, refusal of an oversized upload) and the
// answer to a request that meets a book another program keeps locked.
#include "http/backup_routes.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <regex>
#include <string>

#include "host_fixture.h"
#include "norimo/flows/operations.h"
#include "norimo/flows/receipt_photos.h"
#include "norimo/platform/sqlite.h"
#include "support/photo_fixtures.h"
#include "support/receipt_fixtures.h"

namespace norimo::http {
namespace {

namespace fs = std::filesystem;

// Drives a running host over real HTTP while reaching into the same book from the test process. A
// test prepares data through get_storage(), sends a request through the client, and then checks
// the answer along with the file names left in the book's directory. One test speaks to the socket
// directly through exchange(), because it declares a body length it does not send. Members are
// built in declaration order, so the temporary database exists before the settings are read and
// the host starts, and it is destroyed after both host and client.
class BackupRoutes : public ::testing::Test {
 protected:
  // The listing includes the book itself once its file exists. Directory iteration has no defined
  // order, so a caller comparing two listings has to sort them first.
  std::vector<std::string> names_beside_the_book() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(database.path().parent_path())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  testing::TempDatabase database;
  testing::RunningHost host{read_web_settings()};
  httplib::Client client = host.client();
};

TEST_F(BackupRoutes, DownloadsTheWholeBookAndRestoresIt) {
  const auto storage = get_storage();
  const Json registered = register_many(Json{testing::naizei_supermarket()}, *storage, false);
  const std::string id = registered["results"][0]["id"];
  attach_photo(id, Photo{ImageType::Png, testing::tiny_png()}, nullptr, nullptr, *storage);

  const auto download = client.Get("/api/export/backup");
  ASSERT_TRUE(download);
  EXPECT_EQ(download->status, 200);
  EXPECT_EQ(download->get_header_value("Content-Type"), "application/zip");
  // regex_match must cover the whole header value, so extra parameters would fail it. A name such
  // as norimo-backup-20250331-120000.zip fits.
  EXPECT_TRUE(
      std::regex_match(download->get_header_value("Content-Disposition"),
                       std::regex(R"(attachment; filename="norimo-backup-\d{8}-\d{6}\.zip")")));
  // These four bytes are the signature of a zip entry's local header. An archive without entries
  // starts with PK\5\6 instead, so this also shows that something was packed.
  EXPECT_TRUE(download->body.starts_with("PK\3\4"));
  // The snapshot the archive was read from goes with the answer, which the server lets go of
  // just after its last byte.
  const auto snapshot_left = [&] {
    // The directory is read afresh on each call, which lets the loop below see the file disappear.
    for (const std::string& name : names_beside_the_book()) {
      if (name.find("snapshot") != std::string::npos) return true;
    }
    return false;
  };
  // Polls up to 200 times at 10 ms, about two seconds, and stops as soon as the snapshot is gone.
  // Checking once straight after the download would race with the server's cleanup.
  for (int wait = 0; wait < 200 && snapshot_left(); ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(snapshot_left());

  // With the receipt taken out of the book, the count of 1 and the photo found further down have
  // to come from the archive.
  EXPECT_TRUE(storage->remove(id));
  // The fields are part name, content, file name and content type. The file name is what the
  // answer gives back as restoredFrom.
  const httplib::MultipartFormDataItems upload = {
      {"file", download->body, "norimo-backup.zip", "application/zip"}};
  const auto restored = client.Post("/api/import/db", upload);
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->status, 200);
  const Json answer = Json::parse(restored->body);
  EXPECT_EQ(answer["success"], true) << restored->body;
  EXPECT_EQ(answer["photoCount"], 1);
  EXPECT_EQ(answer["restoredFrom"], "norimo-backup.zip");
  const Json listed = testing::get_json(client, "/api/receipts");
  ASSERT_EQ(listed["totalCount"], 1);
  EXPECT_EQ(listed["receipts"][0]["hasPhoto"], true);
  // The photo is asked for under the id noted before the backup, so the restore has to keep ids as
  // well as contents.
  const auto photo = client.Get(("/api/receipts/" + id + "/photo").c_str());
  ASSERT_TRUE(photo);
  // Comparing inside EXPECT_TRUE keeps the raw image bytes out of the failure message.
  EXPECT_TRUE(photo->body == testing::tiny_png());
}

// Sends raw request bytes and answers the raw response.
std::string exchange(int port, const std::string& request) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The ASSERT macros need a function returning void. This one returns a string, so a failed
  // connect or send is recorded and the code carries on.
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(::send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
  std::string response;
  char buffer[4096];
  // recv gives 0 once the peer closes and a negative value on error, and either ends the loop.
  // Content-Length is not looked at, so the call lasts until the server closes the connection.
  for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) response.append(buffer, got);
  ::close(fd);
  return response;
}

// The header announces 9,000,000,000 bytes, more than 32 bits can hold, while just the five bytes
// of "--x\r\n" follow. The 413 therefore has to be decided from the header, since the rest does
// not arrive.
TEST_F(BackupRoutes, AnUploadBeyondTheLimitIsRefusedUnread) {
  const std::string host_line = "127.0.0.1:" + std::to_string(host.port());
  const std::string response =
      exchange(host.port(), "POST /api/import/db HTTP/1.1\r\nHost: " + host_line +
                                "\r\nAuthorization: Bearer " + host.token() +
                                "\r\nContent-Type: multipart/form-data; boundary=x\r\n"
                                "Content-Length: 9000000000\r\n\r\n--x\r\n");
  EXPECT_TRUE(response.starts_with("HTTP/1.1 413")) << response;
  EXPECT_NE(response.find("\"upload_too_large\""), std::string::npos) << response;
  for (const std::string& name : names_beside_the_book()) {
    EXPECT_EQ(name.find(".upload-"), std::string::npos) << name;
  }
}

// Nothing is touched before the upload has arrived: an empty one leaves neither a lock file nor
// an upload file beside the book.
TEST_F(BackupRoutes, AnEmptyUploadTouchesNothing) {
  // Opening the storage first puts the files that this creates into the first listing, so they
  // can't show up as a difference later.
  get_storage();
  auto before = names_beside_the_book();
  // The part is present and named, but its content has length zero.
  const httplib::MultipartFormDataItems empty = {{"file", "", "norimo.db", ""}};
  const auto answer = client.Post("/api/import/db", empty);
  ASSERT_TRUE(answer);
  EXPECT_EQ(Json::parse(answer->body)["error"]["code"], "no_file_uploaded") << answer->body;
  auto after = names_beside_the_book();
  std::sort(before.begin(), before.end());
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, before);
}

TEST_F(BackupRoutes, AWriteThatMeetsALockedBookAnswers503WithRetryAfter) {
  get_storage();
  sqlite::Connection other_program = sqlite::Connection::open(database.path().string());
  // An exclusive transaction takes its lock at once rather than at the first write, so the book is
  // already locked when the request goes out. SQLite sets connections against each other even
  // within one process.
  other_program.exec("BEGIN EXCLUSIVE");
  const auto answer =
      client.Post("/api/receipts", Json{{"receipts", {testing::naizei_supermarket()}}}.dump(),
                  "application/json");
  // Released before the first ASSERT, which may leave the test, and before the repeated request,
  // which needs the lock gone.
  other_program.exec("ROLLBACK");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 503);
  EXPECT_EQ(answer->get_header_value("Retry-After"), "5");
  const Json body = Json::parse(answer->body);
  EXPECT_EQ(body["error"]["code"], "database_busy");
  // The wait is given twice: as text in the header and as a number in the body.
  EXPECT_EQ(body["error"]["retryAfterSeconds"], 5);
  // Nothing was stored, and the same request now succeeds.
  const auto again =
      client.Post("/api/receipts", Json{{"receipts", {testing::naizei_supermarket()}}}.dump(),
                  "application/json");
  ASSERT_TRUE(again);
  EXPECT_EQ(Json::parse(again->body)["summary"]["ok"], 1);
}

}  // namespace
}  // namespace norimo::http
