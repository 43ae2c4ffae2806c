/*
 * Streams a book to a sink as a ZIP archive through libarchive's write callback. Photos go first,
 * because loading and hashing them yields the names the snapshot's receipts are then changed to.
 * Once that change is committed, the snapshot file is read as plain bytes, hashed and deflated
 * into the archive. The manifest comes last, since it states the sizes and digests found while the
 * other members were written. A sink that answers false is remembered by the writer and becomes a
 * false result up to the caller, while archive, file and database failures throw.
 */
#include "norimo/flows/backup_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "norimo/flows/book_snapshot.h"
#include "norimo/photos/photo_store.h"
#include "norimo/platform/sha256.h"
#include "norimo/platform/sqlite.h"
#include "norimo/platform/time_text.h"

namespace norimo {

namespace fs = std::filesystem;

namespace {

// Serves both as the block size handed to the sink and as the read size for the database file.
constexpr std::size_t kChunkBytes = 64 * 1024;

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

File open_for_reading(const fs::path& path) {
  // The "e" in the mode sets close-on-exec, so a program started meanwhile does not inherit the
  // descriptor.
  File file(std::fopen(path.c_str(), "rbe"), &std::fclose);
  if (!file) throw std::system_error(errno, std::generic_category(), path.string());
  return file;
}

// The archive being written, handing its bytes to the sink; closed and freed on every path.
class ZipWriter {
 public:
  explicit ZipWriter(const ExportSink& sink) : sink_(sink), archive_(archive_write_new()) {
    if (archive_ == nullptr) throw std::runtime_error("cannot start the backup archive");
    check(archive_write_set_format_zip(archive_));
    // Whole blocks of 64 KiB go to the sink, and the last one is not padded.
    check(archive_write_set_bytes_per_block(archive_, static_cast<int>(kChunkBytes)));
    check(archive_write_set_bytes_in_last_block(archive_, 1));
    // `this` is the callback's data, so the writer must stay at one address while the archive is
    // open.
    check(archive_write_open2(archive_, this, nullptr, &ZipWriter::write_block, nullptr, nullptr));
  }
  // A copy would free the same archive twice, and the callback would still reach the first writer.
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;
  ~ZipWriter() { archive_write_free(archive_); }

  bool stopped() const { return stopped_; }

  // Starts a member of `size` bytes, stored as it is or deflated.
  bool begin(const std::string& name, std::int64_t size, bool deflate, std::time_t mtime) {
    // The compression setting applies to entries whose header is still to come, so it is chosen
    // before archive_write_header.
    check(deflate ? archive_write_zip_set_compression_deflate(archive_)
                  : archive_write_zip_set_compression_store(archive_));
    std::unique_ptr<archive_entry, void (*)(archive_entry*)> entry(archive_entry_new(),
                                                                   &archive_entry_free);
    archive_entry_set_pathname_utf8(entry.get(), name.c_str());
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), 0600);
    // The size goes out with the header, before any data, so the caller has to know it in advance
    // and write that many bytes.
    archive_entry_set_size(entry.get(), size);
    archive_entry_set_mtime(entry.get(), mtime, 0);
    return step(archive_write_header(archive_, entry.get()));
  }

  bool write(std::string_view bytes) {
    while (!bytes.empty()) {
      // libarchive answers how many bytes it took, which may be fewer than offered; the rest is
      // offered again.
      const la_ssize_t written = archive_write_data(archive_, bytes.data(), bytes.size());
      if (written < 0) return step(static_cast<int>(written));
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
  }

  bool end_member() { return step(archive_write_finish_entry(archive_)); }

  // Writes the central directory and the last block.
  bool close() { return step(archive_write_close(archive_)); }

 private:
  // Called by libarchive whenever a block is full and for the last one. The view points into
  // libarchive's buffer, so the sink must use or copy the bytes before it returns. Answering -1
  // makes the libarchive call in progress fail, and step() then tells this stop from a real
  // failure by `stopped_`.
  static la_ssize_t write_block(struct archive*, void* self, const void* buffer, size_t length) {
    auto* writer = static_cast<ZipWriter*>(self);
    if (!writer->sink_(std::string_view(static_cast<const char*>(buffer), length))) {
      writer->stopped_ = true;
      return -1;
    }
    return static_cast<la_ssize_t>(length);
  }

  // False when the sink stopped the archive; throws for a failure of the archive itself.
  bool step(int status) {
    // Status codes fall as severity rises: ARCHIVE_OK (0) and ARCHIVE_WARN (-20) pass,
    // ARCHIVE_FAILED (-25) and ARCHIVE_FATAL (-30) do not.
    if (status >= ARCHIVE_WARN) return true;
    // Tested before check(), because a stop by the sink also arrives as an error status and would
    // otherwise be thrown.
    if (stopped_) return false;
    check(status);
    return true;
  }

  void check(int status) {
    if (status >= ARCHIVE_WARN) return;
    const char* why = archive_error_string(archive_);
    throw std::runtime_error(std::string("backup archive failed: ") + (why ? why : "unknown"));
  }

  // Held by reference: the sink must outlive the writer.
  const ExportSink& sink_;
  struct archive* archive_;
  bool stopped_ = false;
};

// One photo member as the manifest will list it, with the name lacking the "images/" prefix.
struct CarriedPhoto {
  std::string name;
  std::int64_t size = 0;
  std::string sha256;
};

// Receipts' photo values in the snapshot, each once.
std::vector<std::string> photo_values(sqlite::Connection& connection) {
  // DISTINCT loads a photo shared by several receipts once; the ordering gives the same book the
  // same member order each time.
  sqlite::Statement values = connection.prepare(
      "SELECT DISTINCT source_image FROM receipts "
      "WHERE source_image IS NOT NULL AND source_image <> '' ORDER BY source_image");
  std::vector<std::string> found;
  while (values.step()) found.push_back(values.text(0));
  return found;
}

// In the snapshot only: receipts name their photos by the names they have in the archive.
void rename_in_snapshot(sqlite::Connection& connection,
                        const std::map<std::string, std::string>& renamed) {
  if (renamed.empty()) return;
  // One transaction, so the snapshot gets all the new names or none.
  connection.exec("BEGIN IMMEDIATE");
  sqlite::Statement update =
      connection.prepare("UPDATE receipts SET source_image = ? WHERE source_image = ?");
  for (const auto& [from, to] : renamed) {
    update.bind(1, to).bind(2, from);
    update.run();
    // SQLite accepts new bindings on a stepped statement only after a reset.
    update.reset();
  }
  connection.exec("COMMIT");
}

Json manifest_of(std::int64_t receipts, std::int64_t db_size, const std::string& db_sha256,
                 const std::vector<CarriedPhoto>& photos,
                 std::chrono::system_clock::time_point now) {
  Json manifest = object_with_room(6);
  manifest["format"] = std::string(BACKUP_FORMAT);
  manifest["version"] = BACKUP_FORMAT_VERSION;
  manifest["createdAt"] = utc_iso_timestamp(now);
  manifest["receipts"] = receipts;
  manifest["database"] = Json{{"size", db_size}, {"sha256", db_sha256}};
  Json listed = Json::array();
  for (const CarriedPhoto& photo : photos) {
    // The restore puts the "images/" prefix back on when it matches these names with the members.
    listed.push_back(Json{{"name", photo.name}, {"size", photo.size}, {"sha256", photo.sha256}});
  }
  manifest["photos"] = std::move(listed);
  return manifest;
}

}  // namespace

bool write_backup_archive(const Storage& storage, const DatabaseSnapshot& snapshot,
                          const ExportSink& sink, std::chrono::system_clock::time_point now) {
  const std::time_t mtime = std::chrono::system_clock::to_time_t(now);
  const fs::path folder = photo_folder(storage.db_path());
  ZipWriter zip(sink);

  std::vector<CarriedPhoto> carried;
  std::set<std::string> written;
  std::map<std::string, std::string> renamed;
  std::int64_t receipts = 0;
  {
    // Closed at the end of this block, before the file is read as plain bytes below; the renames
    // must be committed by then to be part of what is hashed and archived.
    sqlite::Connection connection = sqlite::Connection::open(snapshot.path().string());
    receipts = connection.scalar_int("SELECT COUNT(*) FROM receipts");
    for (const std::string& value : photo_values(connection)) {
      std::optional<Photo> photo = load_photo_for(folder, value);
      if (!photo) continue;  // nothing servable: the receipt keeps its value
      const std::string sha256 = sha256_hex(photo->bytes);
      // The extension follows the type of the loaded photo, not the receipt's value: PNG bytes
      // named "x.jpg" get "<sha256>.png".
      const std::string name = sha256 + "." + std::string(image_extension(photo->type));
      // Recorded before the duplicate test: if "/a/x.jpg" and "/b/y.jpg" hold the same bytes, one
      // member is written, yet both values need renaming to it.
      if (value != name) renamed.emplace(value, name);
      if (!written.insert(name).second) continue;
      if (!zip.begin(std::string(BACKUP_PHOTO_PREFIX) + name,
                     static_cast<std::int64_t>(photo->bytes.size()), false, mtime) ||
          !zip.write(photo->bytes) || !zip.end_member()) {
        return false;
      }
      carried.push_back({name, static_cast<std::int64_t>(photo->bytes.size()), sha256});
    }
    rename_in_snapshot(connection, renamed);
  }

  File database = open_for_reading(snapshot.path());
  struct stat info {};
  // The size comes from the open descriptor, so it belongs to the very file read below.
  if (::fstat(::fileno(database.get()), &info) != 0) {
    throw std::system_error(errno, std::generic_category(), snapshot.path().string());
  }
  if (!zip.begin(std::string(BACKUP_DATABASE_MEMBER), info.st_size, true, mtime)) return false;
  Sha256Stream digest;
  std::int64_t db_size = 0;
  std::array<char, kChunkBytes> chunk{};
  for (;;) {
    const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), database.get());
    if (got > 0) {
      const std::string_view piece(chunk.data(), got);
      digest.update(piece);
      db_size += static_cast<std::int64_t>(got);
      if (!zip.write(piece)) return false;
    }
    // A short read means the end of the file or an error, and ferror tells which.
    if (got < chunk.size()) {
      if (std::ferror(database.get())) {
        throw std::system_error(EIO, std::generic_category(), snapshot.path().string());
      }
      break;
    }
  }
  // The member's header already announced `info.st_size`, so a different count cannot be put right
  // at this point and the archive is given up.
  if (db_size != info.st_size) {
    throw std::runtime_error("the snapshot changed while it was archived");
  }
  if (!zip.end_member()) return false;

  const std::string manifest =
      manifest_of(receipts, db_size, digest.hex(), carried, now).dump(2, ' ', false);
  if (!zip.begin(std::string(BACKUP_MANIFEST_MEMBER), static_cast<std::int64_t>(manifest.size()),
                 true, mtime) ||
      !zip.write(manifest) || !zip.end_member()) {
    return false;
  }
  // True only when the sink has also accepted the bytes written on closing, the central directory
  // among them.
  return zip.close();
}

bool write_backup_archive(const Storage& storage, const ExportSink& sink,
                          std::chrono::system_clock::time_point now) {
  const DatabaseSnapshot snapshot = snapshot_book(storage);
  return write_backup_archive(storage, snapshot, sink, now);
}

}  // namespace norimo
