// The notices of a registration: informational findings about a receipt that is being stored,
// which never change its status or its warnings (the duplicate key and the consistency checks
// decide those). Each is {"code", "message", ...} with a Japanese message (receipt_likeness.h),
// in this order:
//
//   possible_duplicate   the receipt is probably the same paper as a stored receipt (or as an
//                        earlier, unstored receipt of the same batch) read a second time;
//   blank_store_name     its store name is empty or only spaces;
//   store_name_variant   its store name differs from a stored store's only in width, case or
//                        white space (the stored spelling in "storedName"); a name merged into
//                        a store in the store master is a stored spelling;
//   category_variant     likewise for an item category ("storedCategory"), once per category;
//   unlisted_category    an item category outside the fixed list (model/categories.h), once per
//                        category, naming the listed one it most probably means;
//   zero_quantity        an item of quantity 0, once per such item.
//
// (The registration adds "separate_purchase" and "restored_from_trash" once it has stored the
// receipt, register.h.)
//
// One RegistrationNotices serves one batch: it reads the stored store names and categories once,
// and learns each receipt of the batch as it is stored (or not), so that a later receipt of the
// same batch is judged against it too.
//
// Errors: StorageError from the queries. One thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "norimo/model/models.h"
#include "norimo/storage/receipt_likeness.h"
#include "norimo/storage/storage.h"

namespace norimo {

class RegistrationNotices {
 public:
  explicit RegistrationNotices(const Storage& storage) : storage_(storage) {}

  // The notices of `receipt`, which has no stored duplicate, judged before it is stored as
  // purchase `purchase` of its content.
  Json notices_for(const Receipt& receipt, std::int64_t purchase = 1);

  // Learns the batch's receipt at `index` (purchase `purchase` of its content): stored under
  // `id`, or not stored (nothing).
  void remember(const Receipt& receipt, std::int64_t purchase, std::int64_t index,
                const std::optional<std::string>& id);

 private:
  // A name's likeness key and the spellings of the book, loaded on first use.
  struct Spellings {
    std::unordered_set<std::string> exact;
    std::unordered_map<std::string, std::string> by_key;  // the first spelling of each key
    void add(const std::string& spelling);
  };
  Spellings& store_names();
  Spellings& categories();

  const Storage& storage_;
  std::optional<Spellings> store_names_;
  std::optional<Spellings> categories_;
  std::vector<ReceiptFacts> unstored_;  // earlier receipts of the batch that were not stored
};

}  // namespace norimo
