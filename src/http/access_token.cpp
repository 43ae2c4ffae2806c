#include "http/access_token.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "norimo/platform/file_descriptor.h"
#include "norimo/platform/logging.h"
#include "norimo/platform/private_files.h"
#include "norimo/platform/replacing_file.h"
#include "norimo/storage/storage.h"

namespace norimo::http {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t TOKEN_BYTES = 32;
constexpr std::size_t TOKEN_LENGTH = 43;  // base64 of 32 bytes without the one '=' of padding

const Logger& logger() {
  static const Logger instance("norimo.web");
  return instance;
}

std::string system_message(int error_number) {
  return std::generic_category().message(error_number);
}

// The token in the file, or nothing when the file is missing, unreadable or holds something
// else. A token file that group or others can open is narrowed: the token is a password.
std::optional<std::string> read_token(const fs::path& path) {
  const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) {
    if (errno != ENOENT) {
      logger().warning("cannot read " + path.string() + " (" + system_message(errno) +
                       "); making a new access token");
    }
    return std::nullopt;
  }
  std::array<char, 128> buffer{};
  ssize_t got;
  do {
    got = ::read(fd.get(), buffer.data(), buffer.size());
  } while (got < 0 && errno == EINTR);
  if (got < 0) return std::nullopt;
  std::string_view text(buffer.data(), static_cast<std::size_t>(got));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.remove_suffix(1);
  }
  if (!is_access_token(text)) {
    logger().warning(path.string() + " does not hold an access token; making a new one");
    return std::nullopt;
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) == 0 && (info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    if (::fchmod(fd.get(), PRIVATE_FILE_MODE) == 0) {
      logger().warning(path.string() + " was readable by other accounts; made it private");
    }
  }
  return std::string(text);
}

// Writes `token` to a private file named `path` (replacing_file.h): replacing what is there
// when `replace`, else only when nothing is there yet (another process starting at the same
// moment may have been first). Returns 0, or the errno value of the failing step (EEXIST:
// someone else's token is there now).
int store_token(const fs::path& path, const std::string& token, bool replace) {
  try {
    ReplacingFile file(path);
    file.write(token + "\n");
    if (replace) {
      file.commit();
    } else if (!file.commit_if_absent()) {
      return EEXIST;
    }
  } catch (const std::system_error& failure) {
    return failure.code().value();
  }
  return 0;
}

}  // namespace

std::string new_access_token() {
  std::array<unsigned char, TOKEN_BYTES> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    throw std::runtime_error("the random generator failed to make an access token");
  }
  // EVP_EncodeBlock writes standard base64 with padding and a terminating NUL.
  std::array<unsigned char, 4 * ((TOKEN_BYTES + 2) / 3) + 1> encoded{};
  const int length = EVP_EncodeBlock(encoded.data(), bytes.data(), static_cast<int>(bytes.size()));
  OPENSSL_cleanse(bytes.data(), bytes.size());
  std::string token(reinterpret_cast<const char*>(encoded.data()),
                    static_cast<std::size_t>(length));
  OPENSSL_cleanse(encoded.data(), encoded.size());
  while (!token.empty() && token.back() == '=') token.pop_back();
  std::replace(token.begin(), token.end(), '+', '-');
  std::replace(token.begin(), token.end(), '/', '_');
  return token;
}

bool is_access_token(std::string_view text) {
  return text.size() == TOKEN_LENGTH && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '_';
         });
}

fs::path access_token_path(const fs::path& db_path) {
  return db_path.parent_path() / ACCESS_TOKEN_FILE_NAME;
}

std::string load_or_create_access_token(const fs::path& token_path) {
  std::error_code ignored;
  const bool present = fs::symlink_status(token_path, ignored).type() != fs::file_type::not_found;
  if (auto token = read_token(token_path)) return *std::move(token);

  std::string token = new_access_token();
  int error_number = 0;
  try {
    create_private_directories(token_path.parent_path());
    error_number = store_token(token_path, token, present);
  } catch (const std::system_error& failure) {
    error_number = failure.code().value();
  }
  if (error_number == EEXIST) {
    if (auto theirs = read_token(token_path)) return *std::move(theirs);
    error_number = store_token(token_path, token, true);
  }
  if (error_number != 0) {
    logger().warning("cannot store the access token in " + token_path.string() + " (" +
                     system_message(error_number) +
                     "); this run uses a new token that the next start will not know");
  }
  return token;
}

std::string host_access_token() {
  const fs::path db_path = default_db_path();
  secure_database_location(db_path, database_path_chosen_by_user());
  return load_or_create_access_token(access_token_path(db_path));
}

bool token_matches(std::string_view expected, std::string_view presented) {
  if (expected.empty() || presented.size() != expected.size()) return false;
  return CRYPTO_memcmp(expected.data(), presented.data(), expected.size()) == 0;
}

}  // namespace norimo::http
