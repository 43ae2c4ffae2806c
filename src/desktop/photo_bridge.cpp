/*
 * Serves the page's photo call: checks the arguments, lets the given callback choose a file and
 * passes the first path on to the attach flow.
 */
#include "desktop/photo_bridge.h"

#include <stdexcept>

#include "norimo/flows/receipt_photos.h"

namespace norimo::desktop {

FileFilters photo_file_filters() {
  return {"写真 (*.jpg;*.jpeg;*.png;*.webp;*.heic;*.heif;*.JPG;*.JPEG;*.PNG;*.WEBP;*.HEIC;*.HEIF)",
          "すべてのファイル (*)"};
}

Json attach_photo_with_dialog(const Json& arguments, const OpenDialog& open_dialog,
                              const Storage& storage) {
  // The size test has to precede arguments[0], since indexing a const array past its end is
  // undefined.
  if (!arguments.is_array() || arguments.size() != 1 || !arguments[0].is_string()) {
    throw std::invalid_argument("attach_photo takes one receipt id");
  }
  const std::string receipt_id = arguments[0].get<std::string>();
  const std::vector<std::filesystem::path> chosen =
      open_dialog("レシートの写真を選択", photo_file_filters());
  if (chosen.empty()) return Json{{"ok", false}, {"cancelled", true}};
  Json answer = object_with_room(2);
  answer["ok"] = true;
  // An error reported by the attach flow stays inside "result"; "ok" only says that a file was
  // chosen and handed over.
  answer["result"] = attach_photo_file(receipt_id, chosen.front(), nullptr, nullptr, storage);
  return answer;
}

}  // namespace norimo::desktop
