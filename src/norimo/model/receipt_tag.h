// Receipt tags, for optimistic concurrency. A window or an assistant that read a receipt passes
// the tag it saw along with its change; the change is written only while the stored receipt
// still has that tag. Item operations name positions, so an edit made on an out-of-date copy
// would otherwise land on whatever item has moved into that position since.
//
// A tag is the SHA-256 (64 lowercase hex digits) of the receipt document's JSON text exactly as
// Storage::get builds it: the same stored receipt gives the same tag in both programs, and any
// change of its content (store row included) gives another one. HTTP writes it in double quotes
// as a strong entity tag.
//
// Pure; any thread.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "norimo/model/models.h"

namespace norimo {

// The tag of a receipt document (as Storage::get answers it; not null).
std::string receipt_tag(const Json& document);

// A tag as a caller may write it, bare or in double quotes, as the bare tag.
std::string bare_tag(std::string_view text);

// The condition a caller puts on the stored receipt: any receipt that exists ("*"), or one
// whose tag is one of `tags` (bare tags).
struct TagCondition {
  bool any = false;
  std::vector<std::string> tags;

  bool admits(const std::string& tag) const;
};

// The Japanese message of a refused condition.
std::string receipt_changed_message(const std::string& receipt_id);

// A write refused because the stored receipt no longer has the tag its caller read. Thrown after
// the rollback; nothing was written. Carries the receipt as it is now and its tag.
class ReceiptChanged : public std::runtime_error {
 public:
  ReceiptChanged(std::string id, Json current, std::string current_tag)
      : std::runtime_error("receipt " + id + " has changed since it was read"),
        id_(std::move(id)),
        current_(std::move(current)),
        current_tag_(std::move(current_tag)) {}
  const std::string& id() const { return id_; }
  const Json& current() const { return current_; }
  const std::string& current_tag() const { return current_tag_; }

 private:
  std::string id_;
  Json current_;
  std::string current_tag_;
};

// The answer of a refused condition, as update_one and delete_one give it:
// {"id", <done_member>: false, "error": {"code": "precondition_failed", "message"}, "etag":
// <current tag>, "receipt": <current document>}.
Json precondition_failed_form(const std::string& receipt_id, const char* done_member,
                              const Json& current, const std::string& current_tag);

}  // namespace norimo
