// Answers whose body is written while it is produced (the JSON export), sent with chunked
// transfer encoding so that no length has to be known, and nothing is held in memory but the
// piece being sent.
//
// A body that cannot be finished (its writer throws or stops) must not reach the client as a
// complete one: the connection is then closed before the chunked body's last chunk, which every
// HTTP client reports as a failed download. The failure is logged; the status (200) and headers
// have gone out already and cannot say so.
//
// Thread-safety: no state of its own; any thread.
#pragma once

#include <httplib.h>

#include <functional>
#include <string>

#include "norimo/flows/export_stream.h"

namespace norimo::http {

// Writes the whole body to the sink; answers false when the sink stopped it (client gone).
using BodyWriter = std::function<bool(const ExportSink& sink)>;

// Sets `res` to a 200 answer of `media_type` whose body `write_body` writes when it is sent.
// `what` names the body in the log line of a failure.
void answer_streamed(httplib::Response& res, const char* media_type, std::string what,
                     BodyWriter write_body);

}  // namespace norimo::http
