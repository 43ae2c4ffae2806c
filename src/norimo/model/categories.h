// The spending categories the book is kept in: the fixed list the assistant is asked to choose
// from and the web form offers. Categories are free text in a receipt, so a receipt may carry
// another one; every summary and budget then keys it apart from the listed ones, and a remark
// can name the listed category that the text most probably meant.
//
// closest_listed_category(text): the listed category `text` most probably means, or nothing when
//   nothing in it points to one. `text` is compared as given (callers fold width, case and white
//   space first where they want those evened out): a listed name or a common word for one
//   (食料品 -> 食費, 衣料品 -> 被服費), the longest such word contained in it, and otherwise the
//   listed name that shares the most leading and other characters with it.
//
// Pure; any thread.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace norimo {

inline constexpr std::array<std::string_view, 20> LISTED_CATEGORIES = {
    "食費",   "外食",   "日用品",     "嗜好品",           "酒類",   "雑貨",   "書籍",   "交通費",
    "医療",   "家賃",   "住宅ローン", "マンション管理費", "水道代", "電気代", "ガス代", "電話代",
    "教育費", "被服費", "駐車場代",   "ガソリン代"};

bool is_listed_category(std::string_view text);

std::optional<std::string> closest_listed_category(std::string_view text);

}  // namespace norimo
