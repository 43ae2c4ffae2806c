// Checks shared by registration and update, so that every front end judges a receipt alike.
//
// check_tax_structure: a pre-check of a raw receipt object's `tax` and `taxStyle` members (read
//   under exactly these names), run before model validation. Yields the first problem found as
//   (code, message) with code invalid_patch, invalid_tax_rate, duplicate_tax_rate or
//   tax_required_for_gaizei, or nothing. A value that is not an object passes.
// format_validation_error: renders a validation failure as one line per problem,
//   "- <loc joined with '.'>: <msg> [<type>]", lines joined by "\n", no trailing line feed;
//   the summary text alone when the failure carries no problems.
// validate_receipt: consistency warnings (Japanese sentences) on a valid receipt, in a fixed
//   order: total, tax_ignored_for_naizei, payment, taxable amounts, weekday, then the date's
//   plausibility: "future_date: ..." for a date more than one day after `today` (the local date
//   when not given) and "implausible_date: ..." for a date before kEarliestPlausibleDate. Sums and
//   differences are exact (128-bit with overflow checks). Should a sum not fit even 128 bits
//   (only possible with absurd amounts near the 64-bit limit), the check concerned yields a
//   warning saying the amounts are too large to compare instead of a comparison.
// fill_day_of_week: gives a receipt without a weekday the weekday of its date. The weekday is
//   never read from the paper alone, and a receipt stored without one shows a gap wherever it is
//   listed or exported; registration and update fill it in before the checks (a weekday that was
//   given is kept, and the weekday check warns when it disagrees).
//
// Pure functions that never fail on any input they accept; any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "norimo/model/models.h"

namespace norimo {

struct TaxStructureProblem {
  std::string code;
  std::string message;
};

std::optional<TaxStructureProblem> check_tax_structure(const Json& raw);

std::string format_validation_error(const ValidationFailure& failure);

// Receipts dated before this are taken for misread or mistyped dates.
inline constexpr Date kEarliestPlausibleDate{1900, 1, 1};

std::vector<std::string> validate_receipt(const Receipt& receipt);
std::vector<std::string> validate_receipt(const Receipt& receipt, const Date& today);

void fill_day_of_week(Receipt& receipt);

// Today's date in local time.
Date local_today();

}  // namespace norimo
