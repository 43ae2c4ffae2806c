// The web host on its own (norimo-web): serves the API and the web UI on 127.0.0.1 only, at
// the port of NORIMO_WEB_PORT (decimal digits; DEFAULT_PORT when unset), until SIGINT or
// SIGTERM. The address, with the access token, is announced on standard error once the host
// accepts requests.
//
// Call from the main thread before any other thread exists: the stop signals are blocked for
// the whole process and awaited here. Returns the process exit status: 0 after a signal,
// 1 when the port cannot be bound, 2 when NORIMO_WEB_PORT is not a decimal port number.
#pragma once

namespace norimo::http {

int run_standalone();

}  // namespace norimo::http
