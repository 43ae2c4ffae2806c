/*
 * Tells by an upload's first bytes whether it is a ZIP archive and restores the book from it,
 * handing everything else to the restore of a bare database. An archive is read twice: a survey
 * compares names, kinds and declared sizes with the manifest before anything is unpacked, then a
 * second pass writes the members into a staged book while counting and hashing their bytes. The
 * staged database must also pass validation before restore_staged_book takes over. Refusals on the
 * way are thrown as Refused and turned into error envelopes in restore_archive; other exceptions
 * pass through to the caller.
 */
#include "norimo/flows/backup_restore.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>

#include "norimo/flows/backup_archive.h"
#include "norimo/flows/restore.h"
#include "norimo/flows/restore_swap.h"
#include "norimo/model/errors.h"
#include "norimo/photos/photo_store.h"
#include "norimo/platform/file_descriptor.h"
#include "norimo/platform/private_files.h"
#include "norimo/platform/sha256.h"

namespace norimo {

namespace fs = std::filesystem;

namespace {

// The length is given because the text ends in a NUL that belongs to the 16 header bytes. Here it
// just sets how many bytes restore_upload reads to recognise the upload.
constexpr std::string_view kSqliteHeader{"SQLite format 3\0", 16};
// The signature of a ZIP's first local file header. An archive without members starts with other
// bytes and is therefore judged as a bare database.
constexpr std::string_view kZipHeader{"PK\3\4", 4};
constexpr std::size_t kReadBytes = 64 * 1024;
// 32 MiB. The manifest is held in memory as a whole, so its size needs a bound.
constexpr std::int64_t kMaxManifestBytes = 32 * 1024 * 1024;

// A refusal of the archive: the envelope the restore answers.
struct Refused {
  Json envelope;
};

// Leaves by exception, so readers, open files and the staged book are released on the way out.
// Call it only beneath restore_archive, where Refused is caught.
[[noreturn]] void refuse(const char* code, std::string message) {
  throw Refused{error_envelope(code, std::move(message))};
}

// Removes the upload unless it became the database.
class UploadRemoval {
 public:
  explicit UploadRemoval(fs::path path) : path_(std::move(path)) {}
  UploadRemoval(const UploadRemoval&) = delete;
  UploadRemoval& operator=(const UploadRemoval&) = delete;
  // The result is ignored, so a file that is already gone makes no difference.
  ~UploadRemoval() { ::unlink(path_.c_str()); }

 private:
  fs::path path_;
};

// Answers fewer than `count` bytes for a shorter file and none for one that cannot be opened.
// Neither is an error here: without the ZIP signature the upload goes to the bare database
// restore, which gives its own answer.
std::string leading_bytes(const fs::path& path, std::size_t count) {
  std::string head(count, '\0');
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return {};
  std::size_t got = 0;
  while (got < count) {
    // read may deliver less than asked for, so the loop goes on until the count is reached, the
    // file ends or an error other than an interruption occurs.
    const ssize_t n = ::read(file.get(), head.data() + got, count - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  // Drops the zero bytes the string was filled with, so they are not taken for file content.
  head.resize(got);
  return head;
}

// ---- Reading the archive ------------------------------------------------------------------

class ZipReader {
 public:
  explicit ZipReader(const fs::path& path) : archive_(archive_read_new()) {
    if (archive_ == nullptr) throw std::runtime_error("cannot start reading the archive");
    // The seekable reader takes names, types and sizes from the central directory, which is
    // what every other ZIP tool believes as well.
    archive_read_support_format_zip_seekable(archive_);
    if (archive_read_open_filename(archive_, path.c_str(), kReadBytes) != ARCHIVE_OK) {
      // A throwing constructor runs no destructor: the reader is freed here.
      const std::string why = error_text();
      // The message was copied first, since its text belongs to the archive freed here.
      archive_read_free(archive_);
      refuse("invalid_backup_archive", "バックアップファイルを ZIP として読めません: " + why);
    }
  }
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;
  ~ZipReader() { archive_read_free(archive_); }

  // The next member, or nullptr at the end.
  archive_entry* next() {
    // The entry belongs to the reader and holds good only until the following next().
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(archive_, &entry);
    if (status == ARCHIVE_EOF) return nullptr;
    // Stricter than the writer: a mere warning about a header is a refusal too.
    if (status != ARCHIVE_OK) {
      refuse("invalid_backup_archive", "バックアップファイルが壊れています: " + error_text());
    }
    return entry;
  }

  // Hands the member's bytes to `take` piece by piece; refuses a member that cannot be read.
  template <class Take>
  void read(const std::string& name, Take take) {
    std::array<char, kReadBytes> buffer{};
    for (;;) {
      const la_ssize_t got = archive_read_data(archive_, buffer.data(), buffer.size());
      if (got == 0) return;
      // Warnings are negative as well, so a checksum mismatch that libarchive reports ends in this
      // refusal.
      if (got < 0) {
        refuse("invalid_backup_archive",
               "バックアップ内の " + name +
                   " を読めません（ファイルが壊れているか途中で切れています）: " + error_text());
      }
      // `take` may refuse too; its exception ends the reading at that piece.
      take(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    }
  }

 private:
  std::string error_text() const {
    const char* why = archive_error_string(archive_);
    return why != nullptr ? why : "unknown error";
  }

  struct archive* archive_;
};

enum class MemberKind { Database, Manifest, Photo, PhotoFolder };

// Falls back to the raw bytes when the name has no UTF-8 form. A missing name becomes "", which
// classify() refuses whatever the member's type.
std::string entry_name(archive_entry* entry) {
  const char* utf8 = archive_entry_pathname_utf8(entry);
  if (utf8 != nullptr) return utf8;
  const char* raw = archive_entry_pathname(entry);
  return raw != nullptr ? raw : "";
}

// What a member is, or a refusal naming why it may not be in a backup.
MemberKind classify(archive_entry* entry, const std::string& name) {
  const std::string shown = name.empty() ? "（名前なし）" : name;
  // Tested on the bare text before anything else, so "images/../norimo.db" is refused for its
  // "..", and "C:x" for its colon. The test is broad on purpose of simplicity: "a..b" is refused
  // as well.
  if (name.starts_with('/') || name.find("..") != std::string::npos ||
      name.find('\\') != std::string::npos || name.find(':') != std::string::npos) {
    refuse("unsafe_backup_member",
           "バックアップに安全でない名前のファイルが含まれています: " + shown);
  }
  if (archive_entry_hardlink(entry) != nullptr || archive_entry_symlink(entry) != nullptr ||
      archive_entry_filetype(entry) == AE_IFLNK) {
    refuse("unsafe_backup_member", "バックアップにリンクが含まれています: " + shown);
  }
  if (archive_entry_is_encrypted(entry)) {
    refuse("unsafe_backup_member", "バックアップに暗号化されたファイルが含まれています: " + shown);
  }
  const auto filetype = archive_entry_filetype(entry);
  if (filetype == AE_IFDIR) {
    // Both spellings count as the photo folder, which holds no data of its own and is passed over
    // when unpacking.
    if (name == "images/" || name == "images") return MemberKind::PhotoFolder;
    refuse("unsafe_backup_member", "バックアップに想定外のフォルダが含まれています: " + shown);
  }
  if (filetype != AE_IFREG) {
    refuse("unsafe_backup_member",
           "バックアップに通常のファイルでないものが含まれています: " + shown);
  }
  // From here on the member is a regular, unencrypted file. Names must match exactly, upper and
  // lower case included.
  if (name == BACKUP_DATABASE_MEMBER) return MemberKind::Database;
  if (name == BACKUP_MANIFEST_MEMBER) return MemberKind::Manifest;
  if (name.starts_with(BACKUP_PHOTO_PREFIX) &&
      is_stored_photo_name(std::string_view(name).substr(BACKUP_PHOTO_PREFIX.size()))) {
    return MemberKind::Photo;
  }
  refuse("unsafe_backup_member", "バックアップに想定外のファイルが含まれています: " + shown);
}

// ---- The manifest -------------------------------------------------------------------------

struct Expected {
  // What the manifest claims of one member; the survey holds the size against the archive's
  // directory, unpack() holds both against the actual bytes.
  std::int64_t size = 0;
  std::string sha256;
};

struct Manifest {
  Expected database;
  std::map<std::string, Expected> photos;  // by member name "images/<name>"
};

bool is_sha256_hex(const Json& value) {
  if (!value.is_string()) return false;
  const std::string& text = value.get_ref<const std::string&>();
  // 64 digits are the 32 bytes of a SHA-256. Capitals are refused, because digests and photo names
  // are compared as plain text later.
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

Expected expected_of(const Json& member, const std::string& what) {
  // The order matters: operator[] on a const Json needs an object that has the key, which the
  // tests before it establish. A missing "sha256" becomes null and fails is_sha256_hex, and an
  // unsigned size beyond the int64 range turns negative and is refused with the other negatives.
  if (!member.is_object() || !member.contains("size") || !member["size"].is_number_integer() ||
      member["size"].get<std::int64_t>() < 0 || !is_sha256_hex(member.value("sha256", Json()))) {
    refuse("invalid_backup_archive", "manifest.json の " + what + " の記述が正しくありません");
  }
  return Expected{member["size"].get<std::int64_t>(), member["sha256"].get<std::string>()};
}

Manifest parse_manifest(const std::string& text) {
  // With exceptions off, broken JSON gives a discarded value, which is not an object and so meets
  // the refusal below.
  const Json manifest = Json::parse(text, nullptr, false);
  if (!manifest.is_object() || manifest.value("format", Json()) != BACKUP_FORMAT) {
    refuse("invalid_backup_archive", "manifest.json が norimo のバックアップのものではありません");
  }
  const Json version = manifest.value("version", Json());
  if (!version.is_number_integer()) {
    refuse("invalid_backup_archive", "manifest.json に形式の版 (version) がありません");
  }
  // Judged before the remaining keys are read, since another version may arrange them differently.
  if (version.get<std::int64_t>() != BACKUP_FORMAT_VERSION) {
    refuse("unsupported_backup_version", "このバックアップは形式の版 " + version.dump() +
                                             " で作られています。この norimo が読めるのは版 " +
                                             std::to_string(BACKUP_FORMAT_VERSION) +
                                             " までです。新しい norimo で復元してください。");
  }
  Manifest parsed;
  parsed.database = expected_of(manifest.value("database", Json()), "database");
  const Json photos = manifest.value("photos", Json());
  if (!photos.is_array())
    refuse("invalid_backup_archive", "manifest.json に photos の一覧がありません");
  for (const Json& photo : photos) {
    // An entry that is no object yields null here, and so the refusal for a bad name.
    const Json name = photo.is_object() ? photo.value("name", Json()) : Json();
    if (!name.is_string() || !is_stored_photo_name(name.get<std::string>())) {
      refuse("invalid_backup_archive", "manifest.json の写真の名前が正しくありません");
    }
    const std::string member = std::string(BACKUP_PHOTO_PREFIX) + name.get<std::string>();
    Expected expected = expected_of(photo, name.get<std::string>());
    // Ties the name to the claimed digest. unpack() later ties that digest to the bytes, so
    // together they prove that a photo's name matches its contents.
    if (!name.get<std::string>().starts_with(expected.sha256)) {
      refuse("invalid_backup_photo",
             "写真 " + name.get<std::string>() + " の名前が中身の SHA-256 と一致しません");
    }
    // emplace keeps the first of two equal names and would drop the second silently, so its answer
    // is checked.
    if (!parsed.photos.emplace(member, std::move(expected)).second) {
      refuse("invalid_backup_archive",
             "manifest.json に同じ写真が二度載っています: " + name.get<std::string>());
    }
  }
  return parsed;
}

// ---- Pass 1: names, types, sizes and the manifest -----------------------------------------

Manifest survey(const fs::path& upload) {
  ZipReader zip(upload);
  std::set<std::string> seen;
  std::map<std::string, std::int64_t> photo_sizes;
  std::optional<std::int64_t> database_size;
  std::optional<std::string> manifest_text;
  // Members may come in any order, so sizes are merely collected here and compared once the
  // manifest has been parsed.
  while (archive_entry* entry = zip.next()) {
    const std::string name = entry_name(entry);
    const MemberKind kind = classify(entry, name);
    // A second member of the same name would overwrite the size recorded for the first, and one of
    // the two would escape the comparison.
    if (!seen.insert(name).second) {
      refuse("unsafe_backup_member", "バックアップに同じ名前のファイルが二つあります: " + name);
    }
    // -1 stands for an undeclared size. Sizes in the manifest are never negative, so a database or
    // photo with -1 fails its comparison below.
    const std::int64_t size = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : -1;
    if (kind == MemberKind::Photo) photo_sizes[name] = size;
    if (kind == MemberKind::Database) database_size = size;
    if (kind == MemberKind::Manifest) {
      if (size > kMaxManifestBytes)
        refuse("invalid_backup_archive", "manifest.json が大きすぎます");
      std::string text;
      zip.read(name, [&](std::string_view piece) {
        // Counted again while reading, because the declared size may be missing or too small;
        // tested before the append, so the text never grows beyond the limit.
        if (static_cast<std::int64_t>(text.size() + piece.size()) > kMaxManifestBytes) {
          refuse("invalid_backup_archive", "manifest.json が大きすぎます");
        }
        text.append(piece);
      });
      manifest_text = std::move(text);
    }
  }
  if (!database_size) {
    refuse("invalid_backup_archive", "バックアップにデータベース (norimo.db) が入っていません");
  }
  if (!manifest_text) {
    refuse("invalid_backup_archive", "バックアップに manifest.json が入っていません");
  }
  Manifest manifest = parse_manifest(*manifest_text);

  if (*database_size != manifest.database.size) {
    refuse("backup_member_mismatch",
           "データベース (norimo.db) の大きさが manifest.json と一致しません");
  }
  // This loop finds photos the manifest does not list, the next one listed photos the archive
  // lacks. After both, the two sets of names are equal, which the lookup by at() in unpack_all
  // relies on.
  for (const auto& [name, size] : photo_sizes) {
    const auto listed = manifest.photos.find(name);
    if (listed == manifest.photos.end()) {
      refuse("backup_member_mismatch", "manifest.json に載っていない写真があります: " + name);
    }
    if (size != listed->second.size) {
      refuse("backup_member_mismatch", "写真 " + name + " の大きさが manifest.json と一致しません");
    }
    // The size equals a listed one by now, so it is not negative and the cast keeps its value.
    if (static_cast<std::uintmax_t>(size) > kMaxPhotoBytes) {
      refuse("invalid_backup_photo", "写真 " + name + " が大きすぎます");
    }
  }
  for (const auto& [name, expected] : manifest.photos) {
    if (!photo_sizes.contains(name)) {
      refuse("backup_member_mismatch",
             "manifest.json に載っている写真がバックアップにありません: " + name);
    }
  }
  return manifest;
}

// ---- Pass 2: unpacking into the staged book -----------------------------------------------

// Writes one member to `target` (a new private file), checking size and SHA-256 as it goes.
void unpack(ZipReader& zip, const std::string& name, const Expected& expected,
            const fs::path& target, std::string* head) {
  FileDescriptor file = open_private(target, O_EXCL | O_TRUNC);
  Sha256Stream digest;
  std::int64_t count = 0;
  zip.read(name, [&](std::string_view piece) {
    count += static_cast<std::int64_t>(piece.size());
    // The survey saw declared sizes only; this bounds what really comes out. With 100000 bytes
    // expected and pieces of 65536, the second piece brings the count to 131072 and is refused
    // before it is written.
    if (count > expected.size) {
      refuse("backup_member_mismatch", name + " の中身が manifest.json の大きさを超えています");
    }
    // Gathers the first kImageSniffBytes across pieces, as a single piece may be shorter than
    // that.
    if (head != nullptr && head->size() < kImageSniffBytes) {
      head->append(piece.substr(0, kImageSniffBytes - head->size()));
    }
    digest.update(piece);
    write_all(file, piece, target);
  });
  file.close(target);
  // Catches a member that ended early as well as one of the right length with other bytes.
  if (count != expected.size || digest.hex() != expected.sha256) {
    refuse("backup_member_mismatch", name + " の中身が manifest.json の SHA-256 と一致しません");
  }
}

void unpack_all(const fs::path& upload, const Manifest& manifest, const StagedBook& staged) {
  ZipReader zip(upload);
  // The manifest, already parsed, and the folder entry match neither branch and are skipped.
  while (archive_entry* entry = zip.next()) {
    const std::string name = entry_name(entry);
    const MemberKind kind = classify(entry, name);  // the same verdicts as in the survey
    if (kind == MemberKind::Database) {
      unpack(zip, name, manifest.database, staged.database(), nullptr);
    } else if (kind == MemberKind::Photo) {
      const std::string photo = name.substr(BACKUP_PHOTO_PREFIX.size());
      std::string head;
      unpack(zip, name, manifest.photos.at(name), staged.images() / photo, &head);
      const auto type = sniff_image_type(head);
      // The text after the first dot, without the dot: "abc.jpg" gives "jpg". PNG bytes under that
      // name are refused even though size and digest agree with the manifest.
      const std::string_view extension = std::string_view(photo).substr(photo.find('.') + 1);
      if (!type || image_extension(*type) != extension) {
        refuse("invalid_backup_photo", "写真 " + photo + " は" +
                                           (type ? std::string("名前と種類が一致しない画像です")
                                                 : std::string("画像ではありません")));
      }
    }
  }
}

Json restore_archive(const fs::path& upload, const fs::path& db_path,
                     const std::optional<std::string>& uploaded_filename,
                     const std::function<void(int)>& after_step) {
  // Declared outside the try block, so the upload goes last, after the readers and the staged
  // book. It is removed on success too, since an archive never becomes the database itself.
  const UploadRemoval removal(upload);
  try {
    const Manifest manifest = survey(upload);
    StagedBook staged(db_path, random_uuid_hex());
    unpack_all(upload, manifest, staged);
    // A null answer means the database was accepted. Otherwise the message gets a prefix saying
    // that the database inside the backup is meant, and the rest of the envelope stays as it is.
    Json refusal = validate_uploaded_db(staged.database());
    if (!refusal.is_null()) {
      Json& message = refusal["error"]["message"];
      message = "バックアップ内のデータベース: " + message.get<std::string>();
      return refusal;
    }
    return restore_staged_book(staged, db_path, uploaded_filename, RestoreEnv::system(), after_step,
                               manifest.photos.size());
  } catch (Refused& refused) {
    // Caught by non-const reference so that the envelope can be moved out rather than copied.
    return std::move(refused.envelope);
  }
}

}  // namespace

Json upload_too_large_envelope() {
  return error_envelope("upload_too_large",
                        "アップロードファイルが大きすぎます（上限 " +
                            std::to_string(MAX_RESTORE_UPLOAD_BYTES / (1024 * 1024 * 1024)) +
                            " GB）");
}

Json restore_upload(const fs::path& upload_path, const fs::path& db_path,
                    const std::optional<std::string>& uploaded_filename,
                    const std::function<void(int)>& after_step) {
  const std::string head = leading_bytes(upload_path, kSqliteHeader.size());
  // The content decides, not `uploaded_filename`, so an archive with a database's file name is
  // still restored as an archive.
  if (head.starts_with(kZipHeader)) {
    return restore_archive(upload_path, db_path, uploaded_filename, after_step);
  }
  // Everything else is judged as a bare database, with that restore's own answers.
  return restore_db_file(upload_path, db_path, uploaded_filename, after_step);
}

}  // namespace norimo
