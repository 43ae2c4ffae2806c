/*
 * Turns a request path into a file on disk and streams that file into an HTTP answer.
 * confined_file decides whether a path may be served and gives its canonical form, media_type_for
 * derives the content type from the extension, and answer_file opens the file and hands the
 * library a provider that reads it piece by piece. Calls share no mutable state: each answer owns
 * its stream, so two clients fetching one file do not move each other's read position.
 */
#include "http/static_files.h"

#include <httplib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <memory>
#include <utility>

namespace norimo::http {

namespace fs = std::filesystem;

namespace {

bool has_parent_step(std::string_view relative) {
  // Compares whole segments: "a/../b" is caught, "a..b" is not. In the last segment find gives
  // npos, which min turns into the size; start then becomes size + 1 and ends the loop.
  std::size_t start = 0;
  while (start <= relative.size()) {
    const std::size_t end = std::min(relative.find('/', start), relative.size());
    if (relative.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

// True when `inner` is `outer` itself or lies below it; both canonical.
bool lies_within(const fs::path& inner, const fs::path& outer) {
  // Compares path components, not characters: /srv/web-old does not lie below /srv/web although
  // its text begins the same.
  const auto [outer_end, inner_at] =
      std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
  (void)inner_at;
  return outer_end == outer.end();
}

constexpr std::array<std::pair<std::string_view, std::string_view>, 20> MEDIA_TYPES = {{
    {".html", "text/html; charset=utf-8"},
    {".htm", "text/html; charset=utf-8"},
    {".js", "application/javascript"},
    {".mjs", "application/javascript"},
    {".css", "text/css; charset=utf-8"},
    {".json", "application/json"},
    {".map", "application/json"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".webp", "image/webp"},
    {".ico", "image/x-icon"},
    {".woff", "font/woff"},
    {".woff2", "font/woff2"},
    {".ttf", "font/ttf"},
    {".txt", "text/plain; charset=utf-8"},
    {".wasm", "application/wasm"},
    {".webmanifest", "application/manifest+json"},
}};

constexpr std::size_t CHUNK_BYTES = 64 * 1024;

}  // namespace

std::optional<fs::path> confined_file(const fs::path& root, std::string_view relative) {
  while (relative.starts_with('/')) relative.remove_prefix(1);
  if (relative.empty() || has_parent_step(relative)) return std::nullopt;
  if (relative.find('\0') != std::string_view::npos ||
      relative.find('\\') != std::string_view::npos) {
    return std::nullopt;
  }
  std::error_code error;
  const fs::path canonical_root = fs::canonical(root, error);
  if (error) return std::nullopt;
  // canonical resolves symbolic links and fails on a missing file, so the containment test below
  // judges the real location and not the spelling of the request.
  const fs::path candidate = fs::canonical(canonical_root / fs::path(relative), error);
  if (error || !lies_within(candidate, canonical_root) || candidate == canonical_root) {
    return std::nullopt;
  }
  if (!fs::is_regular_file(candidate, error)) return std::nullopt;
  return candidate;
}

std::string media_type_for(const fs::path& file) {
  std::string extension = file.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& [suffix, media_type] : MEDIA_TYPES) {
    if (suffix == extension) return std::string(media_type);
  }
  return "application/octet-stream";
}

bool answer_file(httplib::Response& res, const fs::path& file, const std::string& media_type) {
  auto stream = std::make_shared<std::ifstream>(file, std::ios::binary);
  if (!*stream) return false;
  stream->seekg(0, std::ios::end);
  const std::streamoff length = stream->tellg();
  stream->seekg(0, std::ios::beg);
  if (length < 0 || !*stream) return false;
  // The handle stays open (and the bytes stay readable even if the file is replaced or
  // removed meanwhile) until the last chunk has been sent or the client went away.
  res.set_content_provider(
      static_cast<std::size_t>(length), media_type,
      [stream](std::size_t offset, std::size_t remaining, httplib::DataSink& sink) {
        std::array<char, CHUNK_BYTES> buffer;
        // A read that came up short leaves failbit set, and seekg would then do nothing.
        stream->clear();
        stream->seekg(static_cast<std::streamoff>(offset));
        // At most one chunk per call; the library asks again with the next offset. 150000 bytes go
        // out as 65536, 65536 and 18928.
        stream->read(buffer.data(),
                     static_cast<std::streamsize>(std::min(remaining, buffer.size())));
        const std::streamsize got = stream->gcount();
        if (got <= 0) return false;  // the file shrank under us: abort the answer
        return sink.write(buffer.data(), static_cast<std::size_t>(got));
      });
  return true;
}

}  // namespace norimo::http
