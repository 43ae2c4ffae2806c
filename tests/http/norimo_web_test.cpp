// The norimo-web program as a user starts it: port from the environment, loopback only, clean
// stop on SIGINT and SIGTERM.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "norimo/model/models.h"
#include "support/photo_fixtures.h"
#include "support/receipt_fixtures.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

// A port that the system has just handed out on 127.0.0.1 and released.
int free_loopback_port() {
  // The port stays 0 from the zero initialisation, which asks the kernel to pick a free one.
  // getsockname then reads back which port that was.
  const int sock = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length);
  close(sock);
  return ntohs(address.sin_port);
}

bool port_is_free(int port) {
  const int sock = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool free = bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(sock);
  return free;
}

// Whether a TCP connection to ip:port succeeds.
bool accepts_connections(const std::string& ip, int port) {
  const int sock = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  inet_pton(AF_INET, ip.c_str(), &address.sin_addr);
  const bool connected = connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(sock);
  return connected;
}

std::optional<std::string> non_loopback_ipv4() {
  ifaddrs* interfaces = nullptr;
  if (getifaddrs(&interfaces) != 0) return std::nullopt;
  std::optional<std::string> found;
  for (ifaddrs* entry = interfaces; entry != nullptr && !found; entry = entry->ifa_next) {
    // An interface may have no address at all, so the null test has to come before the family is
    // read. The family must be AF_INET before the cast to sockaddr_in below.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN];
    const auto* address = reinterpret_cast<sockaddr_in*>(entry->ifa_addr);
    inet_ntop(AF_INET, &address->sin_addr, text, sizeof text);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    if (std::string(text).rfind("127.", 0) != 0) found = text;
  }
  // `found` holds its own copy of the text, so the list can be released here.
  freeifaddrs(interfaces);
  return found;
}

// norimo-web started with exactly the given environment, its standard error in a file.
class WebProgram {
 public:
  // A `port` of nullopt leaves NORIMO_WEB_PORT out of the environment, while an empty string sets
  // it to an empty value. The tests rely on the difference: the first means the default port, the
  // second is refused.
  WebProgram(const norimo::testing::TempDir& dir, std::optional<std::string> port,
             std::string program = NORIMO_WEB_PROGRAM)
      : stderr_path_(dir / "stderr.txt") {
    // The frontend folder named here is never created, so the program has no built UI to serve.
    // Database and home lie in the temporary directory, which keeps the user's own data out of the
    // test.
    std::vector<std::string> environment = {"NORIMO_DB_PATH=" + (dir / "norimo.db").string(),
                                            "NORIMO_FRONTEND_DIST=" + (dir / "no-ui").string(),
                                            "HOME=" + dir.path().string(), "NORIMO_LOG_LEVEL=INFO"};
    if (port) environment.push_back("NORIMO_WEB_PORT=" + *port);
    // The strings are built before the fork, and the child then only points into its own copy of
    // them.
    pid_ = fork();
    if (pid_ == 0) {
      // From here the child's standard error goes to the file that error_output() reads.
      // Truncating it drops the output of an earlier program started in the same directory.
      const int err = open(stderr_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(err, STDERR_FILENO);
      std::vector<char*> envp;
      for (auto& entry : environment) envp.push_back(entry.data());
      // execve finds the end of the environment by this null pointer.
      envp.push_back(nullptr);
      char* argv[] = {program.data(), nullptr};
      // The given list replaces the inherited environment entirely, so NORIMO_ variables set for
      // the test run do not reach the program.
      execve(program.c_str(), argv, envp.data());
      // Reached only when execve failed. _exit leaves without running the exit handlers or
      // flushing the buffers copied from the test process, and 127 reaches the parent as a nonzero
      // exit status.
      _exit(127);
    }
  }
  // Kills a program that a test left running, for instance after a failed ASSERT, and reaps it so
  // that no zombie remains. Once status_ is set the process has been reaped and its pid may belong
  // to another one, so it must not be signalled.
  ~WebProgram() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  WebProgram(const WebProgram&) = delete;
  WebProgram& operator=(const WebProgram&) = delete;

  // The exit status once the program has ended within `timeout`, else nothing.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!status_ && std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      // WNOHANG makes this a poll: it returns 0 while the program still runs, and the loop sleeps
      // before asking again.
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        // Death by a signal is told apart from an exit the way shells do it: an unhandled SIGTERM
        // (15) reads as 128 + 15 = 143, while a clean stop reads as 0.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      } else {
        std::this_thread::sleep_for(10ms);
      }
    }
    // A process can be reaped only once, so the status is kept and later calls return it without
    // waiting.
    return status_;
  }

  bool wait_listening(int port) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (accepts_connections("127.0.0.1", port)) return true;
      // This also paces the loop, since wait_exit sleeps while the program is running.
      if (wait_exit(10ms)) return false;
    }
    return false;
  }

  // To be called before wait_exit has reaped the program, as the pid is no longer its own
  // afterwards.
  void signal(int number) const { kill(pid_, number); }

  // The token of the announced address http://127.0.0.1:<port>/?token=<token>, once it is
  // announced (which may come a moment after the socket accepts connections); empty when it is
  // not announced within 5 seconds.
  std::string announced_token(int port) const {
    const std::string address = "http://127.0.0.1:" + std::to_string(port) + "/?token=";
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
      // The file is read afresh on each round because the program may still be writing to it.
      const std::string output = error_output();
      if (const std::size_t at = output.find(address); at != std::string::npos) {
        const std::size_t start = at + address.size();
        // The token runs from the end of the address to the next space or line end.
        return output.substr(start, output.find_first_of(" \n", start) - start);
      }
      std::this_thread::sleep_for(20ms);
    }
    return "";
  }

  // All that the program has written to standard error so far. It can be called while the program
  // runs, and the tests add it to their failure messages.
  std::string error_output() const {
    std::ifstream in(stderr_path_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::filesystem::path stderr_path_;
  // Stays -1 if the fork failed. The destructor tests for a positive pid because kill with -1
  // would address every process the user may signal.
  pid_t pid_ = -1;
  // Empty until the program has been reaped, then its final status for good.
  std::optional<int> status_;
};

// Covers an empty value, letters, a trailing letter, a sign, a number above 65535 and a leading
// space. Each must end the program with an error that names the variable.
TEST(NorimoWeb, RefusesAPortThatIsNotADecimalNumber) {
  for (const char* port : {"", "abc", "80x", "-1", "70000", " 8080"}) {
    SCOPED_TRACE(std::string("'") + port + "'");
    norimo::testing::TempDir dir;
    WebProgram program(dir, std::string(port));
    const auto status = program.wait_exit(5s);
    ASSERT_TRUE(status.has_value());
    EXPECT_NE(*status, 0);
    EXPECT_NE(program.error_output().find("NORIMO_WEB_PORT"), std::string::npos);
    // The port is refused before a database is created.
    EXPECT_FALSE(std::filesystem::exists(dir / "norimo.db"));
  }
}

// Each signal gets a program, directory and port of its own, so the second round does not depend
// on how the first one ended.
TEST(NorimoWeb, ServesOnLoopbackOnlyAndStopsCleanlyOnSignals) {
  for (const int stop_signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(stop_signal);
    norimo::testing::TempDir dir;
    const int port = free_loopback_port();
    WebProgram program(dir, std::to_string(port));
    ASSERT_TRUE(program.wait_listening(port)) << program.error_output();

    const std::string token = program.announced_token(port);
    // A token that was not announced in time is empty and fails here too, with the program's
    // output in the message.
    ASSERT_EQ(token.size(), 43u) << program.error_output();

    httplib::Client client("127.0.0.1", port);
    // This client has no default headers, so the first request goes without the token and must be
    // turned away. The same path with the token then answers.
    const auto refused = client.Get("/api/receipts");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 401);
    const auto answer = client.Get("/api/receipts", {{"Authorization", "Bearer " + token}});
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    // The root page answers without a token. As the frontend folder does not exist, it is the
    // plain text of the dev server.
    EXPECT_EQ(client.Get("/")->body.rfind("norimo dev server.", 0), 0u);
    // A server bound to all interfaces would accept a connection on this address. On a machine
    // with loopback only there is nothing to try, and the check is left out.
    if (const auto other = non_loopback_ipv4()) {
      EXPECT_FALSE(accepts_connections(*other, port)) << *other;
    }

    program.signal(stop_signal);
    // Status 0 shows that the program handled the signal, as being killed by it would read as 143
    // for SIGTERM or 130 for SIGINT.
    EXPECT_EQ(program.wait_exit(5s), std::optional<int>(0)) << program.error_output();
  }
}

// The address a user bookmarked keeps working: the token is kept beside the database, the
// owner's alone, and remade only when the file no longer holds one.
TEST(NorimoWeb, KeepsItsAccessTokenBesideTheDatabase) {
  norimo::testing::TempDir dir;
  // One full run on the shared directory: start, read the announced token, stop and wait for the
  // end. Waiting matters because the next run must find only what this one left on disk. The port
  // is chosen anew each time, so a token that stays the same cannot come from the port.
  const auto start = [&dir] {
    const int port = free_loopback_port();
    WebProgram program(dir, std::to_string(port));
    std::string token = program.announced_token(port);
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait_exit(5s), std::optional<int>(0)) << program.error_output();
    return token;
  };
  const std::filesystem::path file = dir / "web-token";
  const std::string first = start();
  ASSERT_EQ(first.size(), 43u);
  std::ifstream stored(file);
  std::string kept;
  // Reading a word skips the line end, so the comparison is with the token alone.
  stored >> kept;
  EXPECT_EQ(kept, first);
  struct stat info {};
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  // The mask also covers the setuid, setgid and sticky bits, so the mode must be exactly read and
  // write for the owner.
  EXPECT_EQ(info.st_mode & 07777, 0600u);

  EXPECT_EQ(start(), first);

  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // next start reads it.
  std::ofstream(file, std::ios::trunc) << "not a token\n";
  const std::string remade = start();
  EXPECT_EQ(remade.size(), 43u);
  EXPECT_NE(remade, first);
  // With the file gone the program cannot know the earlier token and has to make a new one, unlike
  // the second start above, which found it.
  std::filesystem::remove(file);
  EXPECT_NE(start(), remade);
}

// A copy of the program without the image module beside it keeps photos and hands them back as
// stored, and says that it cannot render them: 503, or a refused box it cannot check.
TEST(NorimoWeb, WithoutItsImageModuleItKeepsPhotosButCannotRenderThem) {
  norimo::testing::TempDir dir;
  // Only the executable is copied to this directory, so the image module is not beside it when the
  // program looks there.
  const std::filesystem::path lone = dir / "elsewhere" / "bin" / "norimo-web";
  std::filesystem::create_directories(lone.parent_path());
  std::filesystem::copy_file(NORIMO_WEB_PROGRAM, lone);
  const int port = free_loopback_port();
  WebProgram program(dir, std::to_string(port), lone.string());
  ASSERT_TRUE(program.wait_listening(port)) << program.error_output();
  const std::string token = program.announced_token(port);
  httplib::Client client("127.0.0.1", port);
  client.set_default_headers({{"Authorization", "Bearer " + token}});

  // The photo routes hang off a receipt, so one is registered first and its id goes into the path.
  const auto registered = client.Post(
      "/api/receipts",
      norimo::Json{{"receipts", {norimo::testing::numbered_receipt(1)}}, {"allowWarnings", true}}
          .dump(),
      "application/json");
  ASSERT_TRUE(registered && registered->status == 200);
  const std::string photo =
      "/api/receipts/" +
      norimo::Json::parse(registered->body)["results"][0]["id"].get<std::string>() + "/photo";
  const std::string png = norimo::testing::tiny_png();
  ASSERT_EQ(client.Put(photo.c_str(), png, "image/png")->status, 200);
  const auto original = client.Get(photo.c_str());
  ASSERT_TRUE(original);
  EXPECT_EQ(original->status, 200);
  // Comparing inside EXPECT_TRUE keeps the raw image bytes out of the failure message.
  EXPECT_TRUE(original->body == png);

  // Both the full view and the thumbnail need the module. The error must name the file that could
  // not be loaded, so that whoever runs the program knows what to put back.
  for (const std::string& view : {photo + "/view", photo + "/view?max=96"}) {
    SCOPED_TRACE(view);
    const auto answer = client.Get(view.c_str());
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 503);
    const norimo::Json error = norimo::Json::parse(answer->body)["error"];
    EXPECT_EQ(error["code"], "imaging_unavailable");
    EXPECT_NE(error["message"].get<std::string>().find("norimo-imaging.so"), std::string::npos);
  }
  // An area can only be checked against the size of the photo, which takes the module. The upload
  // is therefore refused instead of storing an unchecked box.
  const auto boxed = client.Put((photo + "?bbox=0,0,1,1").c_str(), png, "image/png");
  ASSERT_TRUE(boxed);
  const norimo::Json refused = norimo::Json::parse(boxed->body)["error"];
  EXPECT_EQ(refused["code"], "validation_error") << boxed->body;
  EXPECT_NE(refused["message"].get<std::string>().find("を確かめられません"), std::string::npos);
  EXPECT_NE(program.error_output().find("cannot load the image module"), std::string::npos);
}

// The only test on a fixed port, so it is skipped when something else on the machine holds that
// port.
TEST(NorimoWeb, ListensOn18765WhenNoPortIsSet) {
  if (!port_is_free(18765)) GTEST_SKIP() << "port 18765 is in use on this machine";
  norimo::testing::TempDir dir;
  WebProgram program(dir, std::nullopt);
  ASSERT_TRUE(program.wait_listening(18765)) << program.error_output();
  program.signal(SIGTERM);
  EXPECT_EQ(program.wait_exit(5s), std::optional<int>(0));
}

TEST(NorimoWeb, APortInUseEndsTheProgramWithAnError) {
  norimo::testing::TempDir first_dir;
  const int port = free_loopback_port();
  WebProgram first(first_dir, std::to_string(port));
  ASSERT_TRUE(first.wait_listening(port));
  // The second program gets a directory of its own, so the port is all that the two share and the
  // failure can only come from it.
  norimo::testing::TempDir second_dir;
  WebProgram second(second_dir, std::to_string(port));
  const auto status = second.wait_exit(5s);
  ASSERT_TRUE(status.has_value());
  EXPECT_NE(*status, 0);
  // The first program must have been left undisturbed by the failed one and still stop cleanly.
  first.signal(SIGTERM);
  EXPECT_EQ(first.wait_exit(5s), std::optional<int>(0));
}

}  // namespace
