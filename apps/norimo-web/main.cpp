// norimo-web: the web host on its own, for a browser, on 127.0.0.1 only.
// NORIMO_WEB_PORT chooses the port (decimal digits; default 18765). SIGINT and SIGTERM stop it
// cleanly: requests in progress finish, then the program exits with status 0. `--help` and
// `--version` answer at once and start nothing; any other argument stops it with status 2.
#include "http/standalone.h"
#include "norimo/platform/logging.h"
#include "norimo/platform/program_manual.h"

int main(int argc, char** argv) {
  const auto& manual = norimo::program_manual(norimo::Program::Web);
  if (const auto status =
          norimo::answer_without_running(manual, norimo::read_command_line(manual, argc, argv))) {
    return *status;
  }
  norimo::configure_logging();
  return norimo::http::run_standalone();
}
