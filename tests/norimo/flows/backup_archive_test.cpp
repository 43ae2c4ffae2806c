// The backup archive and its restore: a round trip of a book with stored photos, a photo named
// by an absolute path and a HEIC; a table of hostile archives that must change nothing; a
// restore killed at each step of its swap, after which the book is always whole.
#include "norimo/flows/backup_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "norimo/flows/backup_restore.h"
#include "norimo/flows/budget_status.h"
#include "norimo/flows/operations.h"
#include "norimo/flows/receipt_photos.h"
#include "norimo/flows/restore_swap.h"
#include "norimo/photos/photo_store.h"
#include "norimo/platform/sha256.h"
#include "support/photo_fixtures.h"
#include "support/receipt_fixtures.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace norimo {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testing::read_file_text;
using testing::write_bytes;

// Builds small books in a temporary folder, turns them into archives and restores from those,
// comparing whole folder trees as maps of name to bytes. `archive_of` collects what the program
// writes, while `zip_of` and `manifest_for` make archives by hand so that a test can spoil one
// detail. Both kinds go through `restore_from`, which puts the bytes where an upload belongs
// before it starts the restore. The fixture's book is the usual source and target, so a test that
// needs the old state must take its copy before it restores.
std::string heic_bytes() {
  const std::string compatible = "mif1heic";
  // The first box states its own length: 4 bytes of length, 8 of `ftypheic`, 4 zero bytes and the
  // 8 of `compatible` make 16 + 8 = 24. The 200 filler bytes lie outside that box. The `s` suffix
  // matters, since a plain literal would end at its first zero byte.
  return "\0\0\0"s + static_cast<char>(16 + compatible.size()) + "ftypheic" + "\0\0\0\0"s +
         compatible + std::string(200, '\x42');
}

// Every file under `folder` (relative name -> bytes); links are listed by their target.
std::map<std::string, std::string> files_under(const fs::path& folder) {
  std::map<std::string, std::string> files;
  // A folder that does not exist gives an empty map, the same as an empty folder, because the
  // iterator would throw on a missing path.
  if (!fs::exists(folder)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(entry.path(), folder).string();
    // Links are asked about first, since `is_regular_file` follows a link and would report the
    // file behind it. A link planted by an archive thus shows up as a link.
    if (entry.is_symlink()) {
      files[name] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      files[name] = read_file_text(entry.path());
    } else {
      // Folders get an entry of their own with a slash at the end, so a stray empty folder also
      // makes two listings differ.
      files[name + "/"] = "";
    }
  }
  return files;
}

std::string archive_of(const Storage& storage) {
  std::string bytes;
  // An EXPECT and not an ASSERT, because gtest's ASSERT macros need a function returning void. If
  // writing fails, the test is marked as failed and the caller still gets the bytes collected so
  // far.
  EXPECT_TRUE(write_backup_archive(
      storage,
      [&bytes](std::string_view piece) {
        bytes.append(piece);
        return true;
      },
      std::chrono::system_clock::now()));
  return bytes;
}

// Writes `bytes` where an upload for `db_path` goes and restores from it.
Json restore_from(const fs::path& db_path, const std::string& bytes,
                  const std::function<void(int)>& after_step = {}) {
  // The target may be a computer without a book, where the folder is missing and the upload could
  // not be written.
  fs::create_directories(db_path.parent_path());
  const fs::path upload = upload_path_for(db_path);
  write_bytes(upload, bytes);
  // The file name handed over is `backup.zip` whatever the bytes are, even for the bare database
  // in the kill test, so the outcome there rests on the content.
  return restore_upload(upload, db_path, "backup.zip", after_step);
}

// A book with three photos: one stored, one named by an absolute path outside the book, one
// HEIC stored; and one receipt whose photo is missing.
class BookWithPhotos : public ::testing::Test {
 protected:
  void SetUp() override {
    // The order of this list fixes the roles used by index below: 0 gets the PNG, 1 the photo
    // outside the book, 2 the HEIC and 3 a path where no file exists.
    const Json registered =
        register_many(Json{testing::naizei_supermarket(), testing::gaizei_drugstore(),
                           testing::cafe_without_time(), testing::numbered_receipt(7)},
                      storage_, true);
    for (const Json& result : registered["results"]) ids_.push_back(result["id"]);
    // Stops here if a receipt was not registered, as the lines below index `ids_` up to 3.
    ASSERT_EQ(ids_.size(), 4u);
    attach(ids_[0], Photo{ImageType::Png, testing::tiny_png()});
    attach(ids_[2], Photo{ImageType::Heic, heic_bytes()});
    fs::create_directories(elsewhere_);
    write_bytes(elsewhere_ / "receipt.jpg", testing::jpeg_opening());
    set_source_image(ids_[1], (elsewhere_ / "receipt.jpg").string());
    set_source_image(ids_[3], (elsewhere_ / "gone.jpg").string());
  }

  void attach(const std::string& id, const Photo& photo) {
    // The ASSERT leaves this helper, not `SetUp`, so the set-up goes on after a failed attach,
    // with the test already marked as failed.
    ASSERT_TRUE(attach_photo(id, photo, nullptr, nullptr, storage_).value("updated", false));
  }

  void set_source_image(const std::string& id, const std::string& value) {
    // Writes the column directly through a connection of its own, which lets a test store an
    // absolute path without attaching a photo.
    sqlite::Connection connection = sqlite::Connection::open(storage_.db_path().string());
    auto update = connection.prepare("UPDATE receipts SET source_image = ? WHERE id = ?");
    update.bind(1, value).bind(2, id);
    update.run();
  }

  // Must stay the first member: `elsewhere_` and `storage_` are initialised from it, and members
  // are destroyed in reverse order, so the folder outlives the storage opened inside it.
  testing::TempDir dir_;
  fs::path elsewhere_ = dir_ / "elsewhere";
  Storage storage_{dir_ / "book" / "norimo.db"};
  std::vector<std::string> ids_;
};

TEST_F(BookWithPhotos, RoundTripCarriesEveryPhotoIntoAnEmptyFolder) {
  const std::string archive = archive_of(storage_);
  const fs::path moved = dir_ / "new-computer" / "norimo.db";
  const Json restored = restore_from(moved, archive);
  ASSERT_EQ(restored.value("success", false), true) << restored.dump();
  // All four receipts arrive but three photos, since the file named by the fourth receipt does not
  // exist. That must not make the backup fail.
  EXPECT_EQ(restored["receiptCount"], 4);
  EXPECT_EQ(restored["photoCount"], 3);
  // Null because the new folder held no book that could be kept aside.
  EXPECT_TRUE(restored["backupPath"].is_null());

  const Storage copy(moved);
  for (const std::string& id : ids_) {
    SCOPED_TRACE(id);
    Json original = storage_.get(id);
    Json arrived = copy.get(id);
    const auto before = receipt_photo(id, storage_);
    const auto after = receipt_photo(id, copy);
    // Both sides must agree on whether there is a photo at all. This also guards the `std::get`
    // below, which would throw on the other alternative.
    ASSERT_EQ(std::holds_alternative<Photo>(before), std::holds_alternative<Photo>(after));
    if (const auto* photo = std::get_if<Photo>(&before)) {
      EXPECT_TRUE(std::get<Photo>(after).bytes == photo->bytes);  // byte for byte
      // Holds for the receipt with the absolute path too: in the copy its photo has become a
      // stored one, so the new computer does not depend on the old path.
      EXPECT_TRUE(is_stored_photo_name(arrived["source"]["image"].get<std::string>()));
    } else {
      EXPECT_EQ(arrived["source"]["image"], original["source"]["image"]);  // kept as it was
    }
    // The image names were checked above and may rightly differ, so they are blanked on both sides
    // before the rest of the receipt is compared as a whole.
    original["source"]["image"] = nullptr;
    arrived["source"]["image"] = nullptr;
    EXPECT_EQ(arrived, original);
  }
  // The live book still names its photo by the absolute path.
  EXPECT_EQ(storage_.get(ids_[1])["source"]["image"], (elsewhere_ / "receipt.jpg").string());
  // Only the photos, and nothing left of the restore beside the new book.
  EXPECT_EQ(files_under(moved.parent_path() / "images").size(), 3u);
  // The fragment `restor` covers names with `.restoring-` as well as `.restore-lock`, so in a
  // fresh folder not even the lock file may remain.
  for (const auto& [name, bytes] : files_under(moved.parent_path())) {
    EXPECT_FALSE(name.find("upload") != std::string::npos ||
                 name.find("restor") != std::string::npos)
        << name;
  }
  // No snapshot stays beside the live book either.
  for (const auto& [name, bytes] : files_under(storage_.db_path().parent_path())) {
    EXPECT_EQ(name.find("snapshot"), std::string::npos) << name;
  }
}

TEST_F(BookWithPhotos, RestoreOverALiveBookKeepsTheOldOneAside) {
  const std::string archive = archive_of(storage_);
  const std::string old_db = read_file_text(storage_.db_path());
  // Added after the archive was made, so the two states can be told apart by count: 4 receipts in
  // the archive, 5 in the live book.
  register_many(Json{testing::numbered_receipt(99)}, storage_, true);
  const auto old_photos = files_under(photo_folder(storage_.db_path()));

  const Json restored = restore_from(storage_.db_path(), archive);
  ASSERT_EQ(restored.value("success", false), true) << restored.dump();
  // Asked through the `storage_` opened before the swap: it has to see the new file without being
  // opened again.
  EXPECT_EQ(storage_.count(), 4);
  EXPECT_EQ(files_under(restored["imagesBackupPath"].get<std::string>()), old_photos);
  // The old database kept aside must open as a book in its own right, with the fifth receipt in
  // it.
  EXPECT_EQ(Storage(restored["backupPath"].get<std::string>()).count(), 5);
}

// The budgets live in the book's file: a restore brings back the ones the archive was made with.
TEST_F(BookWithPhotos, TheBudgetsComeAlongWithTheBook) {
  const Json budgets =
      Json::array({Json{{"category", "食費"}, {"amount", 30000}, {"fromMonth", "2026-01"}},
                   Json{{"category", nullptr}, {"amount", 120000}, {"fromMonth", "2026-04"}}});
  ASSERT_FALSE(replace_budgets_answer(storage_, budgets).contains("error"));
  const std::string archive = archive_of(storage_);
  // Emptied after the archive was made. Without this the last check would pass even if the restore
  // over the live book left the budgets alone.
  replace_budgets_answer(storage_, Json::array());

  const fs::path moved = dir_ / "new-computer" / "norimo.db";
  ASSERT_EQ(restore_from(moved, archive).value("success", false), true);
  EXPECT_EQ(budgets_answer(Storage(moved))["budgets"], budgets);
  ASSERT_EQ(restore_from(storage_.db_path(), archive).value("success", false), true);
  EXPECT_EQ(budgets_answer(storage_)["budgets"], budgets);
}

// ---- Hostile archives ---------------------------------------------------------------------

struct Member {
  // The defaults let a case write `{"name", "bytes"}` for a regular file; type and link target are
  // given just for the odd members.
  Member(std::string name_, std::string bytes_, mode_t type_ = AE_IFREG, std::string link_ = {})
      : name(std::move(name_)), bytes(std::move(bytes_)), type(type_), link(std::move(link_)) {}
  std::string name;
  std::string bytes;
  mode_t type;
  std::string link;  // target of a symbolic link
};

// Packs the members in the order given and passes their names on unchanged, including `../`,
// absolute and repeated ones, which the hostile cases depend on.
std::string zip_of(const std::vector<Member>& members) {
  std::string out;
  struct archive* writer = archive_write_new();
  archive_write_set_format_zip(writer);
  // Without this libarchive pads the last block of a callback's output to the full block size. The
  // padding would shift the middle at which the truncated case cuts.
  archive_write_set_bytes_in_last_block(writer, 1);
  archive_write_open2(
      writer, &out, nullptr,
      [](struct archive*, void* self, const void* buffer, size_t length) -> la_ssize_t {
        static_cast<std::string*>(self)->append(static_cast<const char*>(buffer), length);
        // Reporting the full length tells libarchive that the piece was taken; a smaller number
        // would count as a short write.
        return static_cast<la_ssize_t>(length);
      },
      nullptr, nullptr);
  for (const Member& member : members) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, member.name.c_str());
    archive_entry_set_filetype(entry, member.type);
    archive_entry_set_perm(entry, 0644);
    if (member.type == AE_IFLNK) archive_entry_set_symlink(entry, member.link.c_str());
    // The size has to be set before the header is written, because the header goes out ahead of
    // the data.
    archive_entry_set_size(entry, static_cast<la_int64_t>(member.bytes.size()));
    archive_write_header(writer, entry);
    if (!member.bytes.empty()) archive_write_data(writer, member.bytes.data(), member.bytes.size());
    archive_entry_free(entry);
  }
  archive_write_close(writer);
  archive_write_free(writer);
  return out;
}

// Describes exactly the bytes it is given, so sizes and hashes agree even for damaged content. A
// test wanting a mismatch alters the result or passes other photos than it packs.
Json manifest_for(const std::string& database, const std::vector<Member>& photos) {
  Json listed = Json::array();
  for (const Member& photo : photos) {
    // Drops the 7 characters of `images/`, so the photos passed in must carry that prefix, as
    // those from `photo_member` do.
    listed.push_back(Json{{"name", photo.name.substr(7)},
                          {"size", photo.bytes.size()},
                          {"sha256", sha256_hex(photo.bytes)}});
  }
  return Json{{"format", "norimo-backup"},
              {"version", 1},
              {"createdAt", "2026-12-16T00:00:00Z"},
              {"receipts", 1},
              {"database", {{"size", database.size()}, {"sha256", sha256_hex(database)}}},
              {"photos", listed}};
}

// The name is the hash of the bytes, while the extension is free. That allows a PNG named `.jpg`
// whose hash is still right, and the same bytes and extension give the same name twice.
Member photo_member(const std::string& bytes, const std::string& extension) {
  return Member{"images/" + sha256_hex(bytes) + "." + extension, bytes};
}

TEST_F(BookWithPhotos, HostileArchivesChangeNothing) {
  // Made before the folder listings further down are taken, so this second book counts as part of
  // the state that must not change.
  const std::string good_db = [&] {
    const fs::path other = dir_ / "source" / "norimo.db";
    Storage source(other);
    register_many(Json{testing::naizei_supermarket()}, source, true);
    return read_file_text(other);
  }();
  const Member png = photo_member(testing::tiny_png(), "png");
  const Member text_as_photo = photo_member("just some text, not a photo", "jpg");
  const Member png_as_jpg = photo_member(testing::tiny_png(), "jpg");
  // Puts the database and the manifest first and the case's own members after them. The manifest
  // is passed separately and need not match those members.
  const auto with = [&](std::vector<Member> extra, const Json& manifest) {
    std::vector<Member> members{{"norimo.db", good_db}, {"manifest.json", manifest.dump()}};
    members.insert(members.end(), extra.begin(), extra.end());
    return zip_of(members);
  };
  const Json manifest_png = manifest_for(good_db, {png});
  Json wrong_hash = manifest_png;
  // Each altered manifest differs from the good one in a single value, so the expected error can
  // be traced to that value.
  wrong_hash["database"]["sha256"] = std::string(64, 'a');
  Json wrong_size = manifest_png;
  wrong_size["photos"][0]["size"] = 3;
  Json version_two = manifest_png;
  version_two["version"] = 2;
  const std::string valid = with({png}, manifest_png);
  std::string bad_header_db = good_db;
  // Bytes 16 and 17 of an SQLite file hold the page size, high byte first. With 3 as the high byte
  // at least two bits are set, so the number cannot be the power of two SQLite requires. The 16
  // bytes of the file signature before it stay intact.
  bad_header_db[16] = '\x03';  // a page size SQLite refuses
  std::string damaged_db = good_db;
  // Overwrites every seventh byte from 4096 on. The header is untouched and still reads well, so
  // the damage has to be found further inside the file.
  for (std::size_t at = 4096; at < damaged_db.size(); at += 7) damaged_db[at] = '\xA5';

  struct Case {
    const char* name;
    std::string archive;
    const char* code;
  };
  // The expected codes also pin down which check answers first. The zip slip and absolute name
  // cases lack the photo their manifest lists, yet must be refused for the name and not as a
  // mismatch. The photo and database cases near the end carry a manifest with correct sizes and
  // hashes, so the content itself has to be what is refused.
  const Case cases[] = {
      {"zip slip", with({{"../evil.txt", "owned"}}, manifest_png), "unsafe_backup_member"},
      {"zip slip in images", with({{"images/../../evil.txt", "owned"}}, manifest_png),
       "unsafe_backup_member"},
      {"absolute name", with({{"/tmp/norimo-evil.txt", "owned"}}, manifest_png),
       "unsafe_backup_member"},
      {"symbolic link photo",
       with({png, {"images/" + std::string(64, 'b') + ".png", "", AE_IFLNK, "/etc/passwd"}},
            manifest_png),
       "unsafe_backup_member"},
      {"other folder", with({png, {"other/", "", AE_IFDIR}}, manifest_png), "unsafe_backup_member"},
      {"the same name twice", with({png, photo_member(testing::tiny_png(), "png")}, manifest_png),
       "unsafe_backup_member"},
      {"unexpected file",
       with({png, {"images/cache/thumb.png", testing::tiny_png()}}, manifest_png),
       "unsafe_backup_member"},
      {"manifest hash mismatch", with({png}, wrong_hash), "backup_member_mismatch"},
      {"manifest size mismatch", with({png}, wrong_size), "backup_member_mismatch"},
      {"photo not in manifest", with({png}, manifest_for(good_db, {})), "backup_member_mismatch"},
      {"photo missing", with({}, manifest_png), "backup_member_mismatch"},
      {"text posing as a photo", with({text_as_photo}, manifest_for(good_db, {text_as_photo})),
       "invalid_backup_photo"},
      {"png named jpg", with({png_as_jpg}, manifest_for(good_db, {png_as_jpg})),
       "invalid_backup_photo"},
      {"newer format", with({png}, version_two), "unsupported_backup_version"},
      {"not a manifest", with({png}, Json{{"format", "zip"}}), "invalid_backup_archive"},
      {"truncated", valid.substr(0, valid.size() / 2), "invalid_backup_archive"},
      {"no database", zip_of({{"manifest.json", manifest_png.dump()}, png}),
       "invalid_backup_archive"},
      {"no manifest", zip_of({{"norimo.db", good_db}, png}), "invalid_backup_archive"},
      {"database not sqlite",
       zip_of({{"norimo.db", "garbage"}, {"manifest.json", manifest_for("garbage", {}).dump()}}),
       "invalid_sqlite_file"},
      {"database header refused",
       zip_of({{"norimo.db", bad_header_db},
               {"manifest.json", manifest_for(bad_header_db, {}).dump()}}),
       "corrupted_database"},
      {"database damaged",
       zip_of({{"norimo.db", damaged_db}, {"manifest.json", manifest_for(damaged_db, {}).dump()}}),
       "corrupted_database"},
  };

  const fs::path book = storage_.db_path().parent_path();
  // Taken once for the whole table, since the book may not change between cases. A case that
  // changes something therefore makes the later ones fail too; look at the first failure.
  const auto before = files_under(book);
  const auto around = files_under(dir_.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json answer = restore_from(storage_.db_path(), c.archive);
    // A restore that succeeded has no error code, so the empty default differs from the expected
    // code and the case fails.
    EXPECT_EQ(answer.value("/error/code"_json_pointer, std::string()), c.code) << answer.dump();
    // Compared with `==` inside EXPECT_TRUE because EXPECT_EQ would print both maps, bytes of
    // databases and photos included.
    EXPECT_TRUE(files_under(book) == before);         // the book, its photos, and no leftovers
    // Unpacked in the book's folder, `../evil.txt` would land one level up, directly in the
    // temporary folder, where this listing shows it. The absolute name lies outside the listing
    // and needs the check that follows.
    EXPECT_TRUE(files_under(dir_.path()) == around);  // nothing written beside it either
    EXPECT_FALSE(fs::exists("/tmp/norimo-evil.txt"));
  }
  // The valid archive is restored, so the refusals above were about what each case changed.
  EXPECT_EQ(restore_from(storage_.db_path(), valid).value("success", false), true);
}

TEST_F(BookWithPhotos, AnOversizedPhotoIsRefusedBeforeItIsUnpacked) {
  const std::string good_db = read_file_text(storage_.db_path());
  // Begins like a real PNG and exceeds the limit by the length of the small PNG. Its name, size
  // and hash all agree with the manifest, which leaves the size limit as the reason to refuse it.
  const Member huge = photo_member(testing::tiny_png() + std::string(kMaxPhotoBytes, 'x'), "png");
  const std::string archive = zip_of(
      {{"norimo.db", good_db}, {"manifest.json", manifest_for(good_db, {huge}).dump()}, huge});
  const Json answer = restore_from(storage_.db_path(), archive);
  EXPECT_EQ(answer["error"]["code"], "invalid_backup_photo") << answer.dump();
}

// ---- A restore killed at each step --------------------------------------------------------

// An archive brings its photos; a bare database takes the same swap as a book without photos,
// the live photo folder staying as it is.
TEST_F(BookWithPhotos, ARestoreKilledAtAnyStepLeavesOneWholeBook) {
  const std::string archive = archive_of(storage_);
  const fs::path db = storage_.db_path();
  const fs::path images = photo_folder(db);
  // The book being replaced: one receipt more and a photo of its own.
  register_many(Json{testing::numbered_receipt(42)}, storage_, true);
  // A file that is not in the archive, so the old photo folder can be told from the new one.
  write_bytes(images / "old-only.txt", "an old file");
  const std::string old_db = read_file_text(db);
  const auto old_photos = files_under(images);
  // An undisturbed restore of the same archive into another folder supplies the expected bytes; a
  // killed and then finished restore must end with the same database.
  const Json new_book = restore_from(dir_ / "reference" / "norimo.db", archive);
  ASSERT_EQ(new_book.value("success", false), true);
  const std::string new_db = read_file_text(dir_ / "reference" / "norimo.db");
  const auto new_photos = files_under(dir_ / "reference" / "images");

  struct Upload {
    const char* name;
    std::string bytes;
    std::map<std::string, std::string> photos_after;
  };
  const Upload uploads[] = {
      {"backup archive", archive, new_photos},
      {"bare database", new_db, old_photos},
  };
  for (const Upload& upload : uploads) {
    // Steps 0 to 5, each with a child of its own, for both uploads: 12 killed restores. The upper
    // bound has to follow the steps that the restore reports.
    for (int kill_at = 0; kill_at <= 5; ++kill_at) {
      SCOPED_TRACE(std::string(upload.name) + " killed after step " + std::to_string(kill_at));
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        restore_from(db, upload.bytes, [kill_at](int step) {
          // SIGKILL cannot be caught and no destructor runs, so nothing is tidied up on the way
          // out, as with a real kill.
          if (step == kill_at) ::kill(::getpid(), SIGKILL);
        });
        ::_exit(0);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      // Had the restore never reported step `kill_at`, the child would reach `_exit(0)` and this
      // check would fail. A bound set too high is thus noticed and not passed over.
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

      // What the next program finds once it has finished the swap: the new book, whole, and
      // the old database kept beside it.
      finish_interrupted_restore(db);
      EXPECT_TRUE(read_file_text(db) == new_db);
      EXPECT_TRUE(files_under(images) == upload.photos_after);
      EXPECT_FALSE(restore_under_way(db));
      bool old_kept = false;
      for (const auto& [name, bytes] : files_under(db.parent_path())) {
        EXPECT_TRUE(name.find(".upload-") == std::string::npos &&
                    name.find(".restoring-") == std::string::npos)
            << name;
        // Compares the bytes as well as the name, so a kept copy that is cut short does not count.
        if (name.starts_with("norimo.db.bak-") && bytes == old_db) old_kept = true;
      }
      EXPECT_TRUE(old_kept);

      // Back to the old book for the next round, as a user restoring the kept copies would.
      for (const auto& entry : fs::directory_iterator(db.parent_path())) {
        // The kept copies must go before the next round: every round starts from the same old
        // database, so a copy left from an earlier one would satisfy `old_kept` by itself.
        if (entry.path().filename().string().find(".bak-") != std::string::npos) {
          fs::remove_all(entry.path());
        }
      }
      fs::remove_all(images);
      fs::create_directories(images);
      // Works without creating subfolders because the old photo folder holds plain files directly
      // inside it.
      for (const auto& [name, bytes] : old_photos) write_bytes(images / name, bytes);
      write_bytes(db, old_db);
    }
  }
}

TEST_F(BookWithPhotos, LeftoversOfARestoreKilledBeforeItsJournalAreRemoved) {
  const fs::path db = storage_.db_path();
  const std::string old_db = read_file_text(db);
  const auto old_photos = files_under(photo_folder(db));
  // Written without a lock, so nothing marks it as an upload still in progress.
  write_bytes(upload_path_for(db), "half an upload");
  fs::create_directories(db.parent_path() / "norimo.db.restoring-0123abcd" / "images");
  write_bytes(db.parent_path() / "norimo.db.restoring-0123abcd" / "norimo.db", "half");

  // False, since without a journal there is no swap to complete. The half database in the staging
  // folder must be thrown away and not taken for a new book.
  EXPECT_FALSE(finish_interrupted_restore(db));
  EXPECT_TRUE(read_file_text(db) == old_db);
  EXPECT_TRUE(files_under(photo_folder(db)) == old_photos);
  for (const auto& entry : fs::directory_iterator(db.parent_path())) {
    const std::string name = entry.path().filename().string();
    // The lock file is allowed to remain: there were traces to clear here, unlike in the test that
    // expects an empty folder.
    EXPECT_TRUE(name == "norimo.db" || name == "images" || name == "norimo.db.restore-lock")
        << name;
  }
}

// An upload still being received looks like a leftover by its name; its lock tells it apart.
TEST_F(BookWithPhotos, AnUploadBeingReceivedIsNoLeftover) {
  const fs::path db = storage_.db_path();
  const fs::path upload = upload_path_for(db);
  const int fd = ::open(upload.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  // The descriptor stays open across the first sweep, since the lock lasts no longer than the open
  // file.
  ASSERT_TRUE(lock_upload_file(fd));

  finish_interrupted_restore(db);
  EXPECT_TRUE(fs::exists(upload));

  ::close(fd);
  // The descriptor is closed by now and its lock gone, so the same file counts as abandoned and is
  // removed.
  finish_interrupted_restore(db);
  EXPECT_FALSE(fs::exists(upload));
}

// Where no restore left a trace, looking for one creates nothing: not even the lock file.
TEST(InterruptedRestore, WithoutTracesNothingIsCreated) {
  testing::TempDir dir;
  // Not even the parent folder exists; the search has to answer false without failing and without
  // creating the folder.
  const fs::path missing = dir / "not-yet" / "norimo.db";
  EXPECT_FALSE(finish_interrupted_restore(missing));
  EXPECT_FALSE(fs::exists(dir / "not-yet"));

  fs::create_directories(dir / "book");
  EXPECT_FALSE(finish_interrupted_restore(dir / "book" / "norimo.db"));
  EXPECT_TRUE(fs::is_empty(dir / "book"));
}

}  // namespace
}  // namespace norimo
