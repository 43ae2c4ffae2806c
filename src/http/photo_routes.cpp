/*
 * Serves receipt photos: the stored bytes, scaled views, the rotation, and upload and removal.
 * Reads fetch a variant from the flow functions and turn its JSON alternative into a refusal, its
 * photo alternative into an image body. The upload is the delicate path: it receives its body
 * through a reader, so headers and parameters are judged before a byte is taken, and leaving early
 * means closing the connection. Attach and detach results, by contrast, go out with status 200
 * whatever they say.
 */
#include "http/photo_routes.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "http/accepted_requests.h"
#include "http/api.h"
#include "http/http_answers.h"
#include "http/query_reader.h"
#include "norimo/flows/receipt_photos.h"
#include "norimo/model/errors.h"

namespace norimo::http {
namespace {

const char* const kPhotoPath = R"(/api/receipts/([^/]+)/photo)";
const char* const kPhotoViewPath = R"(/api/receipts/([^/]+)/photo/view)";
// The version is limited to nine digits so that the later std::stoll can neither fail nor
// overflow.
const char* const kVersionPhotoViewPath =
    R"(/api/receipts/([^/]+)/history/([0-9]{1,9})/photo/view)";
const char* const kRotationPath = R"(/api/receipts/([^/]+)/photo/rotation)";
constexpr int kMinViewSide = 16;
constexpr int kMaxViewSide = 4096;
// Upper bound on what an upload may make the server read; bytes past kMaxPhotoBytes are counted
// but not kept.
constexpr std::uintmax_t kDrainedBytes = 2 * kMaxPhotoBytes;

std::string too_large_message() {
  return "写真は 20 MiB までです";
}

// "x,y,w,h" as four integers, or nothing.
std::optional<Json> parse_bbox(const std::string& text) {
  // Splits at commas, taking the end of the text as a last comma. The loop condition includes
  // start == size so that a trailing comma yields an empty part and is refused: "1,2," reaches
  // start 4 with size 4. For "1,2,3,4" the last part ends at 7, start becomes 8 and the loop
  // stops. Negative numbers pass, and whether the box makes sense is not judged here.
  Json box = Json::array();
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t comma = std::min(text.find(',', start), text.size());
    const std::string part = text.substr(start, comma - start);
    // At most 18 characters always fit in 64 bits, so the conversion cannot overflow.
    if (part.empty() || part.size() > 18) return std::nullopt;
    std::size_t used = 0;
    std::int64_t value = 0;
    try {
      value = std::stoll(part, &used);
    } catch (const std::exception&) {
      return std::nullopt;
    }
    // std::stoll stops quietly at the first character it cannot use, so "12a" gives used 2 against
    // size 3 and is refused. It would also accept a leading plus or space, hence the other two
    // tests.
    if (used != part.size() || part.front() == '+' || part.front() == ' ') return std::nullopt;
    box.push_back(value);
    start = comma + 1;
  }
  if (box.size() != 4) return std::nullopt;
  return box;
}

// The Content-Length the client declared; 0 when none or unreadable (the read then decides).
std::uintmax_t declared_length(const httplib::Request& req) {
  if (!req.has_header("Content-Length")) return 0;
  try {
    return std::stoull(req.get_header_value("Content-Length"));
  } catch (const std::exception&) {
    return 0;
  }
}

void get_photo(const httplib::Request& req, httplib::Response& res) {
  const std::string receipt_id = req.matches[1];
  const auto storage = get_storage();
  auto answer = receipt_photo(receipt_id, *storage);
  if (auto* error = std::get_if<Json>(&answer)) {
    // Whatever error the flow reports here is answered 404, with its own error object as the body.
    answer_refusal(res, RefusalKind::Missing, std::move(*error));
    return;
  }
  Photo& photo = std::get<Photo>(answer);
  res.set_header("Cache-Control", "private");
  // Keeps browsers from guessing another type than the one declared from the stored photo.
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_content(std::move(photo.bytes), std::string(image_media_type(photo.type)));
}

// max: an integer from 16 to 4096 written in plain digits; 0 when absent; nothing when bad.
std::optional<int> view_max_side(const std::optional<std::string>& given) {
  if (!given) return 0;
  const std::string& text = *given;
  // Four digits at most keep std::stoi in range. A given "0" falls below the minimum and is
  // refused, so a result of 0 can only mean that the parameter was absent.
  if (text.empty() || text.size() > 4 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  const int value = std::stoi(text);
  if (value < kMinViewSide || value > kMaxViewSide) return std::nullopt;
  return value;
}

// The refusal kind of each problem a photo view answers.
RefusalKind view_refusal_kind(const Json& error) {
  // An error without a code reads as empty and, like an unknown code, ends as a 500; a new flow
  // error needs a line here to get another status.
  const std::string code = error.value("code", "");
  if (code == "not_found" || code == "no_photo" || code == "version_not_found") {
    return RefusalKind::Missing;
  }
  if (code == "undecodable" || code == "too_many_pixels") return RefusalKind::Unprocessable;
  if (code == "imaging_unavailable") return RefusalKind::Unavailable;
  return RefusalKind::InternalError;
}

void answer_view(httplib::Response& res, std::variant<PhotoView, Json> answer) {
  if (auto* error = std::get_if<Json>(&answer)) {
    // The kind has to be read before the error is moved into the answer.
    const RefusalKind kind = view_refusal_kind(*error);
    answer_refusal(res, kind, std::move(*error));
    return;
  }
  PhotoView& view = std::get<PhotoView>(answer);
  res.set_header("Cache-Control", "private");
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_content(std::move(view.bytes), std::string(image_media_type(view.type)));
}

// The max parameter of a view, or nothing after answering why it is refused.
std::optional<int> accepted_max_side(const httplib::Request& req, httplib::Response& res) {
  QueryReader query(req, res);
  const auto max_side = view_max_side(query.text("max"));
  if (!max_side) {
    // Writes the refusal into res, so callers only have to return when they get nothing.
    query.refuse(
        Refusal{RefusalKind::InvalidRequest, "max must be an integer from 16 to 4096", "max"});
  }
  return max_side;
}

void get_photo_view(const httplib::Request& req, httplib::Response& res) {
  const std::string receipt_id = req.matches[1];
  const auto max_side = accepted_max_side(req, res);
  if (!max_side) return;
  answer_view(res, receipt_photo_view(receipt_id, *max_side, *get_storage()));
}

void get_version_photo_view(const httplib::Request& req, httplib::Response& res) {
  const std::string receipt_id = req.matches[1];
  const std::int64_t version = std::stoll(req.matches[2]);
  const auto max_side = accepted_max_side(req, res);
  if (!max_side) return;
  answer_view(res, version_photo_view(receipt_id, version, *max_side, *get_storage()));
}

void answer_rotation(httplib::Response& res, Json answer) {
  // An error member decides the outcome: its object is sent with 404, and an answer without one
  // goes out whole with 200.
  if (answer.contains("error")) {
    answer_refusal(res, RefusalKind::Missing, std::move(answer["error"]));
    return;
  }
  answer_json(res, answer);
}

void get_rotation(const httplib::Request& req, httplib::Response& res) {
  const std::string receipt_id = req.matches[1];
  answer_rotation(res, photo_rotation_answer(receipt_id, *get_storage()));
}

void put_rotation(const httplib::Request& req, httplib::Response& res) {
  const std::string receipt_id = req.matches[1];
  const auto body = json_body(req, res);
  if (!body) return;
  for (const auto& [name, value] : body->items()) {
    if (name != "quarterTurns") {
      answer_refusal(res,
                     Refusal{RefusalKind::InvalidRequest,
                             "知らない項目 '" + name + "' があります（quarterTurns のみ）", name});
      return;
    }
  }
  const auto turns = body->find("quarterTurns");
  // The tests run in this order because get is meaningful only once the member exists and is an
  // integer. 3 passes; 4, -1, 1.0 and "2" are refused.
  if (turns == body->end() || !turns->is_number_integer() || turns->get<std::int64_t>() < 0 ||
      turns->get<std::int64_t>() > 3) {
    answer_refusal(
        res, Refusal{RefusalKind::InvalidRequest,
                     "quarterTurns は 0 から 3 の整数（右回りの 90° の回数）で指定してください",
                     "quarterTurns"});
    return;
  }
  answer_rotation(res, set_photo_rotation(receipt_id, turns->get<std::int64_t>(), *get_storage()));
}

void refuse(httplib::Response& res, RefusalKind kind, const char* code, std::string message,
            bool body_unread) {
  // Here code may be narrower than the kind's usual one, such as media_type_mismatch under 415.
  answer_refusal(res, kind, error_object(code, std::move(message)));
  // What is left of the body must not be read as the next request.
  if (body_unread) res.set_header("Connection", "close");
}

// Checks run from cheapest to dearest: media type, bbox, declared length, body, image content, and
// storage last. Each return before the body has been read to its end must also close the
// connection.
void put_photo(const httplib::Request& req, httplib::Response& res,
               const httplib::ContentReader& read_body) {
  const std::string receipt_id = req.matches[1];
  const auto declared = image_type_from_media_type(req.get_header_value("Content-Type"));
  if (!declared) {
    refuse(res, RefusalKind::UnsupportedMediaType, "unsupported_media_type",
           "Content-Type は image/jpeg, image/png, image/webp, image/heic のいずれかにしてください",
           true);
    return;
  }
  Json bbox = nullptr;
  QueryReader query(req, res);
  if (const auto given = query.text("bbox")) {
    const auto parsed = parse_bbox(*given);
    if (!parsed) {
      query.refuse(
          Refusal{RefusalKind::InvalidRequest, "bbox must be four integers x,y,w,h", "bbox"});
      // The reader's refusal does not go through refuse(), so the header is set by hand.
      res.set_header("Connection", "close");
      return;
    }
    bbox = *parsed;
  }
  // Far beyond the limit the body is not read at all. Up to twice the limit it is read and
  // dropped, so that a client that sends the whole body before reading learns the reason.
  if (declared_length(req) > kDrainedBytes) {
    refuse(res, RefusalKind::TooLarge, "too_large", too_large_message(), true);
    return;
  }
  std::string body;
  std::uintmax_t received = 0;
  // Returning false stops the read and makes complete false. With L as kMaxPhotoBytes, a body of
  // 1.5 L is read to its end with no more than L kept, while one of 3 L without a declared length
  // is abandoned once more than 2 L has arrived.
  const bool complete = read_body([&](const char* data, std::size_t length) {
    received += length;
    if (received <= kMaxPhotoBytes) body.append(data, length);
    return received <= kDrainedBytes;
  });
  // Size is tested before completeness because the deliberate stop also leaves the read
  // incomplete; in the other order such an upload would be answered 400 instead of 413.
  if (received > kMaxPhotoBytes) {
    refuse(res, RefusalKind::TooLarge, "too_large", too_large_message(), !complete);
    return;
  }
  if (!complete) {
    refuse(res, RefusalKind::MalformedBody, "malformed_body",
           "写真の本文を最後まで読めませんでした", true);
    return;
  }
  auto checked = photo_from_bytes(std::move(body));
  if (std::holds_alternative<PhotoProblem>(checked)) {
    const Json error = photo_problem_error(std::get<PhotoProblem>(checked), "送られたファイル");
    answer_refusal(res, RefusalKind::UnsupportedMediaType, error);
    return;
  }
  const Photo& photo = std::get<Photo>(checked);
  // The declared header is only a claim; the type found by photo_from_bytes must agree with it.
  // The body has been read completely by now, so the connection can stay open.
  if (photo.type != *declared) {
    refuse(res, RefusalKind::UnsupportedMediaType, "media_type_mismatch",
           "送られた画像は " + std::string(image_media_type(photo.type)) +
               " ですが、Content-Type は " + std::string(image_media_type(*declared)) + " です",
           false);
    return;
  }
  const auto storage = get_storage();
  // bbox is still null when the parameter was absent.
  answer_json(res, attach_photo(receipt_id, photo, bbox, nullptr, *storage));
}

void delete_photo(const httplib::Request& req, httplib::Response& res) {
  const std::string receipt_id = req.matches[1];
  const auto storage = get_storage();
  answer_json(res, detach_photo(receipt_id, *storage));
}

}  // namespace

void add_photo_routes(httplib::Server& server) {
  server.Get(kPhotoPath, get_photo);
  server.Get(kPhotoViewPath, get_photo_view);
  server.Get(kVersionPhotoViewPath, get_version_photo_view);
  server.Get(kRotationPath, get_rotation);
  server.Put(kRotationPath, put_rotation);
  // put_photo's third parameter selects the library's content-reader handler, which leaves the
  // body unread until the handler asks for it; without it the early refusals would come after the
  // whole upload.
  server.Put(kPhotoPath, put_photo);
  server.Delete(kPhotoPath, delete_photo);
}

}  // namespace norimo::http
