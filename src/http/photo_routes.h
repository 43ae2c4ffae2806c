// The photo of a receipt over HTTP (receipt_photos.h does the work):
//
//   GET    /api/receipts/<id>/photo  the photo's bytes with its real media type,
//          Cache-Control: private and X-Content-Type-Options: nosniff; 404 with the error
//          envelope not_found (no such receipt) or no_photo (its source names nothing servable).
//   GET    /api/receipts/<id>/photo/view  what a browser shows (receipt_photo_view): the photo
//          upright, as JPEG, PNG or WebP; ?max=N (16-4096) for at most N pixels on the long side.
//          Same headers and 404s as /photo; 400 invalid_request for another max; 422
//          undecodable or too_many_pixels for a photo that cannot be decoded (the UI then offers
//          the original for download); 503 imaging_unavailable without the image module.
//   GET    /api/receipts/<id>/history/<version>/photo/view  the same for the photo a kept version
//          of the receipt names (its current photo or an earlier one); 404 also for
//          version_not_found. Nothing but a name a version holds is ever looked up.
//   GET    /api/receipts/<id>/photo/rotation  {"id", "quarterTurns": 0-3}: the quarter turns
//          (clockwise) chosen for the receipt's current photo; 404 not_found or no_photo.
//   PUT    /api/receipts/<id>/photo/rotation  body {"quarterTurns": 0-3} remembers them and
//          answers the same; 422 invalid_request for another body.
//   PUT    /api/receipts/<id>/photo  the image itself as the body, Content-Type image/jpeg,
//          image/png, image/webp or image/heic matching the bytes; query bbox=x,y,w,h
//          (optional; in the pixels of the upright photo and inside it, else the update result
//          carries validation_error). Stores the photo and answers the update result (errors
//          included, 200, as PATCH /api/receipts/<id> does). Refusals: 413 too_large (more than 20
//          MiB; the body is read and dropped up to twice that, so that the client reads the answer,
//          and a declared Content-Length beyond that is refused unread), 415 unsupported_media_type
//          (another Content-Type), 415 not_an_image (the bytes are no image) or
//          media_type_mismatch (an image of another type), 422 invalid_request (a bbox that is
//          not four integers).
//   DELETE /api/receipts/<id>/photo  clears source.image and answers the update result; the
//          stored photo goes once no receipt names it.
//
// They sit behind the same access and cross-site checks as every /api endpoint.
#pragma once

#include <httplib.h>

namespace norimo::http {

void add_photo_routes(httplib::Server& server);

}  // namespace norimo::http
