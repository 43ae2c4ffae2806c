/*
 * Turns JSON values and refusals into HTTP responses. The kind of a refusal fixes the status, and
 * normally the code in the body too, through two parallel switches that must be extended together
 * when a kind is added. Every answer written here ends in answer_json, which is the one place that
 * sets status, text and media type. For example, NoRoute with an empty member gives 404 and an
 * error object holding "not_found" and the message.
 */
#include "http/http_answers.h"

#include <httplib.h>

namespace norimo::http {

int refusal_status(RefusalKind kind) {
  switch (kind) {
    case RefusalKind::MalformedBody:
      return 400;
    case RefusalKind::Unauthorized:
      return 401;
    case RefusalKind::ForeignHost:
    case RefusalKind::ForeignOrigin:
      return 403;
    case RefusalKind::NoRoute:
    case RefusalKind::Missing:
      return 404;
    case RefusalKind::TooLarge:
      return 413;
    case RefusalKind::UnsupportedMediaType:
      return 415;
    case RefusalKind::InvalidRequest:
    case RefusalKind::Unprocessable:
      return 422;
    case RefusalKind::InternalError:
      return 500;
    case RefusalKind::Unavailable:
      return 503;
  }
  // Reached only by a value outside the enumerators. The switch has no default, so compilers can
  // warn when a new kind is left out.
  return 500;
}

std::string_view refusal_code(RefusalKind kind) {
  switch (kind) {
    case RefusalKind::MalformedBody:
    case RefusalKind::InvalidRequest:
      return "invalid_request";
    case RefusalKind::Unauthorized:
      return "unauthorized";
    case RefusalKind::ForeignHost:
      return "forbidden_host";
    case RefusalKind::ForeignOrigin:
      return "forbidden_origin";
    case RefusalKind::NoRoute:
    case RefusalKind::Missing:
      return "not_found";
    case RefusalKind::TooLarge:
      return "too_large";
    case RefusalKind::UnsupportedMediaType:
      return "unsupported_media_type";
    case RefusalKind::Unprocessable:
      return "unprocessable";
    case RefusalKind::InternalError:
      return "internal_error";
    case RefusalKind::Unavailable:
      return "unavailable";
  }
  return "internal_error";
}

Json refusal_body(const Refusal& refusal) {
  Json error = Json::object();
  error["code"] = refusal_code(refusal.kind);
  error["message"] = refusal.message;
  if (!refusal.member.empty()) error["member"] = refusal.member;
  // The nested braces make a one-member object, not an array, because the inner list is a pair
  // starting with a string.
  return Json{{"error", std::move(error)}};
}

std::string json_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void answer_json(httplib::Response& res, const Json& body, int status) {
  res.status = status;
  res.set_content(json_text(body), JSON_MEDIA_TYPE);
}

void answer_refusal(httplib::Response& res, const Refusal& refusal) {
  answer_json(res, refusal_body(refusal), refusal_status(refusal.kind));
}

void answer_refusal(httplib::Response& res, RefusalKind kind, Json error) {
  answer_json(res, Json{{"error", std::move(error)}}, refusal_status(kind));
}

}  // namespace norimo::http
