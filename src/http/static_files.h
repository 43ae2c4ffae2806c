// Serving files from disk: the web UI's index.html and assets, and the database download.
// Files are streamed from an open handle, never loaded whole.
// Any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace httplib {
struct Response;
}

namespace norimo::http {

// The regular file that `relative` (a decoded request path below `root`) names, when it lies
// inside `root` once every symbolic link is resolved; nothing for "..", absolute paths, NUL or
// backslashes, missing files, directories and anything that escapes `root`.
std::optional<std::filesystem::path> confined_file(const std::filesystem::path& root,
                                                   std::string_view relative);

// Media type by file extension (text/html; charset=utf-8, application/javascript, ...), else
// application/octet-stream.
std::string media_type_for(const std::filesystem::path& file);

// Answers the file's bytes with that media type, streamed; false (nothing answered) when the
// file cannot be opened.
bool answer_file(httplib::Response& res, const std::filesystem::path& file,
                 const std::string& media_type);

}  // namespace norimo::http
