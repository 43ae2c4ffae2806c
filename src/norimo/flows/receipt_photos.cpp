/*
 * Links receipts, which name their photo in `source.image`, to the files in the photo folder,
 * whose place follows from the database path. Attaching and detaching check the receipt first and
 * then change it through update_one, so the photo name is kept by the ordinary update flow.
 * Viewing resolves the name to a file, tries the rendering cache, and decodes or renders only when
 * that finds nothing. Failures of the imaging calls are turned into error objects in one place,
 * which also logs them. No state is shared between calls apart from the storage, the folder with
 * its cache, and a logger.
 */
#include "norimo/flows/receipt_photos.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "norimo/flows/update.h"
#include "norimo/model/errors.h"
#include "norimo/photos/rendering_cache.h"
#include "norimo/platform/logging.h"
#include "norimo/platform/sha256.h"
#include "norimo/storage/photo_rotations.h"
#include "norimo/storage/receipt_history.h"

namespace norimo {
namespace {

// Has the shape of a refused update, so that callers of the attach and detach flows read one form
// whether the refusal came from here or from update_one.
Json photo_error_form(const std::string& receipt_id, Json error) {
  Json result = object_with_room(3);
  result["id"] = receipt_id;
  result["updated"] = false;
  result["error"] = std::move(error);
  return result;
}

Json not_found_form(const std::string& receipt_id) {
  return photo_error_form(receipt_id,
                          error_object("not_found", receipt_not_found_message(receipt_id)));
}

// The `source.image` text of a stored receipt document, or nothing.
std::optional<std::string> source_image(const Json& document) {
  // Raw receipts from a client come through here too, so each level is checked before it is read:
  // a source that is no object, or an image that is missing, not a string or empty, counts as no
  // photo. Whether the name leads to a file is left to the callers.
  const auto source = document.find("source");
  if (source == document.end() || !source->is_object()) return std::nullopt;
  const auto image = source->find("image");
  if (image == source->end() || !image->is_string() || image->empty()) return std::nullopt;
  return image->get<std::string>();
}

const Logger& photo_flow_log() {
  // Built on the first call; the language makes that initialisation safe when several threads
  // arrive at once.
  static const Logger logger("norimo.photos");
  return logger;
}

// "ab12.jpg" gives "ab12". The callers pass names that is_stored_photo_name has accepted.
std::string hash_of_stored_name(std::string_view name) {
  return std::string(name.substr(0, name.find('.')));
}

// Four integers that fit an int, or nothing.
std::optional<PixelBox> pixel_box(const Json& value) {
  // Judges shape and range only: [10, 20, 300] fails for its length and [10, 20, 300, 40.5] for
  // its fraction, while negative numbers pass and are left to the callers.
  if (!value.is_array() || value.size() != 4) return std::nullopt;
  PixelBox box{};
  for (std::size_t i = 0; i < 4; ++i) {
    if (!value[i].is_number_integer()) return std::nullopt;
    const auto number = value[i].get<std::int64_t>();
    // The number is held in 64 bits until this test, since 3000000000 would change its value when
    // narrowed to a 32-bit int.
    if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max()) {
      return std::nullopt;
    }
    box[i] = static_cast<int>(number);
  }
  return box;
}

std::string box_text(const Json& bbox) {
  return bbox.dump();
}

Json imaging_error(ImagingProblem problem) {
  // The logged detail comes from last_imaging_detail and not from `problem`, so call this directly
  // after the imaging call that failed, before another one is made.
  photo_flow_log().warning("photo not rendered: " + last_imaging_detail());
  switch (problem) {
    case ImagingProblem::Undecodable:
      return error_object(
          "undecodable", "写真を画像として読み取れませんでした (壊れているか、途中で切れています)");
    case ImagingProblem::TooManyPixels:
      return error_object("too_many_pixels", "写真の画素数が多すぎます (1 億画素まで)");
    case ImagingProblem::Unavailable:
      return error_object("imaging_unavailable",
                          "画像を扱う部品 (norimo-imaging.so) を読み込めません");
    case ImagingProblem::Failed:
      break;
  }
  return error_object("render_failed", "写真の変換に失敗しました");
}

std::optional<Json> bbox_problem(const Json& bbox, const Photo& photo) {
  // Attaching is strict: an area that cannot be compared with the photo's size is a problem here,
  // whereas the default of photo_area_problem lets it pass.
  if (auto problem = photo_area_problem(bbox, &photo, /*photo_must_decode=*/true)) {
    return error_object("validation_error", *problem);
  }
  return std::nullopt;
}

ImageType rendering_type(ImageType original) {
  // PNG stays PNG; JPEG, WebP and HEIC all become JPEG. The cache names and the render specs both
  // take their type from here, so a change affects which cached renderings are found.
  return original == ImageType::Png ? ImageType::Png : ImageType::Jpeg;
}

// The stored receipt and its servable photo, or the error object.
std::variant<std::pair<Json, Photo>, Json> stored_photo(const std::string& receipt_id,
                                                        const Storage& storage) {
  Json stored = storage.get(receipt_id);
  if (stored.is_null()) return error_object("not_found", receipt_not_found_message(receipt_id));
  const auto image = source_image(stored);
  std::optional<Photo> photo;
  if (image) photo = load_photo_for(photo_folder(storage.db_path()), *image);
  // A receipt without an image name and one whose name cannot be loaded both end here, with the
  // same no_photo error.
  if (!photo) {
    return error_object("no_photo", "receipt " + receipt_id + " には表示できる写真がありません");
  }
  // The document travels with the photo so that a caller can read its bbox without asking storage
  // again.
  return std::make_pair(std::move(stored), std::move(*photo));
}

}  // namespace

std::optional<std::string> photo_area_problem(const Json& bbox, const Photo* photo,
                                              bool photo_must_decode) {
  // No area is valid whatever the photo, so this returns before the photo is decoded.
  if (bbox.is_null() || (bbox.is_array() && bbox.empty())) return std::nullopt;
  const auto box = pixel_box(bbox);
  // The test for a missing box comes first, as the range check reads through it. Zero width or
  // height is not caught here: [0, 0, 0, 0] passes when no photo is known.
  if (!box || std::any_of(box->begin(), box->end(), [](int n) { return n < 0; })) {
    return "bbox は写真上の [x, y, w, h] (0 以上の整数4つ) で指定してください: " + box_text(bbox);
  }
  if (photo == nullptr) return std::nullopt;
  // The area must lie inside the photo as every viewer shows it: upright.
  auto facts = photo_facts(*photo);
  if (const auto* problem = std::get_if<ImagingProblem>(&facts)) {
    // Without a size only the shape can be judged, and that has already passed. Returning before
    // imaging_error also means that nothing is logged in this case.
    if (!photo_must_decode) return std::nullopt;
    const Json error = imaging_error(*problem);
    return "bbox " + box_text(bbox) + " を確かめられません: " + error["message"].get<std::string>();
  }
  const PhotoFacts& size = std::get<PhotoFacts>(facts);
  // Takes the upright size: on a photo shown as 1000×2000, [900, 0, 200, 50] would end at x = 1100
  // and is refused.
  if (!box_inside(*box, size.width, size.height)) {
    return "bbox " + box_text(bbox) + " は写真 (上向きで " + std::to_string(size.width) + "×" +
           std::to_string(size.height) + " ピクセル) の内側に、幅と高さを正にして指定してください";
  }
  return std::nullopt;
}

std::optional<std::string> receipt_photo_area_problem(const Json& receipt, const Storage& storage) {
  if (!receipt.is_object()) return std::nullopt;
  const auto source = receipt.find("source");
  if (source == receipt.end() || !source->is_object()) return std::nullopt;
  const auto bbox = source->find("bbox");
  if (bbox == source->end()) return std::nullopt;
  // Stays empty when no image is named, the file cannot be loaded or there is no area to check;
  // the file is read only when its size can matter to the answer.
  std::optional<Photo> photo;
  if (const auto image = source_image(receipt);
      image && !(bbox->is_null() || (bbox->is_array() && bbox->empty()))) {
    photo = load_photo_for(photo_folder(storage.db_path()), *image);
  }
  // A null pointer asks for the shape check alone, and leaving out the last argument lets a photo
  // that cannot be decoded pass.
  return photo_area_problem(*bbox, photo ? &*photo : nullptr);
}

Json photo_problem_error(PhotoProblem problem, const std::string& subject) {
  switch (problem) {
    case PhotoProblem::NotAnImage:
      return error_object("not_an_image",
                          subject + " は JPEG・PNG・WebP・HEIC のいずれの画像でもありません");
    case PhotoProblem::TooLarge:
      return error_object("too_large", subject + " は大きすぎます (写真は 20 MiB まで)");
    case PhotoProblem::Unreadable:
      // Shares the message after the switch, which asks for an absolute path.
      break;
  }
  return error_object("unreadable", subject +
                                        " を読めません (このマシン上の写真ファイルの絶対パスを"
                                        "指定してください)");
}

Json attach_photo(const std::string& receipt_id, const Photo& photo, const Json& bbox,
                  const Json& detection_id, const Storage& storage) {
  if (storage.get(receipt_id).is_null()) return not_found_form(receipt_id);
  // The receipt and the area are both judged before store_photo, so a refusal by either leaves no
  // new file in the folder.
  if (auto problem = bbox_problem(bbox, photo))
    return photo_error_form(receipt_id, std::move(*problem));
  Json source = object_with_room(3);
  // The file is stored before the receipt is updated, because the name to put in the patch comes
  // from store_photo.
  source["image"] = store_photo(photo_folder(storage.db_path()), photo);
  // A null is left out of the patch, which keeps the stored value. An empty list is not null, so
  // it does go into the patch.
  if (!bbox.is_null()) source["bbox"] = bbox;
  if (!detection_id.is_null()) source["detectionId"] = detection_id;
  Json patch = Json::object();
  patch["source"] = std::move(source);
  return update_one(receipt_id, patch, storage, /*allow_warnings=*/true);
}

Json attach_photo_file(const std::string& receipt_id, const std::filesystem::path& path,
                       const Json& bbox, const Json& detection_id, const Storage& storage) {
  // attach_photo makes this test again; here it ensures that a missing receipt is reported before
  // the path is judged or the file read.
  if (storage.get(receipt_id).is_null()) return not_found_form(receipt_id);
  // A path the book never opens is refused with the reason, not as a file it could not read.
  switch (photo_path_shape(path)) {
    case PhotoPathShape::Relative:
      return photo_error_form(
          receipt_id,
          error_object("unreadable", path.string() + " は相対パスです。写真ファイルの絶対パス"
                                                     "を指定してください"));
    case PhotoPathShape::DotDotStep:
      return photo_error_form(
          receipt_id,
          error_object("unreadable", path.string() +
                                         " には .. が含まれています。安全のため .. を含むパスは"
                                         "開きません。.. を使わない絶対パスで指定してください"));
    case PhotoPathShape::Usable:
      break;
  }
  // Gives either the photo or the reason it was refused; the path is used as the subject of the
  // message.
  auto read = read_photo_file(path);
  if (const auto* problem = std::get_if<PhotoProblem>(&read)) {
    return photo_error_form(receipt_id, photo_problem_error(*problem, path.string()));
  }
  return attach_photo(receipt_id, std::get<Photo>(read), bbox, detection_id, storage);
}

Json detach_photo(const std::string& receipt_id, const Storage& storage) {
  const Json stored = storage.get(receipt_id);
  if (stored.is_null()) return not_found_form(receipt_id);
  // Taken before the update, which clears the name from the receipt.
  const std::optional<std::string> previous = source_image(stored);
  Json patch = Json::object();
  patch["source"] = Json::object({{"image", nullptr}});
  Json result = update_one(receipt_id, patch, storage, /*allow_warnings=*/true);
  // Runs only after a successful update, since a refused one leaves the receipt naming its photo.
  // The file often remains even so, because an earlier version of the receipt can still name it.
  if (result.value("updated", false) && previous) remove_photo_if_unnamed(storage, *previous);
  return result;
}

void remove_photo_if_unnamed(const Storage& storage, const std::string& name) {
  // The name test comes first, so that a `source.image` text which is not a stored name never
  // leads to a removal, and storage is not asked about it. A caller has to drop its own reference
  // beforehand, or the photo still counts as named.
  if (is_stored_photo_name(name) && !storage.is_photo_named(name)) {
    remove_stored_photo(photo_folder(storage.db_path()), name);
  }
}

std::variant<Photo, Json> receipt_photo(const std::string& receipt_id, const Storage& storage) {
  auto found = stored_photo(receipt_id, storage);
  if (auto* error = std::get_if<Json>(&found)) return std::move(*error);
  // Moves the photo out of the local result, so its bytes are not copied.
  return std::move(std::get<std::pair<Json, Photo>>(found).second);
}

namespace {

// What a browser shows of the photo `image` names (a receipt's or one of its versions'); `no_photo`
// is the error when it names nothing servable.
std::variant<PhotoView, Json> photo_view_of(const std::optional<std::string>& image, int max_side,
                                            const Storage& storage, const Json& no_photo) {
  const std::filesystem::path folder = photo_folder(storage.db_path());
  if (!image || !has_photo_file(folder, *image)) return no_photo;
  // A stored photo is named by its hash: a cached rendering is found without reading it.
  std::string hash;
  // The cached file is looked up by hash, `max_side` and output type, so each requested size has a
  // rendering of its own.
  if (is_stored_photo_name(*image)) {
    hash = hash_of_stored_name(*image);
    // The output type has to be known before the file is read, so it is taken from the extension:
    // "ab12.png" gives PNG output, and an extension that is not recognised is treated as JPEG.
    const auto type = image_type_from_extension(image->substr(image->find('.') + 1));
    const ImageType output = rendering_type(type.value_or(ImageType::Jpeg));
    if (auto cached = read_cached_rendering(folder, rendering_cache_name(hash, max_side, output))) {
      return PhotoView{output, std::move(*cached)};
    }
  }
  std::optional<Photo> photo = load_photo_for(folder, *image);
  if (!photo) return no_photo;
  const ImageType output = rendering_type(photo->type);
  // An empty hash means the name was not in the stored form. Its hash can only come from the
  // bytes, so its cache lookup happens after loading; for a stored name the lookup above has
  // already missed and is not repeated.
  const bool hashed_now = hash.empty();
  if (hashed_now) hash = sha256_hex(photo->bytes);
  const std::string cache_name = rendering_cache_name(hash, max_side, output);
  if (hashed_now) {
    if (auto cached = read_cached_rendering(folder, cache_name)) {
      return PhotoView{output, std::move(*cached)};
    }
  }
  auto facts = photo_facts(*photo);
  if (const auto* problem = std::get_if<ImagingProblem>(&facts)) return imaging_error(*problem);
  const PhotoFacts& size = std::get<PhotoFacts>(facts);
  // Browsers show JPEG, PNG and WebP themselves; only HEIC and turned photos need a rendering.
  if (photo->type != ImageType::Heic && size.orientation == 1 &&
      (max_side == 0 || std::max(size.width, size.height) <= max_side)) {
    // The original bytes go out unchanged and are not cached. With a `max_side` of 1600, an
    // upright 1200×1600 JPEG takes this path, while one of 1200×1601 is rendered.
    return PhotoView{photo->type, std::move(photo->bytes)};
  }
  auto rendered = render_photo(*photo, RenderSpec{max_side, std::nullopt, output});
  if (const auto* problem = std::get_if<ImagingProblem>(&rendered)) {
    return imaging_error(*problem);
  }
  Rendering& rendering = std::get<Rendering>(rendered);
  try {
    // Has to come before the return below, which moves the bytes away. Filesystem errors derive
    // from std::system_error, so a folder that cannot be written costs the caching and not the
    // answer.
    store_cached_rendering(folder, cache_name, rendering.bytes);
  } catch (const std::system_error& failure) {
    // Shown all the same; it is made again next time.
    photo_flow_log().warning(std::string("rendering not cached: ") + failure.what());
  }
  return PhotoView{rendering.type, std::move(rendering.bytes)};
}

Json rotation_form(const std::string& receipt_id, int quarter_turns) {
  return Json{{"id", receipt_id}, {"quarterTurns", quarter_turns}};
}

Json rotation_error_form(const std::string& receipt_id, const Storage& storage) {
  // Called once storage has given no rotation; the receipt is looked up only now, to tell a
  // missing receipt from one without a photo.
  Json error = storage.get(receipt_id).is_null()
                   ? error_object("not_found", receipt_not_found_message(receipt_id))
                   : error_object("no_photo", "receipt " + receipt_id + " には写真がありません");
  return Json{{"id", receipt_id}, {"error", std::move(error)}};
}

}  // namespace

std::variant<PhotoView, Json> receipt_photo_view(const std::string& receipt_id, int max_side,
                                                 const Storage& storage) {
  const Json stored = storage.get(receipt_id);
  if (stored.is_null()) return error_object("not_found", receipt_not_found_message(receipt_id));
  return photo_view_of(
      source_image(stored), max_side, storage,
      error_object("no_photo", "receipt " + receipt_id + " には表示できる写真がありません"));
}

std::variant<PhotoView, Json> version_photo_view(const std::string& receipt_id,
                                                 std::int64_t version, int max_side,
                                                 const Storage& storage) {
  // Reads the kept versions instead of the current receipt, so that a receipt in the trash can be
  // viewed as well.
  const std::vector<ReceiptVersion> versions = receipt_versions(storage, receipt_id);
  if (versions.empty()) return error_object("not_found", receipt_not_found_message(receipt_id));
  const auto kept = std::find_if(versions.begin(), versions.end(),
                                 [&](const ReceiptVersion& v) { return v.version == version; });
  if (kept == versions.end()) {
    return error_object("version_not_found", "receipt " + receipt_id + " に版 " +
                                                 std::to_string(version) + " はありません");
  }
  // Uses the image name held in that version's document, which may differ from the one the receipt
  // names now.
  return photo_view_of(
      source_image(kept->receipt), max_side, storage,
      error_object("no_photo", "receipt " + receipt_id + " の版 " + std::to_string(version) +
                                   " には表示できる写真がありません"));
}

Json photo_rotation_answer(const std::string& receipt_id, const Storage& storage) {
  const auto turns = read_photo_rotation(storage, receipt_id);
  // Tests whether a value is present, not whether it is non-zero, so a photo with 0 quarter turns
  // gets the normal answer.
  return turns ? rotation_form(receipt_id, *turns) : rotation_error_form(receipt_id, storage);
}

Json set_photo_rotation(const std::string& receipt_id, std::int64_t quarter_turns,
                        const Storage& storage) {
  const auto turns = write_photo_rotation(storage, receipt_id, quarter_turns);
  // Answers the turns that storage returned, not the argument.
  return turns ? rotation_form(receipt_id, *turns) : rotation_error_form(receipt_id, storage);
}

std::variant<AssistantPhoto, Json> receipt_photo_for_assistant(const std::string& receipt_id,
                                                               bool crop_to_bbox, int max_side,
                                                               const Storage& storage) {
  auto found = stored_photo(receipt_id, storage);
  if (auto* error = std::get_if<Json>(&found)) return std::move(*error);
  // Both names refer into `found`, which must stay alive until the rendering is done.
  auto& [stored, photo] = std::get<std::pair<Json, Photo>>(found);
  auto facts = photo_facts(photo);
  if (const auto* problem = std::get_if<ImagingProblem>(&facts)) return imaging_error(*problem);
  AssistantPhoto answer;
  answer.original_type = photo.type;
  answer.original = std::get<PhotoFacts>(facts);
  RenderSpec spec{max_side, std::nullopt, rendering_type(photo.type)};
  if (crop_to_bbox) {
    std::optional<PixelBox> box;
    if (const auto source = stored.find("source"); source != stored.end() && source->is_object()) {
      if (const auto bbox = source->find("bbox"); bbox != source->end()) box = pixel_box(*bbox);
    }
    // Stored areas are checked again, because an update may have accepted one by its shape alone
    // when the photo's size was not known.
    if (box && box_inside(*box, answer.original.width, answer.original.height)) {
      spec.crop = box;
      answer.cropped_to = box;
    } else {
      // A missing or unusable area is not an error: the whole photo is rendered, and the flag
      // tells the caller that the crop it asked for was not made.
      answer.bbox_unusable = true;
    }
  }
  auto rendered = render_photo(photo, spec);
  if (const auto* problem = std::get_if<ImagingProblem>(&rendered)) {
    return imaging_error(*problem);
  }
  answer.rendering = std::move(std::get<Rendering>(rendered));
  return answer;
}

void mark_photos(Json& receipts, const Storage& storage) {
  // Anything but an array is left untouched, so an answer without a list passes through unchanged.
  if (!receipts.is_array()) return;
  const std::filesystem::path folder = photo_folder(storage.db_path());
  for (Json& receipt : receipts) {
    const auto image = source_image(receipt);
    // Overwrites any "hasPhoto" already in the row. A receipt that names an image whose file is
    // gone gets false, and no photo is decoded for this.
    receipt["hasPhoto"] = image.has_value() && has_photo_file(folder, *image);
  }
}

}  // namespace norimo
