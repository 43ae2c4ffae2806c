/*
 * Runs attach_photo_with_dialog against a real Storage in a temporary directory. The fixture
 * registers one receipt and writes a small PNG; a test then passes the receipt's id in a JSON
 * array, a fake dialog and the storage, and compares the answer with what was stored. A cancelled
 * dialog, a file that is no image and an unknown receipt come back as JSON, while a malformed
 * argument list throws.
 */
#include "desktop/photo_bridge.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "http/api.h"
#include "norimo/flows/register.h"
#include "norimo/photos/photo_store.h"
#include "norimo/storage/receipt_history.h"
#include "support/photo_fixtures.h"
#include "support/receipt_fixtures.h"
#include "support/temp_dir.h"

namespace norimo::desktop {
namespace {

namespace fs = std::filesystem;
using norimo::testing::naizei_supermarket;
using norimo::testing::tiny_png;

class PhotoBridgeTest : public ::testing::Test {
 protected:
  PhotoBridgeTest() {
    norimo::testing::write_bytes(photo, tiny_png());
    id = register_one(naizei_supermarket(), storage, false).value("id", "");
  }

  // A dialog that records what it was asked and answers `chosen`.
  OpenDialog dialog(std::vector<fs::path> chosen) {
    // The paths are copied into the closure, so they outlive this call; the title and filters are
    // written to the fixture through `this`.
    return [this, chosen](const std::string& title, const FileFilters& filters) {
      asked_title = title;
      asked_filters = filters;
      return chosen;
    };
  }

  // Declared before storage and photo because both are built from its path; it is also destroyed
  // after them.
  norimo::testing::TempDir dir;
  Storage storage{dir / "norimo.db"};
  fs::path photo = dir / "DSC00412.png";
  std::string id;
  std::string asked_title;
  FileFilters asked_filters;
};

TEST_F(PhotoBridgeTest, TheChosenPhotoIsAttachedAndTheUpdateAnswered) {
  const Json answer = attach_photo_with_dialog(Json::array({id}), dialog({photo}), storage);
  EXPECT_EQ(answer["ok"], true) << answer.dump();
  EXPECT_EQ(answer["result"]["updated"], true) << answer.dump();
  EXPECT_TRUE(is_stored_photo_name(storage.get(id)["source"]["image"].get<std::string>()));
  EXPECT_FALSE(asked_title.empty());
  EXPECT_EQ(asked_filters, photo_file_filters());
  EXPECT_NE(asked_filters.front().find("*.HEIC"), std::string::npos);
}

// The window's program records its changes as the desktop's, the photo attached through the
// bridge among them, on the Storage the API shares with the bridge.
TEST_F(PhotoBridgeTest, APhotoAttachedThroughTheBridgeIsRecordedAsTheDesktopsChange) {
  // The path is set before the slot is emptied, so that the next get_storage() opens this test's
  // database.
  setenv("NORIMO_DB_PATH", (dir / "norimo.db").c_str(), 1);
  http::empty_storage_slot();
  http::set_change_origin(ChangeOrigin::App);
  const Json answer =
      attach_photo_with_dialog(Json::array({id}), dialog({photo}), *http::get_storage());
  // These settings are process-wide and are put back before the checks, because a failing ASSERT
  // returns from the test at once.
  http::set_change_origin(ChangeOrigin::Web);
  http::empty_storage_slot();
  unsetenv("NORIMO_DB_PATH");
  EXPECT_EQ(answer["result"]["updated"], true) << answer.dump();
  const auto versions = receipt_versions(storage, id);
  // Versions come newest first: index 0 is the photo's update, index 1 the registration made by
  // the fixture. The size is asserted because both are indexed below.
  ASSERT_EQ(versions.size(), 2u);
  EXPECT_EQ(versions[0].action, "update");
  EXPECT_EQ(versions[0].origin, std::optional<std::string>("app"));
  EXPECT_EQ(versions[1].origin, std::optional<std::string>("web"));
}

TEST_F(PhotoBridgeTest, CancellingChangesNothingAndProblemsAreResults) {
  EXPECT_EQ(attach_photo_with_dialog(Json::array({id}), dialog({}), storage),
            Json::parse(R"({"ok": false, "cancelled": true})"));
  EXPECT_TRUE(storage.get(id)["source"].is_null());

  const Json passwd = attach_photo_with_dialog(Json::array({id}), dialog({"/etc/passwd"}), storage);
  // "ok" says that the call itself went through; the problem with the file is carried inside
  // "result".
  EXPECT_EQ(passwd["ok"], true);
  EXPECT_EQ(passwd["result"]["error"]["code"], "not_an_image");
  const Json missing = attach_photo_with_dialog(Json::array({"gone"}), dialog({photo}), storage);
  EXPECT_EQ(missing["result"]["error"]["code"], "not_found");

  // The argument list must hold exactly one text: none, a number, two ids and a bare string
  // outside an array are each refused.
  for (const Json& wrong : {Json::array(), Json::array({1}), Json::array({id, id}), Json(id)}) {
    EXPECT_THROW(attach_photo_with_dialog(wrong, dialog({photo}), storage), std::invalid_argument)
        << wrong.dump();
  }
}

}  // namespace
}  // namespace norimo::desktop
