// Receipt input as the assistant, the web UI and export files send it: bytes -> JSON ->
// tax-structure pre-check -> model validation -> consistency warnings -> canonical form and
// duplicate key.
//
// Properties: nothing throws; a failure renders as a message; a receipt that parses yields the
// same receipt again from its canonical JSON document written out and read back (same
// canonical form, same duplicate key), and its warnings are computed without throwing.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <variant>

#include "fuzz_support.h"
#include "norimo/model/models.h"
#include "norimo/model/validation.h"
#include "norimo/storage/storage.h"
#include "norimo/storage/storage_internal.h"

using norimo::Json;
using norimo::fuzz::require;
using norimo::fuzz::shown;
using norimo::fuzz::violated;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  norimo::fuzz::silence_logging();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Json raw = Json::parse(norimo::fuzz::as_text(data, size), nullptr, false);
  if (raw.is_discarded()) return 0;
  try {
    (void)norimo::check_tax_structure(raw);
    auto parsed = norimo::parse_receipt(raw);
    if (auto* failure = std::get_if<norimo::ValidationFailure>(&parsed)) {
      require(!norimo::format_validation_error(*failure).empty(),
              "a validation failure renders as an empty message", shown(raw));
      return 0;
    }
    const norimo::Receipt& receipt = std::get<norimo::Receipt>(parsed);
    (void)norimo::validate_receipt(receipt);
    const Json canonical = norimo::canonical_json(receipt);
    const std::string document = canonical.dump();
    const Json read_back = Json::parse(document);
    auto reparsed = norimo::parse_receipt(read_back);
    if (auto* failure = std::get_if<norimo::ValidationFailure>(&reparsed)) {
      violated("the canonical form of a valid receipt is refused",
               document + "\n" + norimo::format_validation_error(*failure));
    }
    const norimo::Receipt& again = std::get<norimo::Receipt>(reparsed);
    require(norimo::canonical_json(again) == canonical,
            "the canonical form changes on a round trip", document);
    require(
        norimo::StorageInternal::dedup_hash(again) == norimo::StorageInternal::dedup_hash(receipt),
        "the duplicate key changes on a round trip", document);
  } catch (const std::exception& error) {
    violated(std::string("exception escaped: ") + error.what(), shown(raw));
  }
  return 0;
}
