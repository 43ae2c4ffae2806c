/*
 * Puts the storage layer's versions and trash into JSON answers for the front ends. A refused
 * revert, restore or purge comes back as a value with its done flag set to false. Reverting writes
 * nothing itself: it looks up a kept document and passes it to the update flow. Purging lets
 * storage drop the receipts first and then offers the photo names it returned to
 * remove_photo_if_unnamed.
 */
#include "norimo/flows/history.h"

#include <utility>
#include <variant>

#include "norimo/flows/receipt_photos.h"
#include "norimo/flows/update.h"
#include "norimo/model/errors.h"
#include "norimo/model/patches.h"
#include "norimo/storage/receipt_history.h"

namespace norimo {
namespace {

// `done_member` is the flag the same flow sets to true on success, so a caller can test one member
// for either outcome.
Json refused(const std::string& receipt_id, const char* done_member, Json error) {
  Json result = object_with_room(3);
  result["id"] = receipt_id;
  result[done_member] = false;
  result["error"] = std::move(error);
  return result;
}

std::string not_in_trash_message(const std::string& receipt_id) {
  return "receipt " + receipt_id + " はゴミ箱にありません";
}

}  // namespace

Json history_answer(const std::string& receipt_id, const Storage& storage, bool with_documents) {
  const std::vector<ReceiptVersion> versions = receipt_versions(storage, receipt_id);
  Json answer = object_with_room(2);
  answer["id"] = receipt_id;
  if (versions.empty()) {
    answer["error"] = error_object("not_found", receipt_not_found_message(receipt_id));
    return answer;
  }
  Json history = Json::array();
  // With versions C, B, A (newest first), entry 0 gets the diff from B to C, entry 1 the diff from
  // A to B, and entry 2 none, as there is no versions[3] to compare with.
  for (std::size_t i = 0; i < versions.size(); ++i) {
    const ReceiptVersion& version = versions[i];
    Json entry = object_with_room(6);
    entry["version"] = version.version;
    entry["action"] = version.action;
    // A missing origin is written as null, so the member is present in each entry.
    entry["origin"] = version.origin ? Json(*version.origin) : Json(nullptr);
    entry["at"] = version.at;
    if (with_documents) entry["receipt"] = version.receipt;
    // Newest first: the version before this one is the next entry.
    if (i + 1 < versions.size())
      entry["diff"] = compute_diff(versions[i + 1].receipt, version.receipt);
    history.push_back(std::move(entry));
  }
  answer["history"] = std::move(history);
  return answer;
}

Json revert_one(const std::string& receipt_id, std::int64_t version, const Storage& storage,
                bool allow_warnings, const TagCondition* condition) {
  const std::vector<ReceiptVersion> versions = receipt_versions(storage, receipt_id);
  if (versions.empty()) {
    return refused(receipt_id, "updated",
                   error_object("not_found", receipt_not_found_message(receipt_id)));
  }
  // A trashed receipt still has versions, so without this test the loop below could find one and
  // hand it to the update flow.
  if (is_in_trash(storage, receipt_id)) {
    return refused(
        receipt_id, "updated",
        error_object("in_trash", "receipt " + receipt_id +
                                     " はゴミ箱にあります。先にゴミ箱から元に戻してください"));
  }
  // Compares version numbers instead of indexing, because the list runs newest first; a number
  // that no kept version carries falls through to version_not_found.
  for (const ReceiptVersion& kept : versions) {
    if (kept.version == version) {
      return update_to_document(receipt_id, kept.receipt, storage, allow_warnings, condition);
    }
  }
  return refused(receipt_id, "updated",
                 error_object("version_not_found", "receipt " + receipt_id + " に版 " +
                                                       std::to_string(version) + " はありません"));
}

Json trash_answer(const Storage& storage, std::int64_t limit, std::int64_t offset) {
  Json answer = list_trash(storage, limit, offset);
  // Marks the rows in place inside `answer`, so the page needs no copying back.
  mark_photos(answer["receipts"], storage);
  return answer;
}

Json restore_one(const std::string& receipt_id, const Storage& storage) {
  auto outcome = restore_from_trash(storage, receipt_id);
  if (auto* receipt = std::get_if<Json>(&outcome)) {
    Json result = object_with_room(3);
    result["id"] = receipt_id;
    result["restored"] = true;
    result["receipt"] = std::move(*receipt);
    return result;
  }
  const RestoreRefused& refusal = std::get<RestoreRefused>(outcome);
  switch (refusal.reason) {
    // The holder's id is also given as a member of its own, so that a client need not take it out
    // of the message text.
    case RestoreRefused::Reason::KeyHeld: {
      Json result =
          refused(receipt_id, "restored",
                  error_object("duplicate_receipt", "同じ内容のレシート " + refusal.holder_id +
                                                        " が登録済みのため元に戻せません"));
      result["existingId"] = refusal.holder_id;
      return result;
    }
    case RestoreRefused::Reason::Invalid:
      return refused(receipt_id, "restored", error_object("validation_error", refusal.detail));
    // Leaves the switch for the not_found answer below, which also gives the function a return
    // after the switch.
    case RestoreRefused::Reason::NotInTrash:
      break;
  }
  return refused(receipt_id, "restored",
                 error_object("not_found", not_in_trash_message(receipt_id)));
}

Json purge_one(const std::string& receipt_id, const Storage& storage) {
  const auto photos = purge_from_trash(storage, receipt_id);
  // No value means the receipt was not in the trash; an empty list is a successful purge that has
  // no photos to look at.
  if (!photos) {
    return refused(receipt_id, "deleted",
                   error_object("not_found", not_in_trash_message(receipt_id)));
  }
  // Must follow the purge: while the purged versions still name a photo, it counts as named and
  // its file stays.
  for (const std::string& photo : *photos) remove_photo_if_unnamed(storage, photo);
  Json result = object_with_room(2);
  result["id"] = receipt_id;
  result["deleted"] = true;
  return result;
}

Json empty_trash_answer(const Storage& storage) {
  const PurgedTrash purged = empty_trash(storage);
  for (const std::string& photo : purged.photos) remove_photo_if_unnamed(storage, photo);
  Json result = Json::object();
  // Here "deleted" carries what storage reports for the receipts, not the true or false of
  // purge_one.
  result["deleted"] = purged.receipts;
  return result;
}

}  // namespace norimo
