// norimo-web: the web host on its own, for a browser, on 127.0.0.1 only.
// NORIMO_WEB_PORT chooses the port (decimal digits; default 18765). SIGINT and SIGTERM stop it
// cleanly: requests in progress finish, then the program exits with status 0.
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "http/web.h"
#include "norimo/logging.h"

namespace {

constexpr const char* LOOPBACK = "127.0.0.1";

std::optional<int> port_from_environment() {
  const char* value = std::getenv("NORIMO_WEB_PORT");
  if (value == nullptr) return norimo::http::DEFAULT_PORT;
  return norimo::http::parse_port(value);
}

}  // namespace

int main() {
  norimo::configure_logging();
  const std::optional<int> port = port_from_environment();
  if (!port) {
    std::cerr << "norimo-web: NORIMO_WEB_PORT must be a decimal port number (0-65535), got '"
              << std::getenv("NORIMO_WEB_PORT") << "'\n";
    return 2;
  }

  // Every thread inherits this mask, so the stop signals reach only the wait below.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  norimo::http::WebHost host(LOOPBACK, *port);
  std::atomic<bool> finished{false};
  bool served = false;
  std::thread server_thread([&] {
    served = host.run();
    finished = true;
  });

  bool announced = false;
  const timespec poll_interval{0, 100'000'000};
  while (!finished) {
    if (!announced && host.started()) {
      std::cerr << "norimo-web: serving http://" << LOOPBACK << ":" << host.port()
                << "/ (Ctrl+C stops it)" << std::endl;
      announced = true;
    }
    if (sigtimedwait(&stop_signals, nullptr, &poll_interval) > 0) {
      host.request_shutdown();
      break;
    }
  }
  server_thread.join();
  if (!served) {
    std::cerr << "norimo-web: cannot listen on " << LOOPBACK << ":" << *port << "\n";
    return 1;
  }
  return 0;
}
