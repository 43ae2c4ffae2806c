/*
 * Turns stored budgets and request JSON into the answers for reading, setting and following
 * monthly budgets. A request entry goes through checked_entry, which yields a typed entry or a
 * Japanese refusal; storage is written after the checks have passed, and the answer is then read
 * back from it. For the status, the entry in effect per category is joined to the month's
 * spending, and status_line works out the remainder, percentage and projection. Nothing is kept
 * between calls. Months travel as zero-padded texts, which compare in date order, and risky
 * arithmetic is done in 128 bits before it is narrowed.
 */
#include "norimo/flows/budget_status.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <variant>
#include <vector>

#include "norimo/flows/spending_summary.h"
#include "norimo/model/categories.h"
#include "norimo/model/errors.h"
#include "norimo/storage/budgets.h"
#include "norimo/storage/receipt_likeness.h"

namespace norimo {
namespace {

// A 64-bit amount times 1000, or times the days of a month, cannot overflow this type.
// __extension__ keeps pedantic builds from warning about the non-standard integer.
__extension__ typedef __int128 Wide;

// Inclusive limit in yen; the refusal text in checked_entry spells out the same number, so the two
// change together.
constexpr std::int64_t kMaxBudget = 999'999'999'999;

struct Month {
  int year = 0;
  int month = 0;
};

// The length and digit checks come first, so std::stoi sees plain digits and cannot throw.
// "2026-4" fails on its length and "2026-13" on its month. The fixed width is also what lets
// budget_status compare months as texts.
std::optional<Month> parse_month(const std::string& text) {
  if (text.size() != 7 || text[4] != '-') return std::nullopt;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i != 4 && (text[i] < '0' || text[i] > '9')) return std::nullopt;
  }
  const Month month{std::stoi(text.substr(0, 4)), std::stoi(text.substr(5, 2))};
  if (month.year < 1900 || month.month < 1 || month.month > 12) return std::nullopt;
  return month;
}

// The calendar type finds the last day, leap years included: 2024-02 gives 29, 2026-02 gives 28.
// The month must already be within 1 to 12, as parse_month ensures.
int days_in(const Month& month) {
  using namespace std::chrono;
  const year_month_day_last last{year{month.year} / std::chrono::month{unsigned(month.month)} /
                                 std::chrono::last};
  return static_cast<int>(unsigned(last.day()));
}

// Holds for 0 to 99 only: 7 becomes "07", while 100 would yield a character that is no digit.
std::string two_digits(int value) {
  return std::string(1, char('0' + value / 10)) + char('0' + value % 10);
}

// The year is not padded, so a date needs a four-digit year for its text to pass parse_month and
// to compare correctly with stored months.
std::string month_of(const Date& date) {
  return std::to_string(date.year) + "-" + two_digits(date.month);
}

// A value as a message shows it: a text in quotes, anything else as compact JSON.
std::string shown(const Json& value) {
  if (value.is_string()) return "'" + value.get<std::string>() + "'";
  // The replace handler puts a substitute for bytes that are not UTF-8; the default one would
  // throw while a refusal is being worded.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string category_label(const std::optional<std::string>& category) {
  return category ? *category : "月全体";
}

// How a message names an entry: its place in the list (when it has one), and its category and
// start month as far as they can be read.
std::string entry_label(const Json& element, std::optional<std::size_t> index) {
  // People count from 1, the error's "index" member from 0: index 0 reads "予算の 1 件目".
  std::string label = index ? "予算の " + std::to_string(*index + 1) + " 件目" : "予算";
  if (!element.is_object()) return label;
  std::string what;
  // Runs on unchecked input, so every member is tested for its type before it is read. An absent
  // or null category means the whole month; one of another type is left out of the label.
  const auto category = element.find("category");
  if (category == element.end() || category->is_null()) {
    what = "月全体";
  } else if (category->is_string()) {
    what = category->get<std::string>();
  }
  const auto from = element.find("fromMonth");
  if (from != element.end() && from->is_string()) {
    // The dot separates category and month, as in "食費・2026-04 から"; with no readable category the
    // month stands alone.
    what += (what.empty() ? "" : "・") + from->get<std::string>() + " から";
  }
  return what.empty() ? label : label + "（" + what + "）";
}

// The entry, or the Japanese sentence saying what is wrong with it.
std::variant<BudgetEntry, std::string> checked_entry(const Json& element,
                                                     std::optional<std::size_t> index) {
  const std::string label = entry_label(element, index);
  if (!element.is_object()) {
    return label +
           ": {\"category\", \"amount\", \"fromMonth\"} のオブジェクトで指定してください: " +
           shown(element);
  }
  // Unknown members are refused rather than ignored: with a misspelt "category" the entry would
  // otherwise pass as a budget for the whole month.
  for (const auto& [name, value] : element.items()) {
    if (name != "category" && name != "amount" && name != "fromMonth") {
      return label + ": 知らない項目 '" + name + "' があります（category、amount、fromMonth のみ）";
    }
  }
  BudgetEntry entry;
  if (const auto category = element.find("category");
      category != element.end() && !category->is_null()) {
    if (!category->is_string()) {
      return label +
             ": category はカテゴリ名（文字列）で、月全体の予算なら null で指定してください: " +
             shown(*category);
    }
    // An empty text is not taken for null, so that the whole-month budget has a single spelling.
    if (category->get<std::string>().empty()) {
      return label + ": category が空です。月全体の予算は null で指定してください";
    }
    entry.category = category->get<std::string>();
  }
  const auto amount = element.find("amount");
  // The unsigned comparison comes first: a number above the signed 64-bit range is refused before
  // get<std::int64_t> could turn it into another value. A fractional type such as 1000.0 fails
  // is_number_integer, and 0 is accepted as a budget.
  if (amount == element.end() || !amount->is_number_integer() ||
      (amount->is_number_unsigned() && amount->get<std::uint64_t>() > std::uint64_t(kMaxBudget)) ||
      amount->get<std::int64_t>() < 0 || amount->get<std::int64_t>() > kMaxBudget) {
    return label + ": amount は 0 以上 999999999999 以下の整数（円）で指定してください: " +
           (amount == element.end() ? std::string("なし") : shown(*amount));
  }
  entry.amount = amount->get<std::int64_t>();
  const auto from = element.find("fromMonth");
  // The month text is kept exactly as sent once it parses, so stored months have the same
  // zero-padded form that the comparisons in budget_status need.
  if (from == element.end() || !from->is_string() || !parse_month(from->get<std::string>())) {
    return label + ": fromMonth は YYYY-MM 形式の月で指定してください（例: 2026-04）: " +
           (from == element.end() ? std::string("なし") : shown(*from));
  }
  entry.from_month = from->get<std::string>();
  return entry;
}

Json entry_json(const BudgetEntry& entry) {
  Json json = object_with_room(3);
  json["category"] = entry.category ? Json(*entry.category) : Json(nullptr);
  json["amount"] = entry.amount;
  json["fromMonth"] = entry.from_month;
  return json;
}

// The index is added for entries of a list; a single entry set by itself has no place to name.
Json invalid_budget(std::string message, std::optional<std::size_t> index) {
  Json answer = error_envelope("invalid_budget", std::move(message));
  if (index) answer["error"]["index"] = *index;
  return answer;
}

// Empty when the value lies outside the signed 64-bit range; callers must test for that before
// using the figure.
std::optional<std::int64_t> narrowed(Wide value) {
  if (value < std::numeric_limits<std::int64_t>::min() ||
      value > std::numeric_limits<std::int64_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(value);
}

// numerator / denominator (> 0), rounded half away from zero.
Wide rounded_quotient(Wide numerator, Wide denominator) {
  // Integer division truncates toward zero, so the remainder has the numerator's sign. Twice its
  // size is compared with the denominator to decide the step: 5 / 2 gives 2 remainder 1, and 2 >=
  // 2 makes it 3; -5 / 2 likewise goes from -2 to -3.
  Wide quotient = numerator / denominator;
  const Wide remainder = numerator % denominator;
  if (2 * (remainder < 0 ? -remainder : remainder) >= denominator) {
    quotient += numerator < 0 ? -1 : 1;
  }
  return quotient;
}

// How far the month has run: days_elapsed is 0 for a future month, the full length for a past one,
// and today's day for the current one.
struct Pace {
  int days_in_month = 0;
  int days_elapsed = 0;
};

// One status line, or nothing when a figure does not fit 64 bits.
std::optional<Json> status_line(Json line, const BudgetEntry* budget, std::int64_t spent,
                                const Pace& pace) {
  // The division happens only inside a running month, which also rules out a zero divisor. With
  // 30000 spent by day 10 of 30, the projection is 30000 x 30 / 10 = 90000; on the last day it
  // equals the amount spent.
  std::optional<std::int64_t> projected = spent;
  if (pace.days_elapsed > 0 && pace.days_elapsed < pace.days_in_month) {
    projected = narrowed(rounded_quotient(Wide(spent) * pace.days_in_month, pace.days_elapsed));
  }
  // Without a budget the 0 is a mere placeholder, so that an empty value in the next test means
  // overflow and nothing else.
  const auto remaining =
      budget ? narrowed(Wide(budget->amount) - spent) : std::optional<std::int64_t>(0);
  if (!projected || !remaining) return std::nullopt;
  // Without a budget, budget, budgetFrom, remaining and usedPercent are null, while spent and
  // projected still carry figures.
  line["budget"] = budget ? Json(budget->amount) : Json(nullptr);
  line["budgetFrom"] = budget ? Json(budget->from_month) : Json(nullptr);
  line["spent"] = spent;
  line["remaining"] = budget ? Json(*remaining) : Json(nullptr);
  if (budget && budget->amount > 0) {
    // Rounds in whole tenths of a percent before going to floating point: 12345 of 50000 gives
    // 12345000 / 50000 = 246.9, rounded to 247, shown as 24.7. A budget of 0 takes the other
    // branch, as it cannot be a divisor.
    const Wide tenths = rounded_quotient(Wide(spent) * 1000, budget->amount);
    line["usedPercent"] = static_cast<double>(tenths) / 10.0;
  } else {
    line["usedPercent"] = nullptr;
  }
  line["projected"] = *projected;
  return line;
}

// Notes on budgets whose category no spending can reach: neither a listed category nor one the
// book's items carry ("未分類" is what the summaries call items without one). `field` names the
// entry's category in the request.
Json unknown_category_note(const std::string& category, std::string field) {
  // The suggestion may be empty; the message then asks for a category name the items carry, and
  // closestCategory is null.
  const std::optional<std::string> closest = closest_listed(category);
  std::string message = "カテゴリ「" + category +
                        "」は決まったカテゴリの一覧になく、家計簿のどのレシートにも使われていない"
                        "ため、この予算には支出が集計されません。";
  if (closest) {
    message += "「" + *closest + "」のことなら、そのカテゴリで設定してください。";
  } else {
    message += "品目に付けているカテゴリ名で設定してください。";
  }
  Json params = object_with_room(2);
  params["category"] = category;
  params["closestCategory"] = closest ? Json(*closest) : Json(nullptr);
  Json note = object_with_room(4);
  note["code"] = "unknown_budget_category";
  note["message"] = std::move(message);
  note["field"] = std::move(field);
  note["params"] = std::move(params);
  return note;
}

// The notes of the entries set now (those not already stored as they are), `field_of` naming
// each entry's category member by its position.
template <class FieldOf>
Json category_notes(const Storage& storage, const std::vector<BudgetEntry>& entries,
                    const std::vector<BudgetEntry>& before, FieldOf field_of) {
  Json notes = Json::array();
  // Filled on the first entry that needs it, then shared by the rest: a list of known categories
  // costs no query.
  std::optional<std::set<std::string>> used;
  for (std::size_t index = 0; index < entries.size(); ++index) {
    const BudgetEntry& entry = entries[index];
    if (!entry.category || is_listed_category(*entry.category) || *entry.category == "未分類") {
      continue;
    }
    // An entry found unchanged in the earlier list gets no note, so sending the same list again
    // does not repeat the warning.
    if (std::find(before.begin(), before.end(), entry) != before.end()) continue;
    if (!used) {
      const std::vector<std::string> categories = storage.distinct_categories();
      used.emplace(categories.begin(), categories.end());
    }
    if (used->contains(*entry.category)) continue;
    notes.push_back(unknown_category_note(*entry.category, field_of(index)));
  }
  return notes;
}

// The budgets answer, with "notes" when there are any.
Json with_notes(Json answer, Json notes) {
  if (!notes.empty()) answer["notes"] = std::move(notes);
  return answer;
}

Json out_of_range() {
  return error_envelope("amount_out_of_range",
                        "予算の計算が 64 ビット整数の範囲を超えるため状況を出せません");
}

}  // namespace

// Empty exactly when parse_month accepts the text; budget_status relies on this when it
// dereferences the result after a failed parse.
std::optional<std::string> month_problem(const std::string& text) {
  if (parse_month(text)) return std::nullopt;
  return "month は YYYY-MM 形式の月で指定してください（例: 2026-04）: '" + text + "'";
}

// Reads storage afresh, so after a write the answer shows what was stored and in the stored order,
// not the request.
Json budgets_answer(const Storage& storage) {
  Json list = Json::array();
  for (const BudgetEntry& entry : read_budgets(storage)) list.push_back(entry_json(entry));
  return Json{{"budgets", std::move(list)}};
}

// The whole list is checked before replace_budgets is called, so one faulty entry leaves the
// stored list untouched. An empty array passes and is handed on as an empty list.
Json replace_budgets_answer(const Storage& storage, const Json& entries) {
  if (!entries.is_array()) {
    return invalid_budget("budgets は予算の配列で指定してください: " + shown(entries),
                          std::nullopt);
  }
  std::vector<BudgetEntry> checked;
  // Maps category and start month to the position where the pair first appeared, so that a
  // duplicate's message can name it.
  std::map<std::pair<std::optional<std::string>, std::string>, std::size_t> seen;
  for (std::size_t index = 0; index < entries.size(); ++index) {
    auto entry = checked_entry(entries[index], index);
    if (auto* problem = std::get_if<std::string>(&entry)) {
      return invalid_budget(std::move(*problem), index);
    }
    BudgetEntry& good = std::get<BudgetEntry>(entry);
    // try_emplace leaves an existing pair as it is. If the entries at 0 and 2 share category and
    // month, the error carries index 2 and its text points back to entry 1 in people's counting.
    const auto [place, added] = seen.try_emplace({good.category, good.from_month}, index);
    if (!added) {
      return invalid_budget(entry_label(entries[index], index) + ": " +
                                category_label(good.category) + " の " + good.from_month +
                                " からの予算は " + std::to_string(place->second + 1) +
                                " 件目にもあります（1 つの月に 1 つまで）",
                            index);
    }
    checked.push_back(std::move(good));
  }
  // Must be read before the replacement: afterwards each new entry would be found in the stored
  // list and category_notes would stay silent.
  const std::vector<BudgetEntry> before = read_budgets(storage);
  replace_budgets(storage, checked);
  return with_notes(budgets_answer(storage),
                    category_notes(storage, checked, before, [](std::size_t index) {
                      return "budgets." + std::to_string(index) + ".category";
                    }));
}

Json set_budget_answer(const Storage& storage, const Json& entry, const Date& today) {
  // Works on a copy because the month is filled in before the check; the default then passes
  // through the same validation as a month that was sent. A value that is no object is left for
  // checked_entry to refuse.
  Json filled = entry;
  if (filled.is_object() && (!filled.contains("fromMonth") || filled["fromMonth"].is_null())) {
    filled["fromMonth"] = month_of(today);
  }
  auto checked = checked_entry(filled, std::nullopt);
  if (auto* problem = std::get_if<std::string>(&checked)) {
    return invalid_budget(std::move(*problem), std::nullopt);
  }
  // Taken before put_budget for the same reason as in replace_budgets_answer: the notes compare
  // the new entry with the earlier state.
  const std::vector<BudgetEntry> before = read_budgets(storage);
  put_budget(storage, std::get<BudgetEntry>(checked));
  return with_notes(budgets_answer(storage),
                    category_notes(storage, {std::get<BudgetEntry>(checked)}, before,
                                   [](std::size_t) { return std::string("category"); }));
}

Json budget_status(const Storage& storage, const std::optional<std::string>& month,
                   const Date& today) {
  // Even the month made from today is parsed below, so the rest of the function works on a checked
  // text.
  const std::string text = month && !month->empty() ? *month : month_of(today);
  const std::optional<Month> parsed = parse_month(text);
  if (!parsed) return error_envelope("invalid_month", *month_problem(text));

  Pace pace;
  pace.days_in_month = days_in(*parsed);
  const std::string current = month_of(today);
  // Text comparison is enough for months of this form. With today 2026-04-10, 2026-03 counts 31
  // days, 2026-04 counts 10 and 2026-05 counts 0.
  pace.days_elapsed = text < current ? pace.days_in_month : text == current ? today.day : 0;

  // The entry in effect for each category: the latest one that starts in or before the month.
  std::map<std::optional<std::string>, BudgetEntry> in_effect;
  // A later entry of the same category overwrites an earlier one, so this depends on read_budgets
  // listing each category's entries by ascending start month. With entries from 2026-01 and
  // 2026-04, March keeps the first and April takes the second.
  for (BudgetEntry& entry : read_budgets(storage)) {
    if (entry.from_month <= text) in_effect[entry.category] = std::move(entry);
  }

  // Both bounds are real dates of the month, for example 2026-02-01 and 2026-02-28.
  const std::string first = text + "-01";
  const std::string last = text + "-" + two_digits(pace.days_in_month);
  std::map<std::string, std::int64_t> spent_by_category;
  for (const Json& group : summarize_spending(storage, first, last, "category")) {
    spent_by_category[group.at("key").get<std::string>()] =
        group.at("totalWithTax").get<std::int64_t>();
  }
  const std::int64_t month_spent =
      category_reconciliation(storage, first, last).at("receiptsTotal").get<std::int64_t>();

  struct Spending {
    std::string category;
    std::int64_t spent;
  };
  std::vector<Spending> budgeted;
  std::vector<Spending> unbudgeted;
  for (const auto& [category, entry] : in_effect) {
    // The null key is the whole-month budget, which belongs to the total line below and not among
    // the categories.
    if (!category) continue;
    const auto found = spent_by_category.find(*category);
    // A budgeted category without spending still gets a line, with 0 spent.
    budgeted.push_back({*category, found == spent_by_category.end() ? 0 : found->second});
  }
  for (const auto& [category, spent] : spent_by_category) {
    if (!in_effect.contains(category)) unbudgeted.push_back({category, spent});
  }
  // Equal amounts fall back to the name; names are unique within each list, so the order does not
  // vary between calls.
  const auto by_spent = [](const Spending& a, const Spending& b) {
    return a.spent != b.spent ? a.spent > b.spent : a.category < b.category;
  };
  std::sort(budgeted.begin(), budgeted.end(), by_spent);
  std::sort(unbudgeted.begin(), unbudgeted.end(), by_spent);

  Json categories = Json::array();
  for (const Spending& spending : budgeted) {
    Json line = object_with_room(8);
    line["category"] = spending.category;
    // at() cannot fail here, since budgeted was built from the keys of in_effect.
    auto filled =
        status_line(std::move(line), &in_effect.at(spending.category), spending.spent, pace);
    // One figure beyond 64 bits turns the whole answer into an error, rather than leaving a line
    // out.
    if (!filled) return out_of_range();
    categories.push_back(std::move(*filled));
  }
  Json others = Json::array();
  for (const Spending& spending : unbudgeted) {
    others.push_back(Json{{"category", spending.category}, {"spent", spending.spent}});
  }
  // A null pointer tells status_line that no whole-month budget applies; the spending and its
  // projection are still reported.
  const auto whole = in_effect.find(std::nullopt);
  auto total = status_line(object_with_room(7), whole == in_effect.end() ? nullptr : &whole->second,
                           month_spent, pace);
  if (!total) return out_of_range();

  Json answer = object_with_room(6);
  answer["month"] = text;
  answer["daysInMonth"] = pace.days_in_month;
  answer["daysElapsed"] = pace.days_elapsed;
  answer["categories"] = std::move(categories);
  answer["unbudgeted"] = std::move(others);
  answer["total"] = std::move(*total);
  return answer;
}

}  // namespace norimo
