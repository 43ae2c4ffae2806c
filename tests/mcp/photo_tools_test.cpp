/*
 * Runs the receipt photo tools through a real McpServer, from the JSON-RPC message to the files on
 * disk. Each test gets its own temporary directory holding the database and a small PNG; receipts
 * are registered through the server's own tools, and photos are then attached by path or as base64
 * data. Refusals come in two forms that the tests keep apart: arguments breaking the input schema
 * give a JSON-RPC error, while problems found by the tool itself are ordinary results with an
 * error code. Stored state is read back with get_receipt, not taken from the attaching answer
 * alone.
 */
#include "mcp/photo_tools.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "mcp/base64.h"
#include "mcp/tools.h"
#include "norimo/photos/photo_store.h"
#include "support/photo_fixtures.h"
#include "support/receipt_fixtures.h"
#include "support/temp_dir.h"
#include "support/test_photos.h"

namespace norimo::mcp {
namespace {

namespace fs = std::filesystem;
using norimo::testing::naizei_supermarket;
using norimo::testing::naizei_with_sum_warning;
using norimo::testing::tiny_png;
using norimo::testing::write_bytes;

class PhotoToolsTest : public ::testing::Test {
 protected:
  PhotoToolsTest() : slot(dir / "norimo.db"), server("norimo", "0.1.2") {
    // The photo tools need existing receipts, so both sets are added to one server and share one
    // slot. The receipt tools go first, which the listing test relies on when it picks a tool by
    // index.
    add_receipt_tools(server, slot);
    add_photo_tools(server, slot);
    write_bytes(photo, tiny_png());
  }

  // Sends one request under a fresh id and returns the whole reply. A missing reply is recorded as
  // a failure and gives a null Json, because ASSERT cannot be used in a function that returns a
  // value.
  Json rpc(const std::string& method, const Json& params) {
    auto reply = server.handle_message(
        {{"jsonrpc", "2.0"}, {"id", ++last_id}, {"method", method}, {"params", params}});
    EXPECT_TRUE(reply.has_value());
    return reply.value_or(Json());
  }

  // The tool's JSON result (after the "エラー: " line of a refusal); checks that
  // structuredContent carries the same value (get_receipt's as {"receipt": ...}).
  Json call(const std::string& tool, const Json& arguments) {
    const Json reply = rpc("tools/call", {{"name", tool}, {"arguments", arguments}});
    const Json& result = reply["result"];
    // The default is true, so a result that lacks isError fails as well. Even refusals have to say
    // false here.
    EXPECT_EQ(result.value("isError", true), false) << reply.dump();
    const Json& content = result["content"];
    // A refusal has two text parts, the prefixed line first and the JSON second; a success has its
    // JSON in the first. The rfind from position 0 tests only whether the text starts with the
    // prefix.
    const bool refused =
        content.size() > 1 && content[0]["text"].get<std::string>().rfind("エラー: ", 0) == 0;
    const Json value = Json::parse(content[refused ? 1 : 0]["text"].get<std::string>());
    if (tool == "get_receipt") {
      EXPECT_EQ(result["structuredContent"]["receipt"], value);
    } else {
      EXPECT_EQ(result["structuredContent"], value);
    }
    return value;
  }

  // Registers one receipt and returns its id. allow_warnings lets receipts with a sum warning
  // through, which the review filter test needs. An entry without an id gives an empty string
  // instead of an exception.
  std::string registered(const Json& receipt) {
    const Json answer =
        call("register_receipts", {{"receipts", {receipt}}, {"allow_warnings", true}});
    return answer["results"][0].value("id", "");
  }

  // Declared first because slot and photo are built from it. Members are destroyed in reverse
  // order, so the directory outlives the server and the slot.
  norimo::testing::TempDir dir;
  fs::path photo = dir / "IMG_0412.png";
  StorageSlot slot;
  McpServer server;
  int last_id = 0;
};

TEST_F(PhotoToolsTest, AttachesThePhotoAndAnswersLikeAnUpdate) {
  const std::string id = registered(naizei_with_sum_warning());
  const Json answer = call("attach_receipt_photo", {{"receipt_id", id},
                                                    {"path", photo.string()},
                                                    {"bbox", {0, 0, 2, 1}},
                                                    {"detection_id", "r1"}});
  EXPECT_EQ(answer["id"], id);
  EXPECT_EQ(answer["updated"], true) << answer.dump();
  // Attaching a photo does not clear the receipt's own sum warning; the answer still reports it.
  EXPECT_EQ(answer["warnings"].size(), 1u);
  // Read back through a second call, so this shows what was stored and not just what the attaching
  // call echoed.
  const Json source = call("get_receipt", {{"receipt_id", id}})["source"];
  EXPECT_TRUE(is_stored_photo_name(source["image"].get<std::string>())) << source.dump();
  EXPECT_EQ(source["bbox"], Json::parse("[0, 0, 2, 1]"));
  EXPECT_EQ(source["detectionId"], "r1");
  // The source holds a bare file name; the file itself lies in the images directory next to the
  // database.
  EXPECT_TRUE(fs::exists(dir / "images" / source["image"].get<std::string>()));
}

TEST_F(PhotoToolsTest, ProblemsAreResultsWithTheirCodes) {
  const std::string id = registered(naizei_supermarket());
  write_bytes(dir / "notes.png", "plain text");
  // Starts with the JPEG signature and is then grown to one byte over the limit, so its size is
  // the only thing left to refuse at this point. resize_file fills the rest with zeros.
  write_bytes(dir / "huge.jpg", "\xFF\xD8\xFF");
  fs::resize_file(dir / "huge.jpg", kMaxPhotoBytes + 1);
  // The codes separate what was wrong: a file that can be read but holds no image is not_an_image,
  // while a missing file, a directory or a relative path is unreadable. The relative name matches
  // the fixture's photo, yet it is not looked up in the test directory. The three-number box comes
  // with a good photo, so only the box can cause its validation_error.
  const struct {
    Json arguments;
    const char* code;
  } cases[] = {
      {{{"receipt_id", "missing"}, {"path", photo.string()}}, "not_found"},
      {{{"receipt_id", id}, {"path", "/etc/passwd"}}, "not_an_image"},
      {{{"receipt_id", id}, {"path", (dir / "notes.png").string()}}, "not_an_image"},
      {{{"receipt_id", id}, {"path", (dir / "huge.jpg").string()}}, "too_large"},
      {{{"receipt_id", id}, {"path", (dir / "missing.png").string()}}, "unreadable"},
      {{{"receipt_id", id}, {"path", "IMG_0412.png"}}, "unreadable"},
      {{{"receipt_id", id}, {"path", dir.path().string()}}, "unreadable"},
      {{{"receipt_id", id}, {"path", photo.string()}, {"bbox", {1, 2, 3}}}, "validation_error"},
  };
  for (const auto& c : cases) {
    const Json answer = call("attach_receipt_photo", c.arguments);
    EXPECT_EQ(answer["updated"], false) << c.arguments.dump();
    EXPECT_EQ(answer["error"]["code"], c.code) << answer.dump();
    EXPECT_FALSE(answer["error"]["message"].get<std::string>().empty());
  }
  // After the whole run of refusals the receipt still has no source, so none of them stored a part
  // of its arguments.
  EXPECT_TRUE(call("get_receipt", {{"receipt_id", id}})["source"].is_null());

  // A box of other than integers is refused before the tool runs.
  const Json refused = rpc(
      "tools/call",
      {{"name", "attach_receipt_photo"},
       {"arguments", {{"receipt_id", id}, {"path", photo.string()}, {"bbox", {1, 2, "3", 4}}}}});
  // Invalid params as a JSON-RPC error, not a tool result: the string "3" breaks the schema's
  // integer items. The box [1, 2, 3] above has only integers, so it reached the tool and was
  // refused there.
  EXPECT_EQ(refused["error"]["code"], -32602) << refused.dump();
}

TEST_F(PhotoToolsTest, ListedWithAnIntegerBoxAndTheReviewFilter) {
  const Json tools = rpc("tools/list", Json::object())["result"]["tools"];
  // Finds a tool by name and returns a copy. A missing tool is recorded as a failure and gives a
  // null Json, since a lambda returning a value cannot use ASSERT.
  const auto named = [&](const char* name) {
    for (const Json& tool : tools) {
      if (tool["name"] == name) return tool;
    }
    ADD_FAILURE() << name << " is not listed";
    return Json();
  };
  const Json attach = named("attach_receipt_photo");
  // The photo comes as a path or as data, exactly one of them.
  EXPECT_EQ(attach["inputSchema"]["required"], Json::parse(R"(["receipt_id"])"));
  for (const char* member : {"path", "data", "media_type"}) {
    EXPECT_TRUE(attach["inputSchema"]["properties"].contains(member)) << member;
  }
  const Json view = named("get_receipt_photo");
  EXPECT_EQ(view["annotations"]["readOnlyHint"], true);
  EXPECT_EQ(view["inputSchema"]["properties"]["max_side"]["default"], 1568);
  EXPECT_EQ(view["outputSchema"]["type"], "object");
  EXPECT_EQ(attach["inputSchema"]["properties"]["bbox"]["items"]["type"], "integer");
  EXPECT_EQ(attach["annotations"]["readOnlyHint"], false);
  // Index 1 is list_receipts, listed right after register_receipts; adding a tool before it would
  // break this line.
  EXPECT_TRUE(tools[1]["inputSchema"]["properties"].contains("needs_review"));

  registered(naizei_supermarket());
  const std::string warned = registered(naizei_with_sum_warning());
  const Json review = call("list_receipts", {{"needs_review", true}});
  EXPECT_EQ(review["totalCount"], 1);
  EXPECT_EQ(review["limit"], 50);
  ASSERT_EQ(review["receipts"].size(), 1u);
  EXPECT_EQ(review["receipts"][0]["id"], warned);
  EXPECT_EQ(review["receipts"][0]["warnings"].size(), 1u);
  // False switches the filter off and does not select the receipts without warnings: of the two
  // registered, one has a warning, yet the count is 2 and not 1.
  EXPECT_EQ(call("list_receipts", {{"needs_review", false}})["totalCount"], 2);
}

// The content of a get_receipt_photo call that answered a photo.
struct PhotoAnswer {
  std::string mime_type;
  // Already decoded from base64, ready for decode_photo().
  std::string bytes;
  std::string text;
  Json facts;  // structuredContent
};

class PhotoToolsPhotoTest : public PhotoToolsTest {
 protected:
  // Stands in for call() with get_receipt_photo, whose successful answer starts with an image part
  // and not with JSON text. Failure output is cut to 500 characters because the reply can hold a
  // whole photo in base64.
  Json raw_call(const Json& arguments) {
    const Json reply = rpc("tools/call", {{"name", "get_receipt_photo"}, {"arguments", arguments}});
    EXPECT_EQ(reply["result"].value("isError", true), false) << reply.dump().substr(0, 500);
    return reply["result"];
  }

  // Returns the decoded photo, or nullopt when the answer is not an image part followed by a text
  // part. Callers assert on the result before using it, which also covers base64 that does not
  // decode, where no failure is recorded here.
  std::optional<PhotoAnswer> photo_of(const Json& arguments) {
    const Json result = raw_call(arguments);
    const Json& content = result["content"];
    if (!content.is_array() || content.size() != 2 || content[0]["type"] != "image") {
      ADD_FAILURE() << result.dump().substr(0, 500);
      return std::nullopt;
    }
    EXPECT_EQ(content[1]["type"], "text");
    // The structured part must not carry the content parts, and with them the image data, a second
    // time.
    EXPECT_FALSE(result["structuredContent"].contains("content"));
    // Decoding is capped at 64 << 20 = 67108864 bytes.
    auto decoded = decode_base64(content[0]["data"].get<std::string>(), 64 << 20);
    if (!std::holds_alternative<std::string>(decoded)) return std::nullopt;
    return PhotoAnswer{content[0]["mimeType"], std::get<std::string>(decoded), content[1]["text"],
                       result["structuredContent"]};
  }

  // Attaches raw bytes as base64 data. With the default bbox the member is still sent, as null,
  // and that counts as no box.
  Json attached_data(const std::string& id, const std::string& bytes, const char* media_type,
                     const Json& bbox = nullptr) {
    return call("attach_receipt_photo", {{"receipt_id", id},
                                         {"data", encode_base64(bytes)},
                                         {"media_type", media_type},
                                         {"bbox", bbox}});
  }
};

TEST_F(PhotoToolsPhotoTest, PhotosSentAsDataAreStoredAndComeBackUpright) {
  // HEIC and WebP are answered as JPEG, while PNG and JPEG keep their type. Orientation 5 mirrors
  // and turns the picture so that width and height swap; the answer must still be 120 by 80 with
  // its quarters in place, which shows that the orientation was applied to the pixels.
  const struct {
    const char* name;
    ImageType type;
    int orientation;
    const char* media_type;
    const char* answered_as;
  } cases[] = {
      {"heic", ImageType::Heic, 1, "image/heic", "image/jpeg"},
      {"turned jpeg", ImageType::Jpeg, 5, "image/jpeg", "image/jpeg"},
      {"png", ImageType::Png, 1, "image/png", "image/png"},
      {"webp", ImageType::Webp, 1, "image/webp", "image/jpeg"},
  };
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = norimo::testing::quartered_photo(c.type, 120, 80, c.orientation);
    const std::string id = registered(norimo::testing::numbered_receipt(++number));
    // The box is x, y, width, height in upright pixels: the right half and upper half of 120 by
    // 80.
    const Json attached = attached_data(id, bytes, c.media_type, Json::parse("[60, 0, 60, 40]"));
    ASSERT_EQ(attached["updated"], true) << attached.dump();
    const std::string name = call("get_receipt", {{"receipt_id", id}})["source"]["image"];
    // The stored name keeps the extension of the type that was sent, even where the answer is a
    // JPEG.
    EXPECT_EQ(name.substr(name.find('.') + 1), image_extension(c.type));

    // No max_side is given, so the listed default of 1568 applies; 120 is below it and the photo
    // keeps its size.
    const auto whole = photo_of({{"receipt_id", id}});
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->mime_type, c.answered_as);
    const auto shown = norimo::testing::decode_photo(whole->bytes);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->width, 120);
    EXPECT_EQ(shown->height, 80);
    EXPECT_TRUE(shown->upright_quarters());
    EXPECT_NE(whole->text.find("120×80"), std::string::npos) << whole->text;
    EXPECT_EQ(whole->facts["original"]["width"], 120) << whole->facts.dump();
    EXPECT_EQ(whole->facts["original"]["height"], 80);
    EXPECT_EQ(whole->facts["image"]["width"], 120);
    // Null because nothing was cropped, although the receipt does have a box.
    EXPECT_TRUE(whole->facts["image"]["bbox"].is_null());

    // The box is the top right quarter of the upright photo: green.
    const auto cropped = photo_of({{"receipt_id", id}, {"crop_to_bbox", true}, {"max_side", 64}});
    ASSERT_TRUE(cropped);
    const auto part = norimo::testing::decode_photo(cropped->bytes);
    ASSERT_TRUE(part);
    // The crop comes before the scaling: the 60 by 40 part already fits into 64 and stays as it
    // is. Scaling the whole photo to 64 wide first would leave a part only 32 wide.
    EXPECT_EQ(part->width, 60);
    EXPECT_EQ(part->height, 40);
    EXPECT_EQ(part->quarter_at(0.5, 0.5), norimo::testing::Quarter::Green);
    EXPECT_NE(cropped->text.find("[60, 0, 60, 40]"), std::string::npos) << cropped->text;
    EXPECT_EQ(cropped->facts["image"]["bbox"], Json::parse("[60, 0, 60, 40]"));

    const auto scaled = photo_of({{"receipt_id", id}, {"max_side", 64}});
    ASSERT_TRUE(scaled);
    const auto small = norimo::testing::decode_photo(scaled->bytes);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->width, 64);
    // The longer side goes from 120 to 64, so the height is 80 * 64 / 120 = 42.67, rounded to 43
    // and not cut to 42.
    EXPECT_EQ(small->height, 43);
  }
}

TEST_F(PhotoToolsPhotoTest, SentPhotosAreCheckedLikeFiles) {
  const std::string id = registered(naizei_supermarket());
  const std::string png = norimo::testing::quartered_photo(ImageType::Png, 40, 30);
  const std::string data = encode_base64(png);
  // One byte over the limit once decoded. The bytes form no JPEG either, so the expected too_large
  // also shows that the size is reported ahead of the type.
  const std::string too_large = encode_base64(std::string(kMaxPhotoBytes + 1, '\xFF'));
  // Mistakes in the arguments themselves are validation_error: both sources or neither, a missing
  // or unknown media type, text that is not base64. The other codes are about the decoded bytes.
  // The last box is 41 wide on a photo 40 wide, one pixel too many.
  const struct {
    const char* name;
    Json arguments;
    const char* code;
  } cases[] = {
      {"path and data",
       {{"path", photo.string()}, {"data", data}, {"media_type", "image/png"}},
       "validation_error"},
      {"neither", Json::object(), "validation_error"},
      {"no media type", {{"data", data}}, "validation_error"},
      {"unknown media type", {{"data", data}, {"media_type", "image/gif"}}, "validation_error"},
      {"not base64", {{"data", "not base64!"}, {"media_type", "image/png"}}, "validation_error"},
      {"another type", {{"data", data}, {"media_type", "image/jpeg"}}, "media_type_mismatch"},
      {"not an image",
       {{"data", encode_base64("plain text")}, {"media_type", "image/png"}},
       "not_an_image"},
      {"over the limit", {{"data", too_large}, {"media_type", "image/jpeg"}}, "too_large"},
      {"box outside",
       {{"data", data}, {"media_type", "image/png"}, {"bbox", {0, 0, 41, 30}}},
       "validation_error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Copied because the table is const and the receipt's id has to be added to each case.
    Json arguments = c.arguments;
    arguments["receipt_id"] = id;
    const Json answer = call("attach_receipt_photo", arguments);
    EXPECT_EQ(answer["updated"], false) << answer.dump();
    EXPECT_EQ(answer["error"]["code"], c.code) << answer.dump();
  }
  EXPECT_TRUE(call("get_receipt", {{"receipt_id", id}})["source"].is_null());
}

TEST_F(PhotoToolsPhotoTest, WhyThereIsNoPhotoIsAnsweredAsAValue) {
  const std::string without = registered(naizei_supermarket());
  // Asking for a crop on a receipt without a photo still answers no_photo; the missing box is not
  // what gets reported.
  const struct {
    Json arguments;
    const char* code;
  } cases[] = {
      {{{"receipt_id", "missing"}}, "not_found"},
      {{{"receipt_id", without}, {"crop_to_bbox", true}}, "no_photo"},
  };
  for (const auto& c : cases) {
    const Json result = raw_call(c.arguments);
    ASSERT_EQ(result["content"].size(), 2u) << result.dump();
    // Same shape as the refusals call() unpacks: the prefixed line first, the JSON with the code
    // second.
    EXPECT_EQ(result["content"][0]["text"].get<std::string>().rfind("エラー: ", 0), 0u);
    const Json value = Json::parse(result["content"][1]["text"].get<std::string>());
    EXPECT_EQ(value["error"]["code"], c.code) << value.dump();
  }
  // 63 is one below the 64 that the tests above use with success, and 4097 is refused at the upper
  // end. The receipt has no photo, so an accepted value would have answered no_photo as a result;
  // the error code shows that the call was stopped before the tool ran.
  for (const int max_side : {63, 4097}) {
    const Json refused =
        rpc("tools/call", {{"name", "get_receipt_photo"},
                           {"arguments", {{"receipt_id", without}, {"max_side", max_side}}}});
    EXPECT_EQ(refused["error"]["code"], -32602) << refused.dump();
  }
}

// A path with a `..` step is never opened, even when it names a readable file; the answer says
// why, so that the assistant sends the plain absolute path instead.
TEST_F(PhotoToolsTest, APathThatIsNeverOpenedIsRefusedSayingWhy) {
  const std::string id = registered(naizei_supermarket());
  // The sub directory has to exist, or the detour through it would not resolve to the photo.
  fs::create_directories(dir / "sub");
  const fs::path detour = dir / "sub" / ".." / photo.filename();
  // Rules out a missing file as the reason, so the refusal below can only come from how the path
  // is written.
  ASSERT_TRUE(fs::exists(detour));
  // Both cases share the code unreadable; only the message tells them apart, so a part of its
  // wording is checked.
  const struct {
    const char* name;
    std::string path;
    const char* says;
  } cases[] = {
      {"a .. step", detour.string(), ".. が含まれています"},
      {"relative", "IMG_0412.png", "相対パス"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Json answer = call("attach_receipt_photo", {{"receipt_id", id}, {"path", c.path}});
    EXPECT_EQ(answer["error"]["code"], "unreadable") << answer.dump();
    EXPECT_NE(answer["error"]["message"].get<std::string>().find(c.says), std::string::npos)
        << answer.dump();
  }
  EXPECT_TRUE(call("get_receipt", {{"receipt_id", id}})["source"].is_null());
}

// attach_receipt_photo answers the receipt's tag after the call, attached or not.
TEST_F(PhotoToolsTest, AttachingAnswersTheReceiptsTag) {
  const std::string id = registered(naizei_supermarket());
  // Uses rpc() because the tag sits in the result's _meta, outside the value that call() returns.
  // It is fetched anew each time, so every comparison is with the receipt's state at that moment.
  const auto tag_now = [&] {
    return rpc("tools/call", {{"name", "get_receipt"},
                              {"arguments", {{"receipt_id", id}}}})["result"]["_meta"]["etag"];
  };
  const Json attached =
      call("attach_receipt_photo", {{"receipt_id", id}, {"path", photo.string()}});
  ASSERT_EQ(attached["updated"], true) << attached.dump();
  EXPECT_EQ(attached["etag"], tag_now());
  const Json refused =
      call("attach_receipt_photo", {{"receipt_id", id}, {"path", (dir / "none.png").string()}});
  // The file does not exist, so nothing was attached, yet the refusal carries the current tag too.
  EXPECT_EQ(refused["etag"], tag_now());
}

// A photo pasted as a data URL keeps its prefix: the prefix names the type, which must agree with
// media_type when both are given and with the bytes always.
TEST_F(PhotoToolsPhotoTest, ADataUrlPrefixIsAcceptedAndItsTypeChecked) {
  const std::string png = norimo::testing::quartered_photo(ImageType::Png, 40, 30);
  const std::string data = encode_base64(png);
  // Two kinds of disagreement get different codes. A prefix that contradicts media_type is a
  // validation_error, since the arguments conflict with each other. A JPEG prefix on PNG bytes
  // without a media_type is a media_type_mismatch, because there the prefix is the only claim and
  // the bytes contradict it.
  const struct {
    const char* name;
    Json arguments;
    const char* code;  // nullptr: attached
  } cases[] = {
      {"prefix alone", {{"data", "data:image/png;base64," + data}}, nullptr},
      {"prefix and the same media type",
       {{"data", "data:image/png;base64," + data}, {"media_type", "image/png"}},
       nullptr},
      {"prefix of another media type",
       {{"data", "data:image/png;base64," + data}, {"media_type", "image/jpeg"}},
       "validation_error"},
      {"prefix naming another type than the bytes",
       {{"data", "data:image/jpeg;base64," + data}},
       "media_type_mismatch"},
      {"prefix without base64", {{"data", "data:image/png," + data}}, "validation_error"},
  };
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new receipt for each case, so a photo attached by one case cannot affect the next.
    const std::string id = registered(norimo::testing::numbered_receipt(++number));
    Json arguments = c.arguments;
    arguments["receipt_id"] = id;
    const Json answer = call("attach_receipt_photo", arguments);
    if (c.code == nullptr) {
      EXPECT_EQ(answer["updated"], true) << answer.dump();
    } else {
      EXPECT_EQ(answer["error"]["code"], c.code) << answer.dump();
    }
  }
}

// The area a correction sets is checked against the receipt's photo as attach_receipt_photo
// checks it: inside the upright photo with a positive size.
TEST_F(PhotoToolsPhotoTest, AnAreaSetByAnUpdateMustLieInsideTheReceiptsPhoto) {
  const std::string id = registered(naizei_supermarket());
  // 120 wide and 200 high; the boxes below are measured against this size.
  const std::string png = norimo::testing::quartered_photo(ImageType::Png, 120, 200);
  ASSERT_EQ(attached_data(id, png, "image/png")["updated"], true);
  // The edges count as inside: [0, 0, 120, 200] covers the photo exactly and is accepted. Null
  // removes the area and needs no check against the photo. The accepted cases come last, so the
  // refused ones all run against a receipt that has no area yet.
  const struct {
    const char* name;
    Json bbox;
    bool accepted;
  } cases[] = {
      {"three numbers", Json::array({1, 2, 3}), false},
      {"beyond the photo", Json::array({0, 0, 5000, 5000}), false},
      {"negative", Json::array({-5, 0, 0, 99999}), false},
      {"no width", Json::array({0, 0, 0, 10}), false},
      {"the whole photo", Json::array({0, 0, 120, 200}), true},
      {"cleared", nullptr, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json answer =
        call("update_receipt", {{"receipt_id", id}, {"patch", {{"source", {{"bbox", c.bbox}}}}}});
    if (c.accepted) {
      EXPECT_EQ(answer["updated"], true) << answer.dump();
    } else {
      EXPECT_EQ(answer["error"]["code"], "validation_error") << answer.dump();
      // The message has to name the member, so the caller can tell which part of the patch was
      // refused.
      EXPECT_NE(answer["error"].value("message", "").find("bbox"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace norimo::mcp
