// norimo-web: the web host on its own, for a browser, on 127.0.0.1 only.
// NORIMO_WEB_PORT chooses the port (decimal digits; default 18765). SIGINT and SIGTERM stop it
// cleanly: requests in progress finish, then the program exits with status 0.
#include "http/standalone.h"
#include "norimo/platform/logging.h"

int main() {
  norimo::configure_logging();
  return norimo::http::run_standalone();
}
