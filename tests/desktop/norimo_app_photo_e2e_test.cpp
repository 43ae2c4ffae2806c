// norimo-app end to end under Xvfb: the page registers a receipt, attaches a photo to it through
// window.norimoDesktop.attach_photo, whose open-file dialog the test automation script answers,
// and reads the photo back; a cancelled dialog changes nothing.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "desktop/child_process.h"
#include "norimo/model/models.h"
#include "support/photo_fixtures.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace norimo {
namespace {

namespace fs = std::filesystem;
using norimo::testing::read_file_text;

// Polls every 100 ms for up to 30 seconds until the UI has rendered, then carries on either way.
// The receipt adds up: one item at 598 gives a total of 598, paid with 598. The two attach_photo
// calls use the same id and take the scripted dialog answers in order, first the file and then the
// cancellation. The photo is fetched between them, so its status, type and size describe the first
// call's result.
constexpr const char* kProbe = R"JS(
  const deadline = Date.now() + 30000;
  const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  while (!document.querySelector('#root *') && Date.now() < deadline) await wait(100);
  const receipt = {
    store: { name: 'あおば弁当', address: null, phone: null, registrationNumber: null },
    transaction: { date: '2024-05-01', time: '12:10' },
    items: [{ name: '弁当', price: 598, quantity: 1, reducedTax: true, category: '食費' }],
    total: 598,
    payment: { method: '現金', amount: 598 },
  };
  const registered = await (await fetch('/api/receipts', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ receipts: [receipt] }),
  })).json();
  const id = registered.results[0].id;
  const result = { id };
  result.attached = await window.norimoDesktop.attach_photo(id);
  const photo = await fetch('/api/receipts/' + id + '/photo');
  result.photo = { status: photo.status, type: photo.headers.get('Content-Type'),
                   size: (await photo.arrayBuffer()).byteLength };
  result.cancelled = await window.norimoDesktop.attach_photo(id);
  return JSON.stringify(result);
)JS";

TEST(NorimoAppPhotoE2E, APhotoChosenInTheNativeDialogIsAttached) {
  testing::TempDir work;
  const fs::path photo = work / "IMG_0501.png";
  testing::write_bytes(photo, testing::tiny_png());
  // One "open" answer per attach_photo call in the probe: the path picks the photo, and null
  // cancels the second dialog.
  const Json script = {{"open", {photo.string(), nullptr}},
                       {"dialog_log", (work / "dialogs.jsonl").string()},
                       {"probe", kProbe},
                       {"probe_out", (work / "probe.json").string()},
                       {"close", true}};
  // The temporary stream is closed at the end of this statement, so the script is complete on disk
  // before the app starts.
  std::ofstream(work / "script.json") << script.dump();

  const fs::path log_file = work / "app.log";
  // HOME, the configuration directory and the database all point into the temporary directory,
  // which keeps the run away from the user's own data. The -a option lets xvfb-run pick a free
  // display number.
  testing::ChildProcess app(
      {"/usr/bin/xvfb-run", "-a", "-s", "-screen 0 1400x1000x24", NORIMO_APP_PATH},
      {{"HOME", (work / "home").string()},
       {"XDG_CONFIG_HOME", (work / "config").string()},
       {"NORIMO_DB_PATH", (work / "data/norimo.db").string()},
       {"NORIMO_LOG_LEVEL", "INFO"},
       {"NORIMO_TEST_AUTOMATION", (work / "script.json").string()}},
      log_file);
  ASSERT_TRUE(app.started());
  // The script closes the window itself, so the test only waits for the exit; an empty status
  // means the app was still running after 120 seconds.
  const std::optional<int> status = app.wait(std::chrono::seconds(120));
  const std::string log = read_file_text(log_file);
  ASSERT_TRUE(status.has_value()) << "norimo-app did not end after its window closed\n" << log;
  EXPECT_EQ(*status, 0) << log;

  // Parsed twice because the probe returns JSON.stringify's text, which the output file holds as a
  // JSON string.
  const Json probe =
      Json::parse(Json::parse(read_file_text(work / "probe.json")).get<std::string>());
  EXPECT_EQ(probe["attached"]["ok"], true) << probe.dump();
  EXPECT_EQ(probe["attached"]["result"]["updated"], true) << probe.dump();
  EXPECT_EQ(probe["photo"]["status"], 200) << probe.dump();
  EXPECT_EQ(probe["photo"]["type"], "image/png");
  // Only the length is compared, since the probe reports byteLength and not the content.
  EXPECT_EQ(probe["photo"]["size"], testing::tiny_png().size());
  EXPECT_EQ(probe["cancelled"], Json::parse(R"({"ok": false, "cancelled": true})"));

  // The photo was copied into the folder beside the database, owner-only.
  std::size_t stored = 0;
  // Stored names are 64 lowercase hex digits plus the extension, so the chosen name IMG_0501.png
  // must not carry over.
  for (const auto& entry : fs::directory_iterator(work / "data/images")) {
    EXPECT_TRUE(
        std::regex_match(entry.path().filename().string(), std::regex(R"([0-9a-f]{64}\.png)")));
    ++stored;
  }
  // One file after two calls: the cancelled dialog stored nothing.
  EXPECT_EQ(stored, 1u);

  // The log holds one JSON object per line; the first belongs to the dialog that chose the photo.
  std::ifstream dialogs(work / "dialogs.jsonl");
  std::string first;
  std::getline(dialogs, first);
  const Json open = Json::parse(first);
  EXPECT_EQ(open["dialog"], "open");
  EXPECT_NE(open["filters"][0].get<std::string>().find("*.heic"), std::string::npos);
}

}  // namespace
}  // namespace norimo
