// A receipt's photo over a real server: storing, serving and clearing it, every refusal, the
// photo marks of the listing and the review list.
#include "http/photo_routes.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host_fixture.h"
#include "norimo/photos/photo_store.h"
#include "support/photo_fixtures.h"
#include "support/receipt_fixtures.h"
#include "support/test_photos.h"

namespace norimo::http {
namespace {

using norimo::testing::naizei_supermarket;
using norimo::testing::naizei_with_sum_warning;
using norimo::testing::numbered_receipt;
using norimo::testing::tiny_png;

// Runs each test against its own database and host, with a client that carries the access token.
// The helpers wrap the requests, and most leave the judgement of the answer to the test.
class PhotoRoutesTest : public ::testing::Test {
 protected:
  // Registers one receipt and returns its id, or an empty string when the answer has none.
  // Warnings are allowed, because one of the fixtures used here is meant to carry one.
  std::string registered(const Json& receipt) {
    const auto answer =
        client.Post("/api/receipts", Json{{"receipts", {receipt}}, {"allowWarnings", true}}.dump(),
                    "application/json");
    EXPECT_TRUE(answer && answer->status == 200);
    return Json::parse(answer->body)["results"][0].value("id", "");
  }

  static std::string photo_path(const std::string& id) { return "/api/receipts/" + id + "/photo"; }

  // `target` may carry a query such as ?bbox=. The result is returned unchecked, since many tests
  // expect a refusal.
  httplib::Result put_photo(const std::string& target, const std::string& body,
                            const char* media_type) {
    return client.Put(target.c_str(), body, media_type);
  }

  // No answer reads as null, and a body that is not JSON as a discarded value, without a parse
  // exception.
  Json body_of(const httplib::Result& answer) {
    return answer ? Json::parse(answer->body, nullptr, false) : Json();
  }

  Json listing(const std::string& query) {
    const auto answer = client.Get(("/api/receipts?" + query).c_str());
    EXPECT_TRUE(answer && answer->status == 200) << (answer ? answer->body : "no answer");
    return body_of(answer);
  }

  // The database comes first so that its path is set before the host starts, and so that the host
  // has stopped before the directory is removed.
  norimo::testing::TempDatabase database;
  norimo::testing::RunningHost host{WebSettings{}};
  httplib::Client client = host.client();
};

TEST_F(PhotoRoutesTest, AStoredPhotoIsServedListedAndCleared) {
  const std::string id = registered(naizei_supermarket());
  // A receipt without a photo, to show that the marks and the clearing concern only the receipt
  // they belong to.
  const std::string other = registered(numbered_receipt(1));

  // The box is read as left, top, width and height: it starts at x 1 and is 1 wide and 2 high.
  const auto stored = put_photo(photo_path(id) + "?bbox=1,0,1,2", tiny_png(), "image/png");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->status, 200) << stored->body;
  const Json result = body_of(stored);
  EXPECT_EQ(result["updated"], true) << result.dump();
  EXPECT_TRUE(result["diff"].contains("source.image")) << result.dump();
  // A diff entry holds the old value and then the new one, so index 1 is what was stored.
  EXPECT_EQ(result["diff"]["source.bbox"][1], Json::parse("[1, 0, 1, 2]"));

  const auto served = client.Get(photo_path(id).c_str());
  ASSERT_TRUE(served);
  EXPECT_EQ(served->status, 200);
  EXPECT_EQ(served->body, tiny_png());
  EXPECT_EQ(served->get_header_value("Content-Type"), "image/png");
  // "private" keeps shared caches from storing the photo, and "nosniff" stops a browser from
  // treating the bytes as another type than the one declared.
  EXPECT_EQ(served->get_header_value("Cache-Control"), "private");
  EXPECT_EQ(served->get_header_value("X-Content-Type-Options"), "nosniff");

  for (const char* query : {"limit=10", "limit=10&compact=true"}) {
    const Json listed = listing(query);
    ASSERT_EQ(listed["receipts"].size(), 2u) << query;
    for (const Json& receipt : listed["receipts"]) {
      // The full and the compact listing must both mark the one receipt with a photo and leave the
      // other unmarked.
      EXPECT_EQ(receipt["hasPhoto"], receipt["id"] == id) << query << " " << receipt.dump();
    }
  }

  // The file name is known only from the receipt's source.image, so it has to be read before the
  // photo is cleared.
  const std::string name = client.Get(("/api/receipts/" + id).c_str())->body;
  const std::string image = Json::parse(name)["source"]["image"];
  const std::filesystem::path file = photo_folder(database.path()) / image;
  ASSERT_TRUE(std::filesystem::exists(file));
  const auto cleared = client.Delete(photo_path(id).c_str());
  ASSERT_TRUE(cleared);
  EXPECT_EQ(body_of(cleared)["updated"], true) << cleared->body;
  // After clearing, the photo is gone for the API, although its file is still on disk.
  EXPECT_EQ(client.Get(photo_path(id).c_str())->status, 404);
  // The receipt's earlier version still names the file; it goes with the receipt's history.
  EXPECT_TRUE(std::filesystem::exists(file));
  // Clearing a receipt that has no photo changes nothing and is not an error.
  EXPECT_EQ(body_of(client.Delete(photo_path(other).c_str()))["updated"], false);
  // The first delete only moves the receipt to the trash, and the file stays. Deleting it from the
  // trash removes the receipt with its history, and then the file goes too.
  client.Delete(("/api/receipts/" + id).c_str());
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(body_of(client.Delete(("/api/trash/" + id).c_str()))["deleted"], true);
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(PhotoRoutesTest, RefusalsSayWhatIsWrongAndStoreNothing) {
  const std::string id = registered(naizei_supermarket());
  // One byte over the limit. Bytes of 0xFF alone do not form a JPEG either, so the expected 413
  // shows that the size is reported ahead of the content.
  const std::string over_limit(kMaxPhotoBytes + 1, '\xFF');
  // The first three rows part the type checks: a declared type that is not accepted, content that
  // is no image under an accepted type, and a real PNG declared as JPEG. An unknown receipt is
  // answered with status 200 and the error in the body, unlike the other refusals.
  const struct {
    std::string target;
    std::string body;
    const char* media_type;
    int status;
    const char* code;
  } cases[] = {
      {photo_path(id), tiny_png(), "text/plain", 415, "unsupported_media_type"},
      {photo_path(id), "root:x:0:0:root:/root:/bin/bash\n", "image/png", 415, "not_an_image"},
      {photo_path(id), tiny_png(), "image/jpeg", 415, "media_type_mismatch"},
      {photo_path(id), over_limit, "image/jpeg", 413, "too_large"},
      {photo_path(id) + "?bbox=1,2,3", tiny_png(), "image/png", 422, "invalid_request"},
      {photo_path(id) + "?bbox=1,2,3,x", tiny_png(), "image/png", 422, "invalid_request"},
      {photo_path("no-such-receipt"), tiny_png(), "image/png", 200, "not_found"},
  };
  for (const auto& c : cases) {
    const auto answer = put_photo(c.target, c.body, c.media_type);
    ASSERT_TRUE(answer) << c.code;
    EXPECT_EQ(answer->status, c.status) << c.code << ": " << answer->body;
    EXPECT_EQ(body_of(answer)["error"]["code"], c.code) << answer->body;
  }
  EXPECT_EQ(client.Get(photo_path(id).c_str())->status, 404);
  // The folder itself does not exist, so no refused upload got as far as writing a file.
  EXPECT_FALSE(std::filesystem::exists(photo_folder(database.path())));
}

// A receipt's source.image is text that a client can set freely, so it may name a file outside the
// photo folder. The test sets an absolute path and one that climbs upwards, and neither may lead
// to a file being served.
TEST_F(PhotoRoutesTest, NothingButARealImageIsServed) {
  const std::string with_passwd = registered(numbered_receipt(1));
  const std::string relative = registered(numbered_receipt(2));
  const std::string without = registered(numbered_receipt(3));
  for (const auto& [id, image] :
       {std::pair{with_passwd, "/etc/passwd"}, std::pair{relative, "../../etc/passwd"}}) {
    const auto patched = client.Patch(
        ("/api/receipts/" + id).c_str(),
        Json{{"patch", {{"source", {{"image", image}}}}}, {"allowWarnings", true}}.dump(),
        "application/json");
    // The correction itself is accepted. It is the photo route that must refuse the name later.
    ASSERT_TRUE(patched && body_of(patched)["updated"] == true);
  }
  // A path outside the folder gets the same answer as a receipt without a photo, so the reply does
  // not reveal whether the named file exists.
  const struct {
    std::string id;
    const char* code;
  } cases[] = {{with_passwd, "no_photo"},
               {relative, "no_photo"},
               {without, "no_photo"},
               {"no-such-receipt", "not_found"}};
  for (const auto& c : cases) {
    const auto answer = client.Get(photo_path(c.id).c_str());
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 404) << c.id;
    // Only the start is compared, which allows a charset after the media type.
    EXPECT_EQ(answer->get_header_value("Content-Type").rfind("application/json", 0), 0u);
    EXPECT_EQ(body_of(answer)["error"]["code"], c.code) << answer->body;
  }
  const Json listed = listing("limit=10");
  // The mark must agree with the photo route: an image name alone does not count as having a
  // photo.
  for (const Json& receipt : listed["receipts"]) EXPECT_EQ(receipt["hasPhoto"], false);
}

TEST_F(PhotoRoutesTest, OtherSitesCanNeitherSendNorReadPhotos) {
  const std::string id = registered(naizei_supermarket());
  ASSERT_EQ(put_photo(photo_path(id), tiny_png(), "image/png")->status, 200);
  // These requests carry the valid token as well, so the 403 comes from the foreign Origin alone.
  // The anonymous client shows the reverse: no Origin, but no token either, which gives 401.
  const httplib::Headers foreign = {{"Origin", "http://attacker.example"}};
  EXPECT_EQ(client.Get(photo_path(id).c_str(), foreign)->status, 403);
  EXPECT_EQ(client.Put(photo_path(id).c_str(), foreign, tiny_png(), "image/png")->status, 403);
  EXPECT_EQ(client.Delete(photo_path(id).c_str(), foreign)->status, 403);
  EXPECT_EQ(host.anonymous_client().Get(photo_path(id).c_str())->status, 401);
  // The photo still answers, so the refused delete took no effect.
  EXPECT_EQ(client.Get(photo_path(id).c_str())->status, 200);
}

TEST_F(PhotoRoutesTest, TheReviewListCarriesWarningsAndPhotoMarks) {
  // A receipt without warnings and without a photo, so that the filter has something to leave out.
  registered(naizei_supermarket());
  const std::string warned = registered(naizei_with_sum_warning());
  ASSERT_EQ(put_photo(photo_path(warned), tiny_png(), "image/png")->status, 200);

  for (const char* query : {"needs_review=true", "needs_review=true&compact=true"}) {
    const Json answer = listing(query);
    EXPECT_EQ(answer["totalCount"], 1) << query;
    ASSERT_EQ(answer["receipts"].size(), 1u) << query;
    EXPECT_EQ(answer["receipts"][0]["id"], warned);
    EXPECT_EQ(answer["receipts"][0]["warnings"].size(), 1u);
    EXPECT_EQ(answer["receipts"][0]["hasPhoto"], true);
  }
  // "false" switches the filter off and lists both receipts. It does not select those that need no
  // review.
  EXPECT_EQ(listing("needs_review=false")["totalCount"], 2);
  // A limit of 0 is accepted and gives an empty page.
  EXPECT_EQ(listing("needs_review=true&limit=0")["receipts"], Json::array());
  // A value that is neither true nor false is refused instead of being taken as false.
  EXPECT_EQ(client.Get("/api/receipts?needs_review=maybe")->status, 422);
}

TEST_F(PhotoRoutesTest, EveryPhotoIsViewableUprightAndAsAThumbnail) {
  const std::string heic = testing::quartered_photo(ImageType::Heic, 64, 48);
  // HEIC is viewed as JPEG, while the other types keep their own. The turned JPEG is made with
  // orientation 6, so its pixels have to be turned for the view to be upright.
  const struct {
    const char* name;
    std::string bytes;
    const char* media_type;
    const char* viewed_as;  // Content-Type of /view at full size
  } cases[] = {
      {"phone heic", heic, "image/heic", "image/jpeg"},
      {"turned jpeg", testing::quartered_photo(ImageType::Jpeg, 64, 48, 6), "image/jpeg",
       "image/jpeg"},
      {"upright jpeg", testing::quartered_photo(ImageType::Jpeg, 64, 48), "image/jpeg",
       "image/jpeg"},
      {"png", testing::quartered_photo(ImageType::Png, 64, 48), "image/png", "image/png"},
      {"webp", testing::quartered_photo(ImageType::Webp, 64, 48), "image/webp", "image/webp"},
  };
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each photo gets a receipt of its own, so no case sees the photo of an earlier one.
    const std::string id = registered(numbered_receipt(++number));
    // The box spans the whole upright photo. For the turned JPEG it would not fit the stored
    // pixels, so being accepted shows that the upright size is what counts.
    const auto stored = put_photo(photo_path(id) + "?bbox=0,0,64,48", c.bytes, c.media_type);
    ASSERT_TRUE(stored);
    ASSERT_EQ(body_of(stored)["updated"], true) << stored->body;

    const auto whole = client.Get((photo_path(id) + "/view").c_str());
    ASSERT_TRUE(whole);
    ASSERT_EQ(whole->status, 200) << whole->body;
    EXPECT_EQ(whole->get_header_value("Content-Type"), c.viewed_as);
    EXPECT_EQ(whole->get_header_value("X-Content-Type-Options"), "nosniff");
    const auto shown = testing::decode_photo(whole->body);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->width, 64);
    EXPECT_EQ(shown->height, 48);
    // Orientation 1 means that the pixels are shown as they are. If the view kept the original tag
    // after turning the pixels, a browser would turn them a second time.
    EXPECT_EQ(shown->orientation, 1);
    EXPECT_TRUE(shown->upright_quarters());

    const auto thumbnail = client.Get((photo_path(id) + "/view?max=16").c_str());
    ASSERT_TRUE(thumbnail);
    ASSERT_EQ(thumbnail->status, 200) << thumbnail->body;
    const auto small = testing::decode_photo(thumbnail->body);
    ASSERT_TRUE(small);
    // The limit applies to the longer side and the shape is kept: 64 to 16 is a quarter, so 48
    // becomes 12.
    EXPECT_EQ(small->width, 16);
    EXPECT_EQ(small->height, 12);
    EXPECT_TRUE(small->upright_quarters());

    // The original stays what was sent.
    EXPECT_EQ(client.Get(photo_path(id).c_str())->body, c.bytes);
  }
}

// Storing and viewing judge a photo separately: the damaged and the oversized one are both
// accepted on upload, and only the view refuses them, each with its own code.
TEST_F(PhotoRoutesTest, TheViewSaysWhyItCannotShowAPhoto) {
  const std::string heic = testing::quartered_photo(ImageType::Heic, 64, 48);
  const std::string truncated = registered(numbered_receipt(1));
  const std::string bomb = registered(numbered_receipt(2));
  const std::string shown = registered(numbered_receipt(3));
  const std::string without = registered(numbered_receipt(4));
  // Half of the file still begins like a HEIC, which is enough for the upload. The loss shows only
  // when the pixels are decoded.
  ASSERT_EQ(put_photo(photo_path(truncated), heic.substr(0, heic.size() / 2), "image/heic")->status,
            200);
  // 20000 by 20000 is 400 million pixels. Even a thumbnail of 96 is refused, since making one
  // would first mean decoding them.
  ASSERT_EQ(put_photo(photo_path(bomb), testing::png_bomb(20000, 20000), "image/png")->status, 200);
  ASSERT_EQ(put_photo(photo_path(shown), tiny_png(), "image/png")->status, 200);
  // The rows with a bad `max` use a photo that can be shown, so the refusal comes from the
  // parameter alone. 15 and 4097 lie outside the accepted range, and the request with 16 further
  // down shows that 16 is inside it.
  const struct {
    std::string target;
    int status;
    const char* code;
  } cases[] = {
      {photo_path(truncated) + "/view", 422, "undecodable"},
      {photo_path(truncated) + "/view?max=96", 422, "undecodable"},
      {photo_path(bomb) + "/view?max=96", 422, "too_many_pixels"},
      {photo_path(without) + "/view", 404, "no_photo"},
      {photo_path("no-such-receipt") + "/view", 404, "not_found"},
      {photo_path(shown) + "/view?max=15", 422, "invalid_request"},
      {photo_path(shown) + "/view?max=4097", 422, "invalid_request"},
      {photo_path(shown) + "/view?max=96px", 422, "invalid_request"},
      {photo_path(shown) + "/view?max=", 422, "invalid_request"},
      {photo_path(shown) + "/view?max=-96", 422, "invalid_request"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const auto answer = client.Get(c.target.c_str());
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status) << answer->body;
    EXPECT_EQ(body_of(answer)["error"]["code"], c.code) << answer->body;
  }
  // The original of an undecodable photo can still be downloaded.
  EXPECT_EQ(client.Get(photo_path(truncated).c_str())->status, 200);
  EXPECT_EQ(client.Get((photo_path(shown) + "/view?max=16").c_str())->status, 200);
  // The view follows the same access rules as the original: a foreign Origin gives 403 even with
  // the token, and no token gives 401.
  const httplib::Headers foreign = {{"Origin", "http://attacker.example"}};
  EXPECT_EQ(client.Get((photo_path(shown) + "/view").c_str(), foreign)->status, 403);
  EXPECT_EQ(host.anonymous_client().Get((photo_path(shown) + "/view").c_str())->status, 401);
}

TEST_F(PhotoRoutesTest, ABoxOutsideTheUprightPhotoIsRefused) {
  // Stored 48 wide and 64 high; upright 64 wide and 48 high.
  const std::string turned = testing::quartered_photo(ImageType::Jpeg, 64, 48, 8);
  // Left plus width may reach 64 and top plus height 48: 10 + 54 and 10 + 38 just touch both
  // edges. "0,0,48,64" fits the stored pixels but is too high for the upright photo, and 65 is one
  // too wide. A height of 0 and a negative left edge are refused even though nothing reaches past
  // the far edges.
  const struct {
    const char* bbox;
    bool stored;
  } cases[] = {{"0,0,64,48", true}, {"10,10,54,38", true}, {"0,0,48,64", false},
               {"0,0,65,1", false}, {"0,0,1,0", false},    {"-1,0,2,2", false}};
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bbox);
    const std::string id = registered(numbered_receipt(++number));
    const auto answer = put_photo(photo_path(id) + "?bbox=" + c.bbox, turned, "image/jpeg");
    ASSERT_TRUE(answer);
    // A refused box also answers 200. The refusal is in the body, so the status alone does not
    // tell whether the photo was stored.
    EXPECT_EQ(answer->status, 200);
    const Json result = body_of(answer);
    EXPECT_EQ(result["updated"], c.stored) << answer->body;
    if (!c.stored) {
      EXPECT_EQ(result["error"]["code"], "validation_error") << answer->body;
    }
    // Photo and box stand or fall together: after a refused box the receipt has no photo either.
    EXPECT_EQ(client.Get(photo_path(id).c_str())->status, c.stored ? 200 : 404);
  }
}

TEST_F(PhotoRoutesTest, AnEarlierVersionsPhotoIsViewableAfterItWasReplaced) {
  // The two photos differ in size, so the width of a view tells which one was served: 64 for the
  // first and 32 for the second.
  const std::string first = testing::quartered_photo(ImageType::Png, 64, 48);
  const std::string second = testing::quartered_photo(ImageType::Png, 32, 24);
  const std::string id = registered(numbered_receipt(1));                  // version 1: no photo
  ASSERT_EQ(put_photo(photo_path(id), first, "image/png")->status, 200);   // version 2
  ASSERT_EQ(put_photo(photo_path(id), second, "image/png")->status, 200);  // version 3
  ASSERT_EQ(client.Delete(("/api/receipts/" + id).c_str())->status, 200);  // version 4: trash
  // `version` is taken as text so that values which are no version number can be sent as well.
  const auto version_view = [&](const std::string& receipt, const std::string& version) {
    return "/api/receipts/" + receipt + "/history/" + version + "/photo/view";
  };
  // Version 4 shows the second photo because moving a receipt to the trash leaves its photo in
  // place. Version 9 was never made, which is a different error from version 1, which exists
  // without a photo.
  const struct {
    std::string target;
    int status;
    const char* code_or_photo;  // the error code, or "first" / "second"
  } cases[] = {
      {version_view(id, "2"), 200, "first"},
      {version_view(id, "3"), 200, "second"},
      {version_view(id, "4"), 200, "second"},
      {version_view(id, "2") + "?max=16", 200, "first"},
      {version_view(id, "1"), 404, "no_photo"},
      {version_view(id, "9"), 404, "version_not_found"},
      {version_view("no-such-receipt", "1"), 404, "not_found"},
      {version_view(id, "2") + "?max=8", 422, "invalid_request"},
      // Nothing but a version number selects a photo.
      {version_view(id, "..%2F..%2Fphoto"), 404, nullptr},
      {version_view(id, "-1"), 404, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const auto answer = client.Get(c.target.c_str());
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status) << answer->body;
    if (c.status != 200) {
      // Rows without a code check the status only.
      if (c.code_or_photo) {
        EXPECT_EQ(body_of(answer)["error"]["code"], c.code_or_photo);
      }
      // An error answer holds no image, so the checks below do not apply to it.
      continue;
    }
    EXPECT_EQ(answer->get_header_value("X-Content-Type-Options"), "nosniff");
    const auto shown = testing::decode_photo(answer->body);
    ASSERT_TRUE(shown);
    const bool small = c.target.find("max=16") != std::string::npos;
    // With max=16 both photos would be 16 wide, so there the width shows the scaling and not which
    // photo it was.
    EXPECT_EQ(shown->width, small ? 16 : std::string(c.code_or_photo) == "first" ? 64 : 32);
  }
  const httplib::Headers foreign = {{"Origin", "http://attacker.example"}};
  // Earlier versions are guarded like the current photo.
  EXPECT_EQ(client.Get(version_view(id, "2").c_str(), foreign)->status, 403);
  EXPECT_EQ(host.anonymous_client().Get(version_view(id, "2").c_str())->status, 401);
}

// The turn is kept per photo and not per receipt: it survives the photo being replaced and applies
// again once the same bytes return.
TEST_F(PhotoRoutesTest, TheTurnChosenForAPhotoIsRememberedWithIt) {
  const std::string first = testing::quartered_photo(ImageType::Png, 64, 48);
  const std::string second = testing::quartered_photo(ImageType::Png, 32, 24);
  const std::string id = registered(numbered_receipt(1));
  const std::string rotation = photo_path(id) + "/rotation";
  // Gives null for an answer other than 200, so a comparison with a number then fails instead of
  // reading a value out of an error body.
  const auto turns = [&]() {
    const auto answer = client.Get(rotation.c_str());
    EXPECT_TRUE(answer);
    return answer && answer->status == 200 ? body_of(answer)["quarterTurns"] : Json();
  };
  // Takes the body as raw text so that malformed requests can be sent too.
  const auto put_turns = [&](const std::string& body) {
    return client.Put(rotation.c_str(), body, "application/json");
  };

  // Without a photo there is nothing to turn, so both reading and setting are refused, and an
  // unknown receipt is told apart from one without a photo.
  EXPECT_EQ(client.Get(rotation.c_str())->status, 404);
  EXPECT_EQ(body_of(client.Get(rotation.c_str()))["error"]["code"], "no_photo");
  EXPECT_EQ(body_of(put_turns(R"({"quarterTurns": 1})"))["error"]["code"], "no_photo");
  EXPECT_EQ(
      body_of(client.Get((photo_path("no-such-receipt") + "/rotation").c_str()))["error"]["code"],
      "not_found");

  ASSERT_EQ(put_photo(photo_path(id), first, "image/png")->status, 200);
  // A photo whose turn was never set reads as 0.
  EXPECT_EQ(turns(), 0);
  const auto stored = put_turns(R"({"quarterTurns": 3})");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->status, 200);
  EXPECT_EQ(body_of(stored), (Json{{"id", id}, {"quarterTurns", 3}}));
  EXPECT_EQ(turns(), 3);

  // The accepted values are the whole numbers 0 to 3. The list tries one above and one below, a
  // string, a fraction, a body without the member, one with a member too many, and an array.
  for (const char* refused :
       {R"({"quarterTurns": 4})", R"({"quarterTurns": -1})", R"({"quarterTurns": "1"})",
        R"({"quarterTurns": 1.5})", R"({})", R"({"quarterTurns": 1, "photo": "x"})", "[1]"}) {
    SCOPED_TRACE(refused);
    const auto answer = put_turns(refused);
    ASSERT_TRUE(answer);
    EXPECT_GE(answer->status, 400);
    // The turn set before must survive each refused request.
    EXPECT_EQ(turns(), 3);
  }

  // A new photo starts upright; the first one comes back with its turn.
  ASSERT_EQ(put_photo(photo_path(id), second, "image/png")->status, 200);
  EXPECT_EQ(turns(), 0);
  ASSERT_EQ(put_photo(photo_path(id), first, "image/png")->status, 200);
  EXPECT_EQ(turns(), 3);
  // 0 is stored like any other value and replaces the remembered 3.
  EXPECT_EQ(body_of(put_turns(R"({"quarterTurns": 0})"))["quarterTurns"], 0);
  EXPECT_EQ(turns(), 0);

  const httplib::Headers foreign = {{"Origin", "http://attacker.example"}};
  EXPECT_EQ(
      client.Put(rotation.c_str(), foreign, R"({"quarterTurns": 1})", "application/json")->status,
      403);
  // The value 1 of the refused request must not have been stored.
  EXPECT_EQ(turns(), 0);
}

// The area is checked the same way when a receipt is registered or corrected over the API: its
// shape always, and against the receipt's photo once it has one.
TEST_F(PhotoRoutesTest, AreasSentWithTheReceiptAreCheckedLikeAttachedOnes) {
  const std::string turned = testing::quartered_photo(ImageType::Jpeg, 64, 48, 8);
  const std::string id = registered(numbered_receipt(1));
  // Gives the receipt a photo that is 64 by 48 when upright, so the corrections below are checked
  // against that size.
  ASSERT_EQ(put_photo(photo_path(id) + "?bbox=0,0,64,48", turned, "image/jpeg")->status, 200);
  // Each box is sent twice: in a correction of the receipt that has the photo, and in a new
  // receipt that only names an image. The two flags are the results expected for each.
  struct Case {
    const char* name;
    Json bbox;
    bool accepted_with_photo;
    bool accepted_without;
  };
  // A wrong count of numbers or a negative edge fails either way, as no photo is needed to see it.
  // [0, 0, 5000, 5000] and [0, 0, 48, 64] are well formed and fail only against a photo of 64 by
  // 48.
  const std::vector<Case> cases = {
      {"three numbers", Json::array({1, 2, 3}), false, false},
      {"beyond the photo", Json::array({0, 0, 5000, 5000}), false, true},
      {"negative", Json::array({-5, 0, 0, 99999}), false, false},
      {"the photo turned", Json::array({0, 0, 48, 64}), false, true},
      {"inside", Json::array({10, 10, 54, 38}), true, true},
  };
  // The new receipts are numbered from 11 on, apart from number 1, which holds the photo.
  int number = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto patched =
        client.Patch(("/api/receipts/" + id).c_str(),
                     Json{{"patch", {{"source", {{"bbox", c.bbox}}}}}}.dump(), "application/json");
    ASSERT_TRUE(patched);
    Json result = body_of(patched);
    if (c.accepted_with_photo) {
      // The box differs from the one stored with the photo, so an accepted correction really
      // changes something.
      EXPECT_EQ(result["updated"], true) << patched->body;
    } else {
      EXPECT_EQ(result["error"]["code"], "validation_error") << patched->body;
    }
    Json receipt = numbered_receipt(++number);
    // The image is a bare name with no photo stored for it, so only the shape of the box can be
    // checked.
    receipt["source"] = {{"image", "IMG_0412.jpg"}, {"bbox", c.bbox}};
    const auto posted =
        client.Post("/api/receipts", Json{{"receipts", {receipt}}}.dump(), "application/json");
    ASSERT_TRUE(posted);
    Json row = body_of(posted)["results"][0];
    // A refusal on registration shows in the row of that receipt, whereas a refused correction
    // carries its error at the top of the answer.
    EXPECT_EQ(row["status"], c.accepted_without ? "ok" : "error") << posted->body;
  }
}

}  // namespace
}  // namespace norimo::http
