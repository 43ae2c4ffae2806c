/*
 * Checks the address of the page, the choice of a port and the wait for the web server, each apart
 * and without a window. Only the last test runs a server, on a thread of its own.
 */
#include "desktop/app.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace norimo::desktop {
namespace {

TEST(WindowUrl, QueryOnlyOnMacos) {
  EXPECT_EQ(window_url(4242, false), "http://127.0.0.1:4242");
  EXPECT_EQ(window_url(4242, true), "http://127.0.0.1:4242?platform=macos-unified");
  EXPECT_EQ(window_url(4242, false, "tok"), "http://127.0.0.1:4242/?token=tok");
  EXPECT_EQ(window_url(4242, true, "tok"),
            "http://127.0.0.1:4242/?token=tok&platform=macos-unified");
}

TEST(FindFreePort, GivesABindableLoopbackPort) {
  const int port = find_free_port();
  ASSERT_GT(port, 0);
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Binding works only if find_free_port() has let go of the port before returning it.
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
}

TEST(WaitForServer, ReturnsOnceStartedAndFailsAfterTheTimeout) {
  http::WebHost idle("127.0.0.1", 0, http::WebSettings{});
  try {
    wait_for_server(idle, std::chrono::milliseconds(200));
    ADD_FAILURE() << "a server that never runs cannot have started";
  } catch (const std::runtime_error& failure) {
    EXPECT_THAT(failure.what(), ::testing::HasSubstr("did not start within"));
  }

  http::WebHost host("127.0.0.1", 0, http::WebSettings{});
  // run() keeps its thread until request_shutdown(), so that call must come before the join, or
  // the join would never return.
  std::thread server([&host] { host.run(); });
  EXPECT_NO_THROW(wait_for_server(host));
  EXPECT_TRUE(host.started());
  host.request_shutdown();
  server.join();
}

}  // namespace
}  // namespace norimo::desktop
