/*
 * Registers the tools that attach a photo to a receipt and show one to the assistant. An attached
 * photo comes as a path or as base64 data; data passes through prefix, media type, decoding and
 * content checks before it reaches storage, and a failed check ends the call with a refusal in the
 * common frame. In the other direction the rendered image is encoded as base64 and sent with a
 * text and the same facts as JSON. Both handlers keep a reference to the slot, which must outlive
 * them.
 */
#include "mcp/photo_tools.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "mcp/base64.h"
#include "mcp/tool_frames.h"
#include "mcp/tool_schema.h"
#include "mcp/tool_texts.h"
#include "mcp/tools.h"
#include "norimo/flows/receipt_photos.h"
#include "norimo/model/errors.h"

namespace norimo::mcp {
namespace {

// Used when max_side is omitted; it must stay within the range of 64 to 4096 that photo_tool
// declares.
constexpr int kDefaultAssistantSide = 1568;

// id and updated are present in refusals too, so a caller can test updated first. The other
// members depend on the outcome.
Json attach_output_schema() {
  return {{"type", "object"},
          {"properties",
           {{"id", {{"type", "string"}}},
            {"updated", {{"type", "boolean"}}},
            {"warnings", {{"type", "array"}, {"items", {{"type", "string"}}}}},
            {"diff", {{"type", "object"}}},
            {"error", error_object_schema()},
            {"etag", {{"type", "string"}}}}},
          {"required", {"id", "updated"}}};
}

Json attach_input_schema() {
  Json schema =
      InputSchemaBuilder()
          .required("receipt_id", ParamType::String, texts::kAttachReceiptIdParam)
          .optional("path", ParamType::String, nullptr, texts::kAttachPathParam)
          .optional("data", ParamType::String, nullptr, texts::kAttachDataParam)
          .optional("media_type", ParamType::String, nullptr, texts::kAttachMediaTypeParam)
          .optional("bbox", ParamType::String, nullptr, texts::kAttachBboxParam)
          .optional("detection_id", ParamType::String, nullptr, texts::kAttachDetectionIdParam)
          .build();
  // The box is four integers; the builder knows no integer arrays, so its entry is written here.
  Json& bbox = schema["properties"]["bbox"];
  // Replaces the string type that the builder wrote. null has to remain allowed, because it is the
  // default of an omitted box.
  bbox["type"] = Json::array({"array", "null"});
  bbox["items"] = {{"type", "integer"}};
  // Equal lower and upper bounds make the length exactly four: x, y, width and height.
  bbox["minItems"] = 4;
  bbox["maxItems"] = 4;
  return schema;
}

// Builds the answer for a call that changed nothing. Its three members satisfy the required list
// of attach_output_schema.
Json refused(const std::string& receipt_id, const char* code, const std::string& message) {
  Json result = object_with_room(3);
  result["id"] = receipt_id;
  result["updated"] = false;
  result["error"] = error_object(code, message);
  return result;
}

// A `data:<media type>;base64,` prefix, as a chat or a browser writes an image inline: the media
// type it names and the base64 after it.
struct DataPrefix {
  std::string media_type;
  // A view into the text given to data_prefix, so it may be used only while that text lives.
  std::string_view base64;
};

// Nothing when `data` has no such prefix; the problem text when it has one that is not base64.
std::variant<std::monostate, DataPrefix, std::string> data_prefix(std::string_view data) {
  constexpr std::string_view kScheme = "data:";
  if (data.size() < kScheme.size() ||
      !std::equal(kScheme.begin(), kScheme.end(), data.begin(), [](char a, char b) {
        // Only the side from data is lowered, since kScheme is lower case already; "DATA:"
        // therefore matches. The cast is needed because tolower is undefined for negative values
        // other than EOF.
        return a == std::tolower(static_cast<unsigned char>(b));
      })) {
    return std::monostate{};
  }
  const auto comma = data.find(',');
  // Without a comma the header is left empty instead of subtracting from npos, and the test below
  // refuses it. For "data:image/png;base64,iVBO" the comma is at 21, so the header is the 16
  // characters "image/png;base64".
  const std::string_view header =
      data.substr(kScheme.size(), comma == std::string_view::npos ? 0 : comma - kScheme.size());
  constexpr std::string_view kBase64 = ";base64";
  if (comma == std::string_view::npos || header.size() < kBase64.size() ||
      header.substr(header.size() - kBase64.size()) != kBase64) {
    return std::string(
        "data の前置きは \"data:image/jpeg;base64,\" のように base64 のものだけを受け付けます");
  }
  // Cuts at the first semicolon, so further parameters are dropped: "image/jpeg;name=a;base64"
  // names "image/jpeg".
  return DataPrefix{std::string(header.substr(0, header.find(';'))), data.substr(comma + 1)};
}

// The photo given as bytes: base64 `data` of the declared `media_type`, which a data prefix may
// name instead.
Json attach_sent_photo(const std::string& receipt_id, const Json& arguments,
                       const Storage& storage) {
  // Taken by reference because the text can be many megabytes long. The views made from it below
  // stay valid, as arguments outlives this function.
  const std::string& data = arguments.at("data").get_ref<const std::string&>();
  std::string_view base64 = data;
  std::optional<std::string> named_type;
  if (const Json& media_type = arguments.at("media_type"); media_type.is_string()) {
    named_type = media_type.get<std::string>();
  }
  // Three outcomes: a prefix that is not base64 ends the call, a good one supplies the type and
  // the shortened text, and without one the whole of data is taken as base64.
  auto prefix = data_prefix(data);
  if (const auto* problem = std::get_if<std::string>(&prefix)) {
    return refused(receipt_id, "validation_error", *problem);
  }
  if (const auto* given = std::get_if<DataPrefix>(&prefix)) {
    // The two names are compared letter by letter, before either is looked up as an image type.
    // Naming the same type twice is fine.
    if (named_type && *named_type != given->media_type) {
      return refused(receipt_id, "validation_error",
                     "media_type (" + *named_type + ") と data の前置き (" + given->media_type +
                         ") の種類が違います。どちらか一方にしてください");
    }
    named_type = given->media_type;
    base64 = given->base64;
  }
  // A type that was not given and one that is not known both end up empty and share the refusal
  // below, before any decoding is done.
  const auto declared =
      named_type ? image_type_from_media_type(*named_type) : std::optional<ImageType>();
  if (!declared) {
    return refused(receipt_id, "validation_error",
                   "media_type は image/jpeg, image/png, image/webp, image/heic のいずれかを指定"
                   "してください");
  }
  // The photo limit is the decoder's cap, so an oversized text is given up during decoding. Its
  // two problems get different codes: too_large for the size, validation_error for the text.
  auto decoded = decode_base64(base64, kMaxPhotoBytes);
  if (const auto* problem = std::get_if<Base64Problem>(&decoded)) {
    if (*problem == Base64Problem::TooLarge) {
      return refused(receipt_id, "too_large", "data の写真は大きすぎます (写真は 20 MiB まで)");
    }
    return refused(receipt_id, "validation_error", "data は base64 で書いた写真にしてください");
  }
  // decoded gives up its string here and must not be read again.
  auto checked = photo_from_bytes(std::move(std::get<std::string>(decoded)));
  if (const auto* problem = std::get_if<PhotoProblem>(&checked)) {
    // Used just for its frame: id and updated stay, and the empty error is replaced by the one
    // that describes the photo problem.
    Json result = refused(receipt_id, "", "");
    result["error"] = photo_problem_error(*problem, "data の写真");
    return result;
  }
  const Photo& photo = std::get<Photo>(checked);
  // Compares the type found for the bytes with the declared one, so a PNG sent as image/jpeg is
  // refused with both names in the message.
  if (photo.type != *declared) {
    return refused(receipt_id, "media_type_mismatch",
                   "data の写真は " + std::string(image_media_type(photo.type)) +
                       " ですが、media_type は " + std::string(image_media_type(*declared)) +
                       " です");
  }
  // Reached only after all checks have passed, so a refused photo leaves the storage untouched. An
  // omitted box or detection id is handed on as JSON null.
  return attach_photo(receipt_id, photo, arguments.at("bbox"), arguments.at("detection_id"),
                      storage);
}

ToolSpec attach_tool(StorageSlot& storage) {
  ToolSpec tool;
  tool.name = "attach_receipt_photo";
  tool.title = std::string(texts::kAttachTitle);
  tool.description = std::string(texts::kAttachDescription);
  tool.input_schema = attach_input_schema();
  tool.output_schema = attach_output_schema();
  // The same photo twice is stored once and changes nothing the second time.
  tool.annotations = tool_annotations(texts::kAttachTitle, false, false, true);
  tool.structured = Structured::AsIs;
  // Checks the arguments from cheap to costly: the box's shape, then the choice of source, and
  // only then the database and the photo itself.
  tool.run = [&storage](const Json& arguments) {
    const std::string receipt_id = arguments.at("receipt_id").get<std::string>();
    const Json& bbox = arguments.at("bbox");
    // The shape is told before any photo is read; its place in the photo after.
    if (auto problem = photo_area_problem(bbox, nullptr)) {
      return refused(receipt_id, "validation_error", *problem);
    }
    const bool has_path = !arguments.at("path").is_null();
    const bool has_data = !arguments.at("data").is_null();
    // Equal flags mean that both sources were given or neither was. Only null counts as not given,
    // so an empty string is still a chosen source.
    if (has_path == has_data) {
      return refused(receipt_id, "validation_error",
                     "写真は path か data (と media_type) のどちらか一方で指定してください");
    }
    // Fetched once, after the argument checks, so the attachment and the tag read after it use the
    // same storage.
    const Storage& book = storage.get();
    Json answer = has_data ? attach_sent_photo(receipt_id, arguments, book)
                           : attach_photo_file(receipt_id, arguments.at("path").get<std::string>(),
                                               bbox, arguments.at("detection_id"), book);
    // Answers from either source pass through here, including refusals made while reading the
    // photo. The two early refusals above return without a tag.
    return with_current_tag(std::move(answer), receipt_id, book);
  };
  return tool;
}

std::string size_text(int width, int height) {
  return std::to_string(width) + "×" + std::to_string(height) + " ピクセル";
}

// Gives the name used both in the text and in the structured facts, so the two agree. A new image
// type needs a case here, or it would show as an empty name.
std::string type_name(ImageType type) {
  switch (type) {
    case ImageType::Jpeg:
      return "JPEG";
    case ImageType::Png:
      return "PNG";
    case ImageType::Webp:
      return "WebP";
    case ImageType::Heic:
      return "HEIC";
  }
  return "";
}

// What the image shows, for the assistant beside the image itself.
std::string photo_text(const AssistantPhoto& photo) {
  // Builds one line from the original's facts and the rendering's. An original HEIC of 3024×4032
  // shown as a JPEG of 1176×1568 reads "元の写真: HEIC、上向きで 3024×4032 ピクセル。この画像: JPEG 1176×1568
  // ピクセル、写真全体。"
  std::string text = "元の写真: " + type_name(photo.original_type) + "、上向きで " +
                     size_text(photo.original.width, photo.original.height) + "。";
  text += "この画像: " + type_name(photo.rendering.type) + " " +
          size_text(photo.rendering.width, photo.rendering.height);
  // Tells three cases apart: a crop with its box, a whole photo because the box could not be used,
  // and a plain whole photo. The middle case explains to the assistant why it sees more than it
  // asked for.
  if (photo.cropped_to) {
    const auto& [x, y, w, h] = *photo.cropped_to;
    text += "、bbox [" + std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(w) +
            ", " + std::to_string(h) + "] の範囲";
  } else if (photo.bbox_unusable) {
    text += "、写真全体 (bbox がないか写真の外にあるため切り抜いていません)";
  } else {
    text += "、写真全体";
  }
  return text + "。";
}

ToolSpec photo_tool(StorageSlot& storage) {
  ToolSpec tool;
  tool.name = "get_receipt_photo";
  tool.title = std::string(texts::kPhotoTitle);
  tool.description = std::string(texts::kPhotoDescription);
  // The range keeps max_side small enough for the get<int>() in the handler, and the default for
  // crop_to_bbox means that the whole photo is shown unless a crop is requested.
  tool.input_schema = InputSchemaBuilder()
                          .required("receipt_id", ParamType::String)
                          .optional("crop_to_bbox", ParamType::Boolean, false)
                          .optional("max_side", ParamType::Integer, kDefaultAssistantSide,
                                    texts::kPhotoMaxSideParam)
                          .range("max_side", 64, 4096)
                          .build();
  // Neither member is required, because an error answer has no image facts.
  tool.output_schema =
      Json{{"type", "object"},
           {"properties", {{"original", {{"type", "object"}}}, {"image", {{"type", "object"}}}}}};
  tool.annotations = tool_annotations(texts::kPhotoTitle, true, false, true);
  tool.run = [&storage](const Json& arguments) -> Json {
    auto answer = receipt_photo_for_assistant(arguments.at("receipt_id").get<std::string>(),
                                              arguments.at("crop_to_bbox").get<bool>(),
                                              arguments.at("max_side").get<int>(), storage.get());
    // Must come before the get below, which throws std::bad_variant_access when the variant holds
    // an error.
    if (auto* error = std::get_if<Json>(&answer)) return Json{{"error", std::move(*error)}};
    const AssistantPhoto& photo = std::get<AssistantPhoto>(answer);
    // The image travels as MCP image content, followed by the text; the facts of the text are
    // structuredContent as well. An error stays JSON text.
    Json content = Json::array({Json{{"type", "image"},
                                     {"data", encode_base64(photo.rendering.bytes)},
                                     {"mimeType", image_media_type(photo.rendering.type)}},
                                Json{{"type", "text"}, {"text", photo_text(photo)}}});
    // Describes the picture being sent, whose type and size can differ from the original's. The
    // box starts as null and stays so for a whole photo, so a client can recognise a crop without
    // reading the text.
    Json image = {{"type", type_name(photo.rendering.type)},
                  {"width", photo.rendering.width},
                  {"height", photo.rendering.height},
                  {"bbox", nullptr}};
    if (photo.cropped_to) image["bbox"] = *photo.cropped_to;
    // The content array goes beside the facts in one object; Structured::ContentArray, set below,
    // belongs to this shape and has to change with it.
    return Json{{"content", std::move(content)},
                {"original",
                 {{"type", type_name(photo.original_type)},
                  {"width", photo.original.width},
                  {"height", photo.original.height}}},
                {"image", std::move(image)}};
  };
  tool.structured = Structured::ContentArray;
  return tool;
}

}  // namespace

void add_photo_tools(McpServer& server, StorageSlot& storage) {
  server.add_tool(attach_tool(storage));
  server.add_tool(photo_tool(storage));
}

}  // namespace norimo::mcp
