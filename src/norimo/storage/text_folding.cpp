/*
 * Folds UTF-8 text through ICU in two strengths and answers substring questions on the result.
 * fold_for_search builds on fold_for_matching. FoldedMatcher folds its needle once and keeps each
 * answer in a map keyed by the unfolded text, so a repeated question skips ICU.
 */
#include "norimo/storage/text_folding.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/utypes.h>

#include <climits>
#include <cstdint>
#include <stdexcept>

namespace norimo {

std::string fold_for_matching(std::string_view text) {
  // ICU takes lengths as signed 32-bit integers; a longer text would not survive the cast below.
  if (text.size() > static_cast<std::size_t>(INT32_MAX)) {
    throw std::length_error("text too long to fold for matching");
  }
  UErrorCode status = U_ZERO_ERROR;
  // ICU keeps the instance for the whole process; its data is loaded by the first call.
  const icu::Normalizer2* folding = icu::Normalizer2::getNFKCCasefoldInstance(status);
  if (U_FAILURE(status)) {
    throw std::runtime_error(std::string("Unicode normalisation data unavailable: ") +
                             u_errorName(status));
  }
  const icu::UnicodeString source = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  const icu::UnicodeString folded = folding->normalize(source, status);
  if (U_FAILURE(status)) {
    throw std::runtime_error(std::string("Unicode normalisation failed: ") + u_errorName(status));
  }
  std::string result;
  folded.toUTF8String(result);
  return result;
}

std::string fold_for_search(std::string_view text) {
  std::string folded = fold_for_matching(text);
  // Only ASCII bytes are compared, so no byte of a multi-byte UTF-8 character can be removed.
  std::erase_if(folded, [](char ch) {
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f' || ch == '\v';
  });
  return folded;
}

FoldedMatcher::FoldedMatcher(std::string_view needle) : needle_(fold_for_search(needle)) {}

bool FoldedMatcher::contains(std::string_view text) {
  if (needle_.empty()) return true;
  // The lookup works on the view itself; a string is built only when a new answer is stored.
  if (const auto found = seen_.find(text); found != seen_.end()) return found->second;
  const bool matches = fold_for_search(text).find(needle_) != std::string::npos;
  seen_.emplace(std::string(text), matches);
  return matches;
}

}  // namespace norimo
