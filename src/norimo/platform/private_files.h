// Files and directories that hold the receipt book are its owner's alone: directories norimo
// creates are 0700, files norimo writes with receipt data (the database, backups, uploads,
// exports, state and the web host's access token) are 0600 from their first byte. A file is
// never written first and narrowed afterwards: between the two, another account could open it
// and keep reading through its descriptor.
//
// The default place of the database (~/.norimo/norimo.db) is norimo's own and is tightened when
// an older version left it readable by group or others. A database the user placed elsewhere
// (NORIMO_DB_PATH) keeps the modes its owner gave it and its directory is never changed; norimo
// only says, at INFO, that others can read it.
//
// Failures of the operating system throw std::system_error carrying the errno value, with the
// path in what(), unless a function says otherwise. No shared state; any thread.
#pragma once

#include <sys/types.h>

#include <filesystem>

namespace norimo {

inline constexpr mode_t PRIVATE_DIRECTORY_MODE = 0700;
inline constexpr mode_t PRIVATE_FILE_MODE = 0600;

// Creates `directory` and its missing parents, each new one 0700; existing ones are left as
// they are. An empty path (the current directory) does nothing.
void create_private_directories(const std::filesystem::path& directory);

// Opens `path` write-only with O_CREAT | O_CLOEXEC and `extra_flags` (O_TRUNC, O_EXCL,
// O_APPEND, ...) so that whatever is written is private: a new file is created 0600, an existing
// one is set to 0600 before the descriptor is returned. Returns the descriptor, which the caller
// owns, or -1 with errno set (an existing file may then have been truncated by O_TRUNC, but
// nothing was written to it).
int open_private_file(const std::filesystem::path& path, int extra_flags);

// Creates `path` empty and 0600 when nothing exists there yet (true); false when it exists.
// SQLite opens an empty file as a new database and gives its journal the database's mode.
bool create_private_file(const std::filesystem::path& path);

// True when NORIMO_DB_PATH names the database, false for the default place.
bool database_path_chosen_by_user();

// Before the database at `db_path` is opened: for the default place, narrows an existing
// directory to 0700 and an existing database (and its journal, WAL and shared-memory files) to
// 0600 when group or others have any access, with one WARNING naming what changed; for a place
// the user chose, changes nothing and logs at INFO when group or others can read the database.
// Never throws: a mode that cannot be changed is logged as a WARNING.
void secure_database_location(const std::filesystem::path& db_path, bool chosen_by_user);

}  // namespace norimo
