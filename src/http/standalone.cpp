#include "http/standalone.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "http/access_guard.h"
#include "http/web.h"

namespace norimo::http {
namespace {

constexpr const char* LOOPBACK = "127.0.0.1";

std::optional<int> port_from_environment() {
  const char* value = std::getenv("NORIMO_WEB_PORT");
  if (value == nullptr) return DEFAULT_PORT;
  return parse_port(value);
}

}  // namespace

int run_standalone() {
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

  WebHost host(LOOPBACK, *port);
  std::atomic<bool> finished{false};
  bool served = false;
  std::thread server_thread([&] {
    served = host.run();
    finished = true;
  });

  // Look often until the address is announced, then only as often as a stop needs.
  bool announced = false;
  const timespec starting_poll{0, 10'000'000};
  const timespec serving_poll{0, 100'000'000};
  while (!finished) {
    if (!announced && host.started()) {
      // The address carries the access token: opening it gives the browser the cookie.
      std::cerr << "norimo-web: serving http://" << LOOPBACK << ":" << host.port() << "/?"
                << TOKEN_QUERY_PARAMETER << "=" << host.settings().access_token
                << " (open this address in your browser; Ctrl+C stops it)" << std::endl;
      announced = true;
    }
    if (sigtimedwait(&stop_signals, nullptr, announced ? &serving_poll : &starting_poll) > 0) {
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

}  // namespace norimo::http
