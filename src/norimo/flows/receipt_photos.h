// The flows around a receipt's photo, shared by the MCP tool and the HTTP API: attaching a photo
// (stored in the photo folder, photo_store.h), reading the photo a receipt names, detaching it,
// and marking lists with whether each receipt has a photo.
//
// attach_photo / attach_photo_file copy the photo into the photo folder and set the receipt's
// `source.image` to its stored name (plus `bbox` / `detectionId` when given, non-null; else the
// stored ones stay) through update_one, so they answer update_one's forms. The photo changes
// nothing a warning is about, so the update goes through even when the receipt already has
// warnings, and they are answered as usual. Before any file is read, a missing receipt answers
// the error form with not_found; then attach_photo_file answers photo problems in the same form:
// unreadable, not_an_image, too_large (Japanese messages naming the path).
//
// A `bbox` given to attach_photo / attach_photo_file must pass photo_area_problem for the photo
// (which must decode); otherwise the answer is the error form with validation_error and nothing
// is stored. attach_photo_file refuses a path that is not absolute or that has a `..` step with
// "unreadable" and a message saying so, before anything is opened.
//
// Photo areas (`source.bbox`) are judged by one check wherever they come in (registration,
// update, attaching a photo, both front ends): photo_area_problem answers the Japanese problem
// text, or nothing. Null or an empty list is no area. Otherwise the area must be four
// non-negative integers [x, y, w, h]; when the photo is known, also with a positive width and
// height inside the photo as it is shown upright (photo_imaging.h). A photo whose size cannot be
// read leaves the shape alone to judge, unless `photo_must_decode` (attaching a photo answers
// that it cannot check the area instead).
// receipt_photo_area_problem judges the `source` of a raw receipt object or a receipt document:
// its photo is known when `source.image` names one of the book (photo_store.h).
//
// detach_photo clears `source.image` the same way. The photo it named stays while anything names
// it: a receipt, a kept version of one, a receipt in the trash (is_photo_named); since the
// receipt's own earlier version names it, it goes only when that history is purged from the trash.
//
// remove_photo_if_unnamed removes a stored photo once nothing names it any more (a name outside
// the photo folder is never touched); the flows that drop a name call it afterwards.
//
// receipt_photo answers the servable photo of a receipt, or an error object: not_found (no such
// receipt) or no_photo (its source names nothing servable).
//
// receipt_photo_view answers what a browser shows for a receipt's photo: the original bytes when
// they are a JPEG, PNG or WebP that is already upright and within `max_side` (0: any size), else
// a rendering turned upright and scaled to `max_side` (JPEG of quality about 90, PNG for PNG
// originals), kept in the rendering cache (rendering_cache.h) and taken from there next time.
// Errors: not_found, no_photo, undecodable (the photo cannot be decoded: too_many_pixels for one
// beyond the pixel limit), imaging_unavailable (the image module is missing).
//
// version_photo_view answers the same for the photo a kept version of the receipt names (the
// receipt's history, a trashed receipt's included), which may no longer be its current photo; a
// name is served by the same rules as a receipt's own. Errors: not_found (no such receipt, current
// or kept), version_not_found, then those of receipt_photo_view.
//
// photo_rotation_answer / set_photo_rotation read and remember the quarter turns chosen for the
// receipt's current photo (photo_rotations.h): {"id", "quarterTurns": 0-3}, or {"id", "error"}
// with not_found (no such receipt stored) or no_photo (it names no photo).
//
// receipt_photo_for_assistant answers the upright photo for the assistant: cropped to the
// receipt's `source.bbox` when `crop_to_bbox` and the box is four integers inside the photo,
// scaled to `max_side`, JPEG (PNG for PNG originals), with the original's type and upright size.
// Same errors as receipt_photo_view.
//
// mark_photos sets "hasPhoto" on each receipt document of a list, from file metadata alone.
//
// Errors: StorageError and std::filesystem::filesystem_error (the photo folder cannot be
// written); domain problems are values. Thread-safety: no state; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "norimo/model/models.h"
#include "norimo/photos/photo_imaging.h"
#include "norimo/photos/photo_store.h"
#include "norimo/storage/storage.h"

namespace norimo {

std::optional<std::string> photo_area_problem(const Json& bbox, const Photo* photo,
                                              bool photo_must_decode = false);
std::optional<std::string> receipt_photo_area_problem(const Json& receipt, const Storage& storage);

// The error object of a photo problem; `subject` names the file in the message.
Json photo_problem_error(PhotoProblem problem, const std::string& subject);

// bbox and detection_id: null keeps the stored value.
Json attach_photo(const std::string& receipt_id, const Photo& photo, const Json& bbox,
                  const Json& detection_id, const Storage& storage);
Json attach_photo_file(const std::string& receipt_id, const std::filesystem::path& path,
                       const Json& bbox, const Json& detection_id, const Storage& storage);

Json detach_photo(const std::string& receipt_id, const Storage& storage);

void remove_photo_if_unnamed(const Storage& storage, const std::string& name);

std::variant<Photo, Json> receipt_photo(const std::string& receipt_id, const Storage& storage);

struct PhotoView {
  ImageType type = ImageType::Jpeg;
  std::string bytes;
};

std::variant<PhotoView, Json> receipt_photo_view(const std::string& receipt_id, int max_side,
                                                 const Storage& storage);

std::variant<PhotoView, Json> version_photo_view(const std::string& receipt_id,
                                                 std::int64_t version, int max_side,
                                                 const Storage& storage);

Json photo_rotation_answer(const std::string& receipt_id, const Storage& storage);
Json set_photo_rotation(const std::string& receipt_id, std::int64_t quarter_turns,
                        const Storage& storage);

struct AssistantPhoto {
  Rendering rendering;
  ImageType original_type = ImageType::Jpeg;
  PhotoFacts original;                 // upright size of the whole photo
  std::optional<PixelBox> cropped_to;  // the bbox the rendering shows, when cropped
  bool bbox_unusable = false;          // a crop was asked for but the receipt has no usable bbox
};

std::variant<AssistantPhoto, Json> receipt_photo_for_assistant(const std::string& receipt_id,
                                                               bool crop_to_bbox, int max_side,
                                                               const Storage& storage);

void mark_photos(Json& receipts, const Storage& storage);

}  // namespace norimo
