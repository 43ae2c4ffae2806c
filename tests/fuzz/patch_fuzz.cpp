// Corrections of a stored receipt: a stored receipt document (chosen by the first byte) and a
// fuzzed patch (the remaining bytes, as JSON) -> patch application, tax-structure check, model
// validation, consistency warnings and the diff that the update flow reports.
//
// Properties: only PatchError leaves the patch application; the stored document is never
// modified; the diff of a document against itself is empty; a patch whose diff is empty
// changes nothing (the candidate's canonical form is the stored one, storage members aside);
// a patch restating stored values gives an empty diff.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <variant>
#include <vector>

#include "fuzz_support.h"
#include "norimo/model/patches.h"
#include "norimo/flows/register.h"
#include "norimo/storage/storage.h"
#include "norimo/model/validation.h"
#include "support/receipt_fixtures.h"

using norimo::Json;
using norimo::fuzz::require;
using norimo::fuzz::shown;
using norimo::fuzz::violated;

namespace {

// The stored documents exactly as the storage hands them out, read once from a scratch
// database.
std::vector<Json> stored_documents() {
  std::vector<Json> raw = {norimo::testing::naizei_supermarket(),
                           norimo::testing::gaizei_drugstore(),
                           norimo::testing::cafe_without_time()};
  Json with_source = norimo::testing::numbered_receipt(7);
  with_source["source"] = {
      {"image", "IMG_0001.jpg"}, {"bbox", {10, 20, 300, 400}}, {"detectionId", "det-1"}};
  raw.push_back(with_source);

  const norimo::Storage storage(norimo::fuzz::scratch_dir() / "patch.db");
  std::vector<Json> documents;
  for (const Json& receipt : raw) {
    const Json outcome = norimo::register_one(receipt, storage, true);
    require(outcome.value("id", Json()).is_string(), "a seed receipt was not stored",
            shown(outcome));
    documents.push_back(storage.get(outcome["id"].get<std::string>()));
  }
  return documents;
}

const std::vector<Json>& documents() {
  static const std::vector<Json> loaded = stored_documents();
  return loaded;
}

// The canonical form of a document without the members only the storage sets.
Json content_of(Json document) {
  document.erase("id");
  auto parsed = norimo::parse_receipt(document);
  if (auto* failure = std::get_if<norimo::ValidationFailure>(&parsed)) {
    violated("a document expected to be valid is refused",
             shown(document) + "\n" + norimo::format_validation_error(*failure));
  }
  Json canonical = norimo::canonical_json(std::get<norimo::Receipt>(parsed));
  canonical.erase("createdAt");
  return canonical;
}

Json candidate_of(const Json& stored, const Json& patch) {
  try {
    return norimo::apply_patch(stored, patch);
  } catch (const norimo::PatchError&) {
    return Json();
  }
}

void check_update(const Json& stored, const Json& patch) {
  const Json stored_before = stored;
  const Json candidate = candidate_of(stored, patch);
  require(stored == stored_before, "applying a patch modified the stored document", shown(patch));
  if (candidate.is_null()) return;
  (void)norimo::check_tax_structure(candidate);
  auto parsed = norimo::parse_receipt(candidate);
  if (auto* failure = std::get_if<norimo::ValidationFailure>(&parsed)) {
    (void)norimo::format_validation_error(*failure);
    return;
  }
  const norimo::Receipt& receipt = std::get<norimo::Receipt>(parsed);
  (void)norimo::validate_receipt(receipt);
  const Json canonical = norimo::canonical_json(receipt);
  require(norimo::compute_diff(canonical, canonical).empty(), "a document differs from itself",
          shown(canonical));
  const Json diff = norimo::compute_diff(stored, canonical);
  if (diff.empty()) {
    require(content_of(stored) == content_of(candidate),
            "a patch with an empty diff changes the receipt", shown(patch));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  norimo::fuzz::silence_logging();
  for (const Json& stored : documents()) {
    require(norimo::compute_diff(stored, stored).empty(), "a stored document differs from itself",
            shown(stored));
    // A patch that restates stored values is the smallest one with an empty diff.
    const Json restating{{"total", stored["total"]},
                         {"store", {{"name", stored["store"]["name"]}}}};
    const Json unchanged = norimo::apply_patch(stored, restating);
    require(norimo::compute_diff(stored, content_of(unchanged)).empty(),
            "a patch restating stored values changes the receipt", shown(stored));
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Json& stored = documents()[data[0] % documents().size()];
  const Json patch = Json::parse(norimo::fuzz::as_text(data + 1, size - 1), nullptr, false);
  if (patch.is_discarded()) return 0;
  try {
    check_update(stored, patch);
  } catch (const std::exception& error) {
    violated(std::string("exception escaped: ") + error.what(), shown(patch));
  }
  return 0;
}
