// The whole receipt book in one file: a ZIP archive holding a snapshot of the database, every
// photo a receipt names, and a manifest that lets a restore check each of them.
//
// Members, in this order:
//   images/<sha256>.<jpg|png|webp|heic>  each servable photo any receipt names (photo_store.h),
//                                        stored uncompressed, named by the SHA-256 of its bytes;
//                                        a photo named by an absolute path is carried under that
//                                        name as well, and so is a stored photo whose bytes no
//                                        longer match its name
//   norimo.db                            the snapshot, deflated; in this copy (never in the live
//                                        book) every receipt whose photo was carried names it by
//                                        its name in the archive
//   manifest.json                        {"format": "norimo-backup", "version": 1, "createdAt",
//                                        "receipts", "database": {"size", "sha256"},
//                                        "photos": [{"name", "size", "sha256"}]}
// A receipt whose photo cannot be served keeps its `source.image` as it was, and nothing is
// carried for it. The photo render cache and anything else in the photo folder are left out.
//
// The archive is written as it is produced, without seeking (entries carry data descriptors;
// ZIP64 records where sizes or offsets need them), one photo in memory at a time.
//
// Errors: StorageError for SQLite failures, std::system_error for file failures and
// std::runtime_error for archive failures, possibly after part of the archive was handed over;
// the receiver must treat an archive without its normal end as incomplete. Answers false when
// the sink stopped the archive. No state; any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "norimo/flows/export_stream.h"
#include "norimo/platform/database_snapshot.h"
#include "norimo/storage/storage.h"

namespace norimo {

inline constexpr std::string_view BACKUP_FORMAT = "norimo-backup";
inline constexpr int BACKUP_FORMAT_VERSION = 1;
inline constexpr std::string_view BACKUP_DATABASE_MEMBER = "norimo.db";
inline constexpr std::string_view BACKUP_MANIFEST_MEMBER = "manifest.json";
inline constexpr std::string_view BACKUP_PHOTO_PREFIX = "images/";

// Writes the archive of the book copied into `snapshot` (taken from the book of `storage`,
// whose photo folder the photos come from) to `sink`. The snapshot's file is changed.
bool write_backup_archive(const Storage& storage, const DatabaseSnapshot& snapshot,
                          const ExportSink& sink, std::chrono::system_clock::time_point now);

// The same with a snapshot taken first and removed when the call ends.
bool write_backup_archive(const Storage& storage, const ExportSink& sink,
                          std::chrono::system_clock::time_point now);

}  // namespace norimo
