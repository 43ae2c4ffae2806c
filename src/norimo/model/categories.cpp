#include "norimo/model/categories.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace norimo {
namespace {

// Words people and readers of receipts use for a listed category.
constexpr std::pair<std::string_view, std::string_view> kWordsFor[] = {
    {"食料品", "食費"},
    {"食品", "食費"},
    {"食料", "食費"},
    {"食材", "食費"},
    {"生鮮", "食費"},
    {"野菜", "食費"},
    {"精肉", "食費"},
    {"鮮魚", "食費"},
    {"惣菜", "食費"},
    {"飲料", "食費"},
    {"飲み物", "食費"},
    {"グロサリー", "食費"},
    {"飲食", "外食"},
    {"レストラン", "外食"},
    {"カフェ", "外食"},
    {"ランチ", "外食"},
    {"ディナー", "外食"},
    {"デリバリー", "外食"},
    {"菓子", "嗜好品"},
    {"おやつ", "嗜好品"},
    {"スイーツ", "嗜好品"},
    {"たばこ", "嗜好品"},
    {"タバコ", "嗜好品"},
    {"煙草", "嗜好品"},
    {"酒", "酒類"},
    {"アルコール", "酒類"},
    {"ビール", "酒類"},
    {"ワイン", "酒類"},
    {"お酒", "酒類"},
    {"日本酒", "酒類"},
    {"焼酎", "酒類"},
    {"チューハイ", "酒類"},
    {"日用雑貨", "日用品"},
    {"消耗品", "日用品"},
    {"生活用品", "日用品"},
    {"洗剤", "日用品"},
    {"衛生用品", "日用品"},
    {"本", "書籍"},
    {"雑誌", "書籍"},
    {"新聞", "書籍"},
    {"交通", "交通費"},
    {"電車", "交通費"},
    {"バス", "交通費"},
    {"タクシー", "交通費"},
    {"運賃", "交通費"},
    {"医療費", "医療"},
    {"医薬品", "医療"},
    {"薬", "医療"},
    {"病院", "医療"},
    {"通院", "医療"},
    {"家賃", "家賃"},
    {"ローン", "住宅ローン"},
    {"管理費", "マンション管理費"},
    {"修繕積立", "マンション管理費"},
    {"水道", "水道代"},
    {"電気", "電気代"},
    {"ガス", "ガス代"},
    {"通信", "電話代"},
    {"携帯", "電話代"},
    {"スマホ", "電話代"},
    {"電話", "電話代"},
    {"教育", "教育費"},
    {"学費", "教育費"},
    {"習い事", "教育費"},
    {"文具", "教育費"},
    {"衣料", "被服費"},
    {"衣類", "被服費"},
    {"衣服", "被服費"},
    {"洋服", "被服費"},
    {"服", "被服費"},
    {"靴", "被服費"},
    {"駐車", "駐車場代"},
    {"パーキング", "駐車場代"},
    {"ガソリン", "ガソリン代"},
    {"燃料", "ガソリン代"},
};

// The code points of a UTF-8 text, each as its bytes; a stray byte stands for itself.
std::vector<std::string_view> characters(std::string_view text) {
  std::vector<std::string_view> out;
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = lead < 0x80    ? 1
                         : lead >= 0xF0 ? 4
                         : lead >= 0xE0 ? 3
                         : lead >= 0xC0 ? 2
                                        : 1;
    length = std::min(length, text.size() - at);
    out.push_back(text.substr(at, length));
    at += length;
  }
  return out;
}

// The endings many listed names share say nothing about which one is meant.
bool is_common_ending(std::string_view character) {
  return character == "費" || character == "代" || character == "品" || character == "類";
}

// How much `text` looks like `listed`: leading characters in common weigh most, then other
// characters in common.
int likeness(const std::vector<std::string_view>& text, std::string_view listed) {
  const std::vector<std::string_view> name = characters(listed);
  std::size_t prefix = 0;
  while (prefix < text.size() && prefix < name.size() && text[prefix] == name[prefix]) ++prefix;
  std::vector<std::string_view> rest(name.begin() + static_cast<std::ptrdiff_t>(prefix),
                                     name.end());
  int shared = 0;
  for (std::size_t at = prefix; at < text.size(); ++at) {
    if (is_common_ending(text[at])) continue;
    const auto found = std::find(rest.begin(), rest.end(), text[at]);
    if (found == rest.end()) continue;
    rest.erase(found);
    ++shared;
  }
  int leading = 0;
  for (std::size_t at = 0; at < prefix; ++at) {
    if (!is_common_ending(text[at])) ++leading;
  }
  return leading * 3 + shared;
}

}  // namespace

bool is_listed_category(std::string_view text) {
  return std::find(LISTED_CATEGORIES.begin(), LISTED_CATEGORIES.end(), text) !=
         LISTED_CATEGORIES.end();
}

std::optional<std::string> closest_listed_category(std::string_view text) {
  if (text.empty()) return std::nullopt;
  if (is_listed_category(text)) return std::string(text);
  for (const auto& [word, listed] : kWordsFor) {
    if (word == text) return std::string(listed);
  }
  // A listed name or a word for one inside the text (食費（まとめ買い）, 冷凍食品); the longest
  // wins, so that 日用雑貨 is not taken for 雑貨. A word of one character (本, 酒) is too short to
  // be looked for inside others (日本茶).
  std::string_view best_word;
  std::string_view best;
  const auto consider = [&](std::string_view word, std::string_view listed) {
    if (characters(word).size() < 2) return;
    if (word.size() > best_word.size() && text.find(word) != std::string_view::npos) {
      best_word = word;
      best = listed;
    }
  };
  for (const std::string_view listed : LISTED_CATEGORIES) consider(listed, listed);
  for (const auto& [word, listed] : kWordsFor) consider(word, listed);
  if (!best.empty()) return std::string(best);

  const std::vector<std::string_view> given = characters(text);
  int best_likeness = 0;
  for (const std::string_view listed : LISTED_CATEGORIES) {
    const int score = likeness(given, listed);
    if (score > best_likeness) {
      best_likeness = score;
      best = listed;
    }
  }
  if (best.empty()) return std::nullopt;
  return std::string(best);
}

}  // namespace norimo
