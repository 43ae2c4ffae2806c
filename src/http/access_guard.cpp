#include "http/access_guard.h"

#include <httplib.h>

#include <cctype>

#include "http/access_token.h"
#include "http/http_answers.h"
#include "http/request_records.h"

namespace norimo::http {

namespace {

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// The credential of "Bearer <credential>"; empty for any other scheme.
std::string_view bearer_credential(std::string_view authorization) {
  authorization = trimmed_of_ows(authorization);
  const std::size_t space = authorization.find(' ');
  if (space == std::string_view::npos) return {};
  if (!equals_ignoring_case(authorization.substr(0, space), "Bearer")) return {};
  return trimmed_of_ows(authorization.substr(space + 1));
}

// True when one of the "name=value" pairs of a Cookie header is `name` with a matching value.
bool cookie_matches(std::string_view header, std::string_view name, std::string_view token) {
  bool found = false;
  while (!header.empty()) {
    const std::size_t end = header.find(';');
    const std::string_view pair = trimmed_of_ows(header.substr(0, end));
    const std::size_t equals = pair.find('=');
    if (equals != std::string_view::npos && trimmed_of_ows(pair.substr(0, equals)) == name) {
      std::string_view value = trimmed_of_ows(pair.substr(equals + 1));
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
      }
      found = token_matches(token, value) || found;
    }
    if (end == std::string_view::npos) break;
    header.remove_prefix(end + 1);
  }
  return found;
}

bool is_token_parameter(std::string_view pair) {
  const std::string_view name = pair.substr(0, pair.find('='));
  return name == TOKEN_QUERY_PARAMETER;
}

}  // namespace

bool is_api_path(std::string_view path) {
  return path == "/api" || path.starts_with("/api/");
}

std::string access_cookie_name(int port) {
  return "norimo_token_" + std::to_string(port);
}

std::string access_cookie(std::string_view token, int port) {
  return access_cookie_name(port) + "=" + std::string(token) +
         "; HttpOnly; SameSite=Strict; Path=/";
}

bool presents_token(const httplib::Request& req, std::string_view token, int port) {
  if (token.empty()) return false;
  const auto authorizations = req.headers.equal_range("Authorization");
  for (auto it = authorizations.first; it != authorizations.second; ++it) {
    if (token_matches(token, bearer_credential(it->second))) return true;
  }
  const std::string name = access_cookie_name(port);
  const auto cookies = req.headers.equal_range("Cookie");
  for (auto it = cookies.first; it != cookies.second; ++it) {
    if (cookie_matches(it->second, name, token)) return true;
  }
  return false;
}

void answer_unauthorized(httplib::Response& res) {
  answer_refusal(res, Refusal{RefusalKind::Unauthorized, std::string(UNAUTHORIZED_MESSAGE), ""});
  res.set_header("WWW-Authenticate", "Bearer realm=\"norimo\"");
}

std::string address_without_token(std::string_view target) {
  const std::size_t question = target.find('?');
  std::string_view path = target.substr(0, question);
  // "//evil.test/" or "/\evil.test/" in a Location header leads to another host.
  if (path.empty() || path.front() != '/' ||
      (path.size() > 1 && (path[1] == '/' || path[1] == '\\'))) {
    path = "/";
  }
  std::string address(path);
  if (question == std::string_view::npos) return address;
  std::string_view query = target.substr(question + 1);
  std::string kept;
  while (true) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    if (!pair.empty() && !is_token_parameter(pair)) {
      if (!kept.empty()) kept += '&';
      kept += pair;
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  if (!kept.empty()) address += "?" + kept;
  return address;
}

void answer_token_address(const httplib::Request& req, httplib::Response& res,
                          std::string_view token, int port) {
  if (token_matches(token, req.get_param_value(std::string(TOKEN_QUERY_PARAMETER).c_str()))) {
    res.set_header("Set-Cookie", access_cookie(token, port));
  }
  // The address bar, the history and the Referer of later requests keep no token.
  res.status = 303;
  res.set_header("Location", address_without_token(req.target));
  res.set_header("Cache-Control", "no-store");
  res.set_header("Referrer-Policy", "no-referrer");
}

}  // namespace norimo::http
