// norimo-app: the desktop window. Logging is set up before anything else runs; a failure
// that ends the program (the server did not start, no display) is written to standard error
// and ends it with status 1.
#include <exception>
#include <iostream>

#include "desktop/app.h"
#include "norimo/platform/logging.h"

int main() {
  norimo::configure_logging();
  try {
    return norimo::desktop::main();
  } catch (const std::exception& failure) {
    std::cerr << "norimo-app: " << failure.what() << std::endl;
    return 1;
  }
}
