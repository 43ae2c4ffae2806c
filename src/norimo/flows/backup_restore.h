// Restoring the receipt book from an upload already written to a private file beside the
// database: either a bare database (restore_db_file, restore.h) or a backup archive
// (backup_archive.h), told apart by their leading bytes ("SQLite format 3\0" or "PK\3\4").
//
// An archive is checked whole before anything of the live book changes:
//   - it must read as a ZIP file through its central directory (invalid_backup_archive);
//   - its members are exactly "norimo.db", "manifest.json" and "images/<sha256>.<ext>" (with an
//     optional "images/" folder entry): any other name, "..", absolute names, links, other
//     folders, encrypted members and names that occur twice are refused
//     (unsafe_backup_member), before a byte of any member is written anywhere;
//   - the manifest is a "norimo-backup" manifest of version 1 (a later version:
//     unsupported_backup_version; anything malformed: invalid_backup_archive) listing exactly
//     the archive's photos; every member's size and SHA-256 match it (backup_member_mismatch);
//   - every photo is a JPEG, PNG, WebP or HEIC by its bytes, of the type its extension says,
//     at most kMaxPhotoBytes, named by its own SHA-256 (invalid_backup_photo);
//   - the database passes every check of a database restore (restore.h, same codes, the
//     message saying that it is the archive's database), whatever its size.
// The members are unpacked into a staged book (restore_swap.h) while they are checked; the
// swap then puts database and photos in place together, the live database kept as
// "<db name>.bak-<stamp>" and the live photo folder as "images.bak-<stamp>". A bare database
// takes the same swap as a book without photos, the photo folder staying as it is.
//
// Answers the restore's success object, with "photoCount" and "imagesBackupPath" added for an
// archive, or its error envelope. The upload is consumed (removed unless it became the
// database); after a refusal nothing but the upload's removal has happened. The caller holds
// the RestoreLock. `after_step` (tests) is passed on to the swap, for either kind of upload.
//
// Errors: file failures other than those of the upload throw std::system_error; the staged
// book is removed first. Thread-safety: one restore at a time (the RestoreLock).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "norimo/model/models.h"

namespace norimo {

// 8 GiB: years of receipts with their photos fit; a larger upload is refused unread.
inline constexpr std::uint64_t MAX_RESTORE_UPLOAD_BYTES = 8ULL * 1024 * 1024 * 1024;

Json restore_upload(const std::filesystem::path& upload_path, const std::filesystem::path& db_path,
                    const std::optional<std::string>& uploaded_filename,
                    const std::function<void(int step)>& after_step = {});

// The envelope of an upload beyond MAX_RESTORE_UPLOAD_BYTES (answered with status 413).
Json upload_too_large_envelope();

}  // namespace norimo
