// norimo-app: the desktop window. Logging is set up before anything else runs; a failure
// that ends the program (the server did not start, no display) is written to standard error
// and ends it with status 1. `--help` and `--version` answer at once and open nothing; any
// other argument stops it with status 2.
#include <exception>
#include <iostream>

#include "desktop/app.h"
#include "norimo/platform/logging.h"
#include "norimo/platform/program_manual.h"

int main(int argc, char** argv) {
  const auto& manual = norimo::program_manual(norimo::Program::App);
  if (const auto status =
          norimo::answer_without_running(manual, norimo::read_command_line(manual, argc, argv))) {
    return *status;
  }
  norimo::configure_logging();
  try {
    return norimo::desktop::main();
  } catch (const std::exception& failure) {
    std::cerr << "norimo-app: " << failure.what() << std::endl;
    return 1;
  }
}
