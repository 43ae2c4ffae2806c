/*
 * Judges receipts at two points: check_tax_structure works on raw JSON and returns at the first
 * problem, while validate_receipt works on a built Receipt and gathers warnings without stopping.
 * The amount checks share one convention: an empty MaybeWide means a sum overflowed, and that
 * emptiness travels through later additions and differences until the check reports it. Dates are
 * compared as day counts. Optional members that are absent are skipped or given a neutral value,
 * so they do not count as errors.
 */
#include "norimo/model/validation.h"

#include <chrono>
#include <string_view>
#include <utility>

#include "norimo/model/json_text.h"
#include "norimo/platform/time_text.h"

namespace norimo {

namespace {

// Sums of 64-bit products need more than 64 bits; 128 bits hold any single product exactly,
// and every addition is checked so that no sum wraps silently.
__extension__ typedef __int128 Wide;
using MaybeWide = std::optional<Wide>;

// Days since 1970-01-01 (negative before), for comparing and stepping dates.
std::int64_t day_number(const Date& date) {
  // Turning dates into day counts lets month and year ends be crossed by plain integer arithmetic:
  // 1970-02-01 is 31.
  const std::chrono::year_month_day ymd{std::chrono::year{date.year},
                                        std::chrono::month{static_cast<unsigned>(date.month)},
                                        std::chrono::day{static_cast<unsigned>(date.day)}};
  return std::chrono::sys_days{ymd}.time_since_epoch().count();
}

// An empty operand gives an empty result, so a sum that overflowed once stays empty however many
// values follow. Callers therefore need to test just the final result.
MaybeWide checked_add(MaybeWide a, MaybeWide b) {
  Wide sum = 0;
  if (!a || !b || __builtin_add_overflow(*a, *b, &sum)) return std::nullopt;
  return sum;
}

// |a - b|, or nothing when it does not fit.
MaybeWide checked_distance(MaybeWide a, MaybeWide b) {
  Wide difference = 0;
  if (!a || !b || __builtin_sub_overflow(*a, *b, &difference)) return std::nullopt;
  if (difference < 0) {
    // The lowest 128-bit value has no positive counterpart, so even this negation is checked.
    if (__builtin_sub_overflow(Wide{0}, difference, &difference)) return std::nullopt;
  }
  return difference;
}

// Writes decimal digits from the lowest up, putting each in front: 120 grows as "0", "20", "120".
// The magnitude is negated in unsigned arithmetic, which is defined even for the lowest value, and
// the loop body runs once before its test so that zero yields "0".
std::string wide_text(Wide value) {
  __extension__ typedef unsigned __int128 WideUnsigned;
  const bool negative = value < 0;
  WideUnsigned magnitude = negative ? WideUnsigned{0} - static_cast<WideUnsigned>(value)
                                    : static_cast<WideUnsigned>(value);
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
    magnitude /= 10;
  } while (magnitude != 0);
  return negative ? "-" + digits : digits;
}

std::string text(std::int64_t value) {
  return std::to_string(value);
}

// The three sums overflow independently: the overall sum may be empty while one rate's sum can
// still be compared. They start at zero because an empty value already means overflow.
struct ItemSums {
  MaybeWide all = Wide{0};
  MaybeWide reduced = Wide{0};   // items with reducedTax true
  MaybeWide standard = Wide{0};  // items with reducedTax false
};

ItemSums item_sums(const std::vector<Item>& items) {
  ItemSums sums;
  for (const Item& item : items) {
    // Both factors are widened before multiplying; widening the finished product would be too late
    // to keep its high bits.
    const Wide line = static_cast<Wide>(item.price) * static_cast<Wide>(item.quantity);
    sums.all = checked_add(sums.all, line);
    if (item.reduced_tax) {
      sums.reduced = checked_add(sums.reduced, line);
    } else {
      sums.standard = checked_add(sums.standard, line);
    }
  }
  return sums;
}

// Missing tax sums to zero, not to an empty value, which the caller would report as an amount too
// large to compare.
MaybeWide tax_sum(const std::optional<std::vector<TaxBreakdown>>& tax) {
  MaybeWide sum = Wide{0};
  if (!tax) return sum;
  for (const TaxBreakdown& entry : *tax) sum = checked_add(sum, entry.amount);
  return sum;
}

// A JSON number equal to 8 or 10 (8.0 included); texts, booleans and null are no rates.
bool is_valid_rate(const Json& rate) {
  if (rate.is_number_integer()) {  // signed and unsigned
    // Unsigned values are read in their own type, since one above the signed 64-bit range would
    // change value when read as signed.
    if (rate.is_number_unsigned()) {
      const auto value = rate.get<std::uint64_t>();
      return value == 8 || value == 10;
    }
    const auto value = rate.get<std::int64_t>();
    return value == 8 || value == 10;
  }
  if (rate.is_number_float()) {
    const double value = rate.get<double>();
    return value == 8.0 || value == 10.0;
  }
  return false;
}

// Joins names and indexes alike with dots: "items", 2, "price" becomes "items.2.price". An empty
// path gives an empty string, which format_validation_error uses to drop the prefix.
std::string location_text(const std::vector<LocPart>& loc) {
  std::string out;
  for (const LocPart& part : loc) {
    if (!out.empty()) out += '.';
    if (const auto* name = std::get_if<std::string>(&part)) {
      out += *name;
    } else {
      out += std::to_string(std::get<std::int64_t>(part));
    }
  }
  return out;
}

}  // namespace

std::optional<TaxStructureProblem> check_tax_structure(const Json& raw) {
  if (!raw.is_object()) return std::nullopt;
  const auto tax_member = raw.find("tax");
  // A missing member and an explicit null are treated the same from here on.
  const Json tax = tax_member != raw.end() ? *tax_member : Json(nullptr);
  if (!tax.is_null() && !tax.is_array()) {
    return TaxStructureProblem{"invalid_patch", "tax は配列を指定してください"};
  }

  // Rates are collected first and compared afterwards, so an invalid rate anywhere wins over a
  // duplicate: rates 8, 8, 5 are reported as an invalid rate. Keeping the original JSON values
  // lets the duplicate message show them as they were given.
  Json rates = Json::array();
  if (tax.is_array()) {
    for (const Json& entry : tax) {
      if (!entry.is_object()) {
        return TaxStructureProblem{"invalid_patch", "tax の各要素はオブジェクトで指定してください"};
      }
      const auto rate_member = entry.find("rate");
      const Json rate = rate_member != entry.end() ? *rate_member : Json(nullptr);
      if (!is_valid_rate(rate)) {
        return TaxStructureProblem{
            "invalid_tax_rate",
            "tax[].rate は 8 または 10 のみ。受け取った値: " + value_notation(rate)};
      }
      rates.push_back(rate);
    }
  }

  bool seen_reduced = false;
  bool seen_standard = false;
  for (const Json& rate : rates) {
    // Every rate here has passed is_valid_rate, so whatever is not 8 is 10. Comparing as double
    // makes 8 and 8.0 duplicates of each other.
    bool& seen = rate.get<double>() == 8.0 ? seen_reduced : seen_standard;
    if (seen) {
      return TaxStructureProblem{"duplicate_tax_rate",
                                 "tax に同じ rate が重複しています: " + value_notation(rates)};
    }
    seen = true;
  }

  const auto style_member = raw.find("taxStyle");
  // Without a taxStyle the receipt counts as tax-included, so tax may be left out. A style that is
  // not a string raises no problem here.
  const Json style = style_member != raw.end() ? *style_member : Json(TAX_STYLE_NAIZEI);
  if (style.is_string() && style.get_ref<const std::string&>() == TAX_STYLE_GAIZEI &&
      (tax.is_null() || tax.empty())) {
    return TaxStructureProblem{"tax_required_for_gaizei",
                               "taxStyle='外税' のレシートには tax 配列の指定が必須です"};
  }
  return std::nullopt;
}

std::string format_validation_error(const ValidationFailure& failure) {
  if (failure.problems.empty()) return failure.summary;
  std::string out;
  for (const ValidationProblem& problem : failure.problems) {
    if (!out.empty()) out += '\n';
    out += "- ";
    const std::string location = location_text(problem.loc);
    if (!location.empty()) out += location + ": ";
    out += problem.msg;
    if (!problem.type.empty()) out += " [" + problem.type + "]";
  }
  return out;
}

Date local_today() {
  const std::string text =
      format_time(std::chrono::system_clock::now(), "%Y-%m-%d", TimeZone::Local);
  // Text that does not parse gives a default Date instead of an exception.
  return Date::parse(text).value_or(Date{});
}

void fill_day_of_week(Receipt& receipt) {
  Transaction& transaction = receipt.transaction;
  if (!transaction.day_of_week) transaction.day_of_week = compute_dow(transaction.date);
}

std::vector<std::string> validate_receipt(const Receipt& receipt) {
  // The clock is read here and the day passed on, so the other overload can judge a receipt
  // against a fixed day.
  return validate_receipt(receipt, local_today());
}

std::vector<std::string> validate_receipt(const Receipt& receipt, const Date& today) {
  std::vector<std::string> warnings;
  const ItemSums items = item_sums(receipt.items);
  const MaybeWide total = Wide{receipt.total};
  const bool gaizei = receipt.tax_style == TaxStyle::Gaizei;
  // An empty tax array counts as no tax, just like an absent one.
  const bool has_tax = receipt.tax && !receipt.tax->empty();

  if (gaizei) {
    const MaybeWide taxes = tax_sum(receipt.tax);
    const MaybeWide expected = checked_add(items.all, taxes);
    const MaybeWide difference = checked_distance(expected, total);
    if (!difference) {
      warnings.push_back("items合計 + tax合計が大きすぎて total(" + text(receipt.total) +
                         ")と照合できません");
    } else if (*difference != 0) {
      // A present difference proves that the items, tax and expected sums are present too, which
      // makes these dereferences valid. Items 1000 plus tax 100 against a total of 1080 reports a
      // gap of 20.
      warnings.push_back("items合計(" + wide_text(*items.all) + ") + tax合計(" + wide_text(*taxes) +
                         ") = " + wide_text(*expected) + " と total(" + text(receipt.total) +
                         ")が" + wide_text(*difference) + "円ズレています");
    }
  } else {
    const MaybeWide difference = checked_distance(items.all, total);
    if (!difference) {
      warnings.push_back("items合計が大きすぎて total(" + text(receipt.total) +
                         ")と照合できません");
    } else if (*difference != 0) {
      warnings.push_back("items合計(" + wide_text(*items.all) + ")とtotal(" + text(receipt.total) +
                         ")が" + wide_text(*difference) + "円ズレています");
    }
    if (has_tax) {
      warnings.emplace_back(
          "tax_ignored_for_naizei: 内税レシートで tax が指定されていますが集計には使われません");
    }
  }

  // Both amounts are compared directly, without arithmetic, so this check has no overflow case.
  if (receipt.payment.amount != receipt.total) {
    warnings.push_back("payment.amount(" + text(receipt.payment.amount) + ")とtotal(" +
                       text(receipt.total) + ")が一致しません");
  }

  if (gaizei && has_tax) {
    for (const TaxBreakdown& entry : *receipt.tax) {
      // The taxable amount is optional; an entry without one has nothing to compare with the
      // items.
      if (!entry.taxable_amount) continue;
      const bool reduced = entry.rate == TaxRate::Reduced;
      // Items are matched to the entry through their reducedTax flag, so each entry is compared
      // with the items of its own rate.
      const MaybeWide expected = reduced ? items.reduced : items.standard;
      const std::string subject = "tax[rate=" + std::to_string(to_int(entry.rate)) +
                                  "].taxableAmount(" + text(*entry.taxable_amount) +
                                  ")と items[reducedTax=" + (reduced ? "true" : "false") + "]合計";
      const MaybeWide difference = checked_distance(Wide{*entry.taxable_amount}, expected);
      if (!difference) {
        warnings.push_back(subject + "が大きすぎて照合できません");
      } else if (*difference > 1) {
        // A gap of 1 is tolerated here, unlike in the total check: a taxable amount of 999 against
        // items of 1000 passes, 998 warns with a gap of 2.
        warnings.push_back(subject + "(" + wide_text(*expected) + ")が" + wide_text(*difference) +
                           "円ズレています");
      }
    }
  }

  const Transaction& transaction = receipt.transaction;
  if (transaction.day_of_week) {
    const DayOfWeek expected = compute_dow(transaction.date);
    if (expected != *transaction.day_of_week) {
      warnings.push_back("transaction.date(" + transaction.date.iso() + ")は" +
                         std::string(to_text(expected)) + "曜日ですが dayOfWeek=" +
                         std::string(to_text(*transaction.day_of_week)) + " と矛盾します");
    }
  }

  // A misread year is the usual cause of a date far ahead; a date typed in another locale's
  // order can land centuries back. Either drops the receipt out of every month it belongs to.
  if (day_number(transaction.date) > day_number(today) + 1) {
    // One day ahead is still accepted: with today 2024-05-10, a receipt of 2024-05-11 passes and
    // 2024-05-12 warns.
    warnings.push_back("future_date: transaction.date(" + transaction.date.iso() + ")は今日(" +
                       today.iso() + ")より先の日付です。年の読み違いがないか確認してください");
  }
  if (day_number(transaction.date) < day_number(kEarliestPlausibleDate)) {
    // The limit itself passes: 1900-01-01 gives no warning, 1899-12-31 does.
    warnings.push_back("implausible_date: transaction.date(" + transaction.date.iso() + ")は" +
                       kEarliestPlausibleDate.iso() +
                       "より前の日付です。日付の読み取りや入力を確認してください");
  }
  return warnings;
}

}  // namespace norimo
