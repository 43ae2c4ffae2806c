// The access check of the web host: every request under /api must present the host's access
// token (access_token.h), as `Authorization: Bearer <token>` (scripts, the desktop window's
// helpers) or as the access cookie that a browser gets by opening the address with the token,
// `http://127.0.0.1:<port>/?token=<token>`. The web UI's own files are served without it; the
// page then finds the API answering 401 and tells the user which address to open.
//
// The cookie is named after the port (norimo_token_<port>): cookies do not tell ports apart,
// and two hosts on one machine must not overwrite each other's. It is HttpOnly (page scripts
// never see the token), SameSite=Strict (no other site's page or form sends it) and lives for
// the browser session.
//
// Pure functions of their arguments; any thread.
#pragma once

#include <string>
#include <string_view>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace norimo::http {

inline constexpr std::string_view TOKEN_QUERY_PARAMETER = "token";
inline constexpr std::string_view UNAUTHORIZED_MESSAGE =
    "アクセス用のトークンがないか、正しくありません。make run または norimo-web "
    "が表示したアドレス（?token= 付き）をブラウザーで開くか、Authorization: Bearer "
    "ヘッダーでトークンを送ってください。";

// True for /api and every path under /api/.
bool is_api_path(std::string_view path);

std::string access_cookie_name(int port);

// The cookie that the address with the token sets.
std::string access_cookie(std::string_view token, int port);

// True when the request's Authorization header carries `token` as its Bearer credential or its
// access cookie for `port` holds it; compared in constant time. An empty `token` matches nothing.
bool presents_token(const httplib::Request& req, std::string_view token, int port);

// Answers 401 with the error envelope {"error": {"code": "unauthorized", "message": ...}}.
void answer_unauthorized(httplib::Response& res);

// The request target (path and query, as sent) without its `token` query parameters; a path
// that a browser would read as another host's address ("//host", "/\host") is reduced to "/".
std::string address_without_token(std::string_view target);

// Answers the opening of the address with the token: sets the access cookie when the token is
// the host's (nothing otherwise) and redirects 303 to the same address without the token.
void answer_token_address(const httplib::Request& req, httplib::Response& res,
                          std::string_view token, int port);

}  // namespace norimo::http
