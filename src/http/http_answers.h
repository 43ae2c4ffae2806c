// How the HTTP side writes its answers: JSON bodies, and the error envelopes of the HTTP
// layer's own refusals (one table of refusal kinds, one builder).
//
// A refusal body is {"error": {"code", "message"[, "member"]}}: "member" names the offending
// request member, parameter or header when there is one.
// Pure; any thread.
#pragma once

#include <string>

#include "norimo/model/models.h"

namespace httplib {
struct Response;
}

namespace norimo::http {

enum class RefusalKind {
  MalformedBody,         // 400: the body is not JSON
  Unauthorized,          // 401: an API request without the host's access token
  ForeignHost,           // 403: the Host header does not name this server
  ForeignOrigin,         // 403: the Origin header is neither ours nor allowed
  NoRoute,               // 404: nothing answers this path
  Missing,               // 404: the thing the path names (a receipt's photo) is not there
  TooLarge,              // 413: the body is over the endpoint's limit
  UnsupportedMediaType,  // 415: the body's media type or content is not one the endpoint takes
  InvalidRequest,        // 422: the request does not match the endpoint's declarations
  Unprocessable,         // 422: the thing the path names cannot be used (a photo that does not
                         //      decode, or too big to decode)
  InternalError,         // 500: a database or file-system failure
  Unavailable,           // 503: a part the answer needs is not there now (the imaging module)
};

struct Refusal {
  RefusalKind kind;
  std::string message;
  std::string member;  // empty when no single member is at fault
};

int refusal_status(RefusalKind kind);
std::string_view refusal_code(RefusalKind kind);
Json refusal_body(const Refusal& refusal);

// Media type of every JSON answer. Answers go uncompressed: the HTTP library would otherwise
// Brotli-compress each plain "application/json" answer at its highest quality, which costs far
// more time than sending the bytes over loopback; it leaves types with parameters alone.
inline constexpr const char* JSON_MEDIA_TYPE = "application/json; charset=utf-8";

// UTF-8 text of a JSON value; invalid UTF-8 inside strings is replaced, never thrown on.
std::string json_text(const Json& value);

// Sets status 200 (or `status`) and the JSON body with media type application/json.
void answer_json(httplib::Response& res, const Json& body, int status = 200);
void answer_refusal(httplib::Response& res, const Refusal& refusal);
// A refusal whose error object says more than its kind's code (e.g. {"code": "not_an_image",
// "message"} for UnsupportedMediaType): the kind gives the status, `error` is the body's error.
void answer_refusal(httplib::Response& res, RefusalKind kind, Json error);

}  // namespace norimo::http
