// The web host's access token: the secret that every API request must present, so that other
// accounts on the same machine, which can reach the loopback port too, cannot read or change the
// receipt book through it.
//
// A token is 32 random bytes from OpenSSL's generator, written base64url without padding (43
// characters). It is kept in the file `web-token` beside the database, 0600, so that the address
// the user bookmarked and the scripts that send it keep working from one start to the next; a
// new one is made when the file is missing or does not hold a token.
//
// No shared state; any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace norimo::http {

inline constexpr std::string_view ACCESS_TOKEN_FILE_NAME = "web-token";

// A fresh token. Throws std::runtime_error when the random generator fails.
std::string new_access_token();

// True for the text of a token: 43 characters of the base64url alphabet.
bool is_access_token(std::string_view text);

// `web-token` in the directory of `db_path`.
std::filesystem::path access_token_path(const std::filesystem::path& db_path);

// The token kept at `token_path`, or a new one stored there (its directory created 0700 when
// missing). When it cannot be stored, the new token is used for this run only and a WARNING
// says why; never throws for a file-system failure.
std::string load_or_create_access_token(const std::filesystem::path& token_path);

// The token for the web host of this process: the one beside the default database
// (NORIMO_DB_PATH or ~/.norimo/norimo.db), after that place was made private
// (private_files.h).
std::string host_access_token();

// Compares in time independent of where the texts differ. An empty `expected` matches nothing.
bool token_matches(std::string_view expected, std::string_view presented);

}  // namespace norimo::http
