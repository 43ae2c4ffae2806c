#include "http/streamed_answer.h"

#include <exception>
#include <utility>

#include "norimo/platform/logging.h"

namespace norimo::http {
namespace {

const Logger log("norimo.api");

}  // namespace

void answer_streamed(httplib::Response& res, const char* media_type, std::string what,
                     BodyWriter write_body) {
  res.status = 200;
  res.set_chunked_content_provider(
      media_type, [what = std::move(what), write_body = std::move(write_body)](
                      std::size_t /*offset*/, httplib::DataSink& sink) {
        // The whole body in one call: answering false without sink.done() makes the library
        // close the connection instead of sending the last chunk.
        try {
          const bool complete = write_body(
              [&sink](std::string_view piece) { return sink.write(piece.data(), piece.size()); });
          if (!complete) return false;  // the client is gone
        } catch (const std::exception& failure) {
          log.error(what + " failed after part of it was sent: " + failure.what());
          return false;
        }
        sink.done();
        return true;
      });
}

}  // namespace norimo::http
