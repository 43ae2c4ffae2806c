#include "norimo/flows/receipt_photos.h"

#include <optional>
#include <string>
#include <utility>

#include "norimo/flows/update.h"
#include "norimo/model/errors.h"

namespace norimo {
namespace {

Json error_form(const std::string& receipt_id, Json error) {
  Json result = object_with_room(3);
  result["id"] = receipt_id;
  result["updated"] = false;
  result["error"] = std::move(error);
  return result;
}

Json not_found_form(const std::string& receipt_id) {
  return error_form(receipt_id, error_object("not_found", receipt_not_found_message(receipt_id)));
}

// The `source.image` text of a stored receipt document, or nothing.
std::optional<std::string> source_image(const Json& document) {
  const auto source = document.find("source");
  if (source == document.end() || !source->is_object()) return std::nullopt;
  const auto image = source->find("image");
  if (image == source->end() || !image->is_string() || image->empty()) return std::nullopt;
  return image->get<std::string>();
}

}  // namespace

Json photo_problem_error(PhotoProblem problem, const std::string& subject) {
  switch (problem) {
    case PhotoProblem::NotAnImage:
      return error_object("not_an_image",
                          subject + " は JPEG・PNG・WebP・HEIC のいずれの画像でもありません");
    case PhotoProblem::TooLarge:
      return error_object("too_large", subject + " は大きすぎます (写真は 20 MiB まで)");
    case PhotoProblem::Unreadable:
      break;
  }
  return error_object("unreadable", subject +
                                        " を読めません (このマシン上の写真ファイルの絶対パスを"
                                        "指定してください)");
}

Json attach_photo(const std::string& receipt_id, const Photo& photo, const Json& bbox,
                  const Json& detection_id, const Storage& storage) {
  if (storage.get(receipt_id).is_null()) return not_found_form(receipt_id);
  Json source = object_with_room(3);
  source["image"] = store_photo(photo_folder(storage.db_path()), photo);
  if (!bbox.is_null()) source["bbox"] = bbox;
  if (!detection_id.is_null()) source["detectionId"] = detection_id;
  Json patch = Json::object();
  patch["source"] = std::move(source);
  return update_one(receipt_id, patch, storage, /*allow_warnings=*/true);
}

Json attach_photo_file(const std::string& receipt_id, const std::filesystem::path& path,
                       const Json& bbox, const Json& detection_id, const Storage& storage) {
  if (storage.get(receipt_id).is_null()) return not_found_form(receipt_id);
  auto read = read_photo_file(path);
  if (const auto* problem = std::get_if<PhotoProblem>(&read)) {
    return error_form(receipt_id, photo_problem_error(*problem, path.string()));
  }
  return attach_photo(receipt_id, std::get<Photo>(read), bbox, detection_id, storage);
}

Json detach_photo(const std::string& receipt_id, const Storage& storage) {
  const Json stored = storage.get(receipt_id);
  if (stored.is_null()) return not_found_form(receipt_id);
  const std::optional<std::string> previous = source_image(stored);
  Json patch = Json::object();
  patch["source"] = Json::object({{"image", nullptr}});
  Json result = update_one(receipt_id, patch, storage, /*allow_warnings=*/true);
  if (result.value("updated", false) && previous) remove_photo_if_unnamed(storage, *previous);
  return result;
}

void remove_photo_if_unnamed(const Storage& storage, const std::string& name) {
  if (is_stored_photo_name(name) && !storage.is_photo_named(name)) {
    remove_stored_photo(photo_folder(storage.db_path()), name);
  }
}

std::variant<Photo, Json> receipt_photo(const std::string& receipt_id, const Storage& storage) {
  const Json stored = storage.get(receipt_id);
  if (stored.is_null()) return error_object("not_found", receipt_not_found_message(receipt_id));
  const auto image = source_image(stored);
  std::optional<Photo> photo;
  if (image) photo = load_photo_for(photo_folder(storage.db_path()), *image);
  if (!photo) {
    return error_object("no_photo", "receipt " + receipt_id + " には表示できる写真がありません");
  }
  return std::move(*photo);
}

void mark_photos(Json& receipts, const Storage& storage) {
  if (!receipts.is_array()) return;
  const std::filesystem::path folder = photo_folder(storage.db_path());
  for (Json& receipt : receipts) {
    const auto image = source_image(receipt);
    receipt["hasPhoto"] = image.has_value() && has_photo_file(folder, *image);
  }
}

}  // namespace norimo
