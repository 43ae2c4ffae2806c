/*
 * Judges a receipt against the stored book and against the batch's earlier receipts that were not
 * stored, and collects the findings as a JSON array. The caller runs notices_for before the insert
 * and remember after the outcome is known, so a receipt is never compared with itself. Both work
 * on the same lazily loaded spelling sets and the list of unstored receipts, which is how one
 * receipt's outcome reaches the next one's notices.
 */
#include "norimo/flows/registration_notices.h"

#include <utility>

#include "norimo/model/categories.h"

namespace norimo {

// The first spelling added under a key stays the one that notices name. With "Cafe" added before
// "CAFE", exact holds both but by_key keeps "Cafe", so a receipt saying "cafe" is pointed to
// "Cafe".
void RegistrationNotices::Spellings::add(const std::string& spelling) {
  if (!exact.insert(spelling).second) return;
  by_key.try_emplace(likeness_key(spelling), spelling);
}

RegistrationNotices::Spellings& RegistrationNotices::store_names() {
  if (!store_names_) {
    store_names_.emplace();
    for (const std::string& name : stored_store_names(storage_)) store_names_->add(name);
  }
  return *store_names_;
}

RegistrationNotices::Spellings& RegistrationNotices::categories() {
  if (!categories_) {
    categories_.emplace();
    // Most used first, so that the usual spelling of a key is the one named.
    for (const std::string& category : storage_.distinct_categories()) categories_->add(category);
  }
  return *categories_;
}

Json RegistrationNotices::notices_for(const Receipt& receipt, std::int64_t purchase) {
  Json notices = Json::array();
  const ReceiptFacts facts = facts_of(receipt, purchase);
  for (const LikeReceipt& stored : receipts_like(storage_, facts)) {
    notices.push_back(possible_duplicate_notice(stored.facts, stored.likeness));
  }
  // Receipts held back earlier in the batch are not in the book, so the query above cannot find
  // them.
  for (const ReceiptFacts& earlier : unstored_) {
    const PaperLikeness likeness = paper_likeness(facts, earlier);
    if (likeness != PaperLikeness::Unlike) {
      notices.push_back(possible_duplicate_notice(earlier, likeness));
    }
  }

  const std::string store_key = likeness_key(receipt.store.name);
  Spellings& stores = store_names();
  if (store_key.empty()) {
    notices.push_back(blank_store_name_notice());
  } else if (!stores.exact.contains(receipt.store.name)) {
    const auto found = stores.by_key.find(store_key);
    if (found != stores.by_key.end()) {
      notices.push_back(name_variant_notice(NameKind::Store, receipt.store.name, found->second));
    }
  }

  Spellings& known = categories();
  std::unordered_set<std::string> remarked;
  // Categories already pointed to a listed spelling of the book.
  std::unordered_set<std::string> pointed_to_list;
  for (const Item& item : receipt.items) {
    // A spelling the book already holds is no variant, even when another spelling shares its key.
    if (!item.category || item.category->empty() || known.exact.contains(*item.category)) continue;
    if (!remarked.insert(*item.category).second) continue;
    const auto found = known.by_key.find(likeness_key(*item.category));
    if (found != known.by_key.end()) {
      notices.push_back(name_variant_notice(NameKind::Category, *item.category, found->second));
      if (is_listed_category(found->second)) pointed_to_list.insert(*item.category);
    }
  }

  std::unordered_set<std::string> unlisted;
  for (std::size_t at = 0; at < receipt.items.size(); ++at) {
    const std::optional<std::string>& category = receipt.items[at].category;
    if (!category || category->empty() || is_listed_category(*category)) continue;
    // The variant notice already names a listed category, so a second notice would only repeat the
    // advice.
    if (pointed_to_list.contains(*category)) continue;
    if (!unlisted.insert(*category).second) continue;
    // A category of only spaces has an empty key and gets no unlisted notice.
    if (likeness_key(*category).empty()) continue;
    notices.push_back(unlisted_category_notice(at, *category, closest_listed(*category)));
  }

  for (std::size_t at = 0; at < receipt.items.size(); ++at) {
    if (receipt.items[at].quantity == 0) {
      notices.push_back(zero_quantity_notice(at, receipt.items[at].name));
    }
  }
  return notices;
}

void RegistrationNotices::remember(const Receipt& receipt, std::int64_t purchase,
                                   std::int64_t index, const std::optional<std::string>& id) {
  // An unstored receipt leaves the spelling sets alone, since its names are not in the book.
  if (!id) {
    ReceiptFacts facts = facts_of(receipt, purchase);
    facts.index = index;
    unstored_.push_back(std::move(facts));
    return;
  }
  // Stored receipts are found in the book from now on; their spellings become the book's.
  if (store_names_) store_names_->add(receipt.store.name);
  // A set not loaded yet needs no update: its first load reads the book with this receipt in it.
  if (categories_) {
    for (const Item& item : receipt.items) {
      if (item.category && !item.category->empty()) categories_->add(*item.category);
    }
  }
}

}  // namespace norimo
