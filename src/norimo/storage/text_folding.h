// Text folded for matching: receipts print the same word in several ways (half-width katakana
// ｺｰﾗ, full-width letters ＣＯＦＦＥＥ, mixed case), and whoever searches may type any of them.
// fold_for_matching maps a UTF-8 text to its Unicode NFKC_Casefold form (NFKC normalisation with
// full case folding, default-ignorable characters dropped), taken from ICU's copy of Unicode's
// data: ｶﾞ and ガ, ｺｰﾗ and コーラ, ＣＯＦＦＥＥ and coffee fold to the same text. Invalid UTF-8
// bytes become U+FFFD. Stored texts are never changed; only the compared copies are folded.
//
// fold_for_search is that form with every white space removed as well: receipts and people
// space names at will (フレッシュマート 青葉 and フレッシュマート青葉, 牛乳 1L and 牛乳１Ｌ), and
// the ideographic space has already become a plain one by then. Every search by a part of a
// store or item name compares texts in this form, on both sides.
//
// FoldedMatcher answers whether a text contains a needle after folding both for search,
// normalising each distinct text it is asked about once (searches ask about the same few hundred
// item and store names over and over).
//
// Pure; any thread. A FoldedMatcher belongs to one thread at a time.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace norimo {

std::string fold_for_matching(std::string_view text);
std::string fold_for_search(std::string_view text);

class FoldedMatcher {
 public:
  // An empty needle (after folding) is contained in every text.
  explicit FoldedMatcher(std::string_view needle);

  bool contains(std::string_view text);

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>{}(text);
    }
  };
  std::string needle_;
  std::unordered_map<std::string, bool, Hash, std::equal_to<>> seen_;
};

}  // namespace norimo
