// Monthly budgets and where a month stands against them, answered alike to both front ends
// (GET/PUT /api/budgets, GET /api/budgets/status and the MCP tools budget_status and
// set_budget).
//
// An entry is {"category", "amount", "fromMonth"}: category a non-empty text (an item category
// as the summaries key it, "未分類" included) or null for the whole month; amount whole yen from
// 0 to 999 999 999 999; fromMonth "YYYY-MM" (1900 to 9999). An entry is in effect from its month
// on until the entry of the same category with the next later fromMonth.
//
// budgets_answer: {"budgets": [entries...]} in the order of read_budgets (budgets.h).
// replace_budgets_answer(storage, entries): checks every element of the JSON array `entries`
//   (members other than the three are refused; one category at most once per fromMonth) and
//   replaces the stored list with them, answering budgets_answer; or, writing nothing, the error
//   envelope {"error": {"code": "invalid_budget", "message", "index"}} naming the first faulty
//   entry by its place (index from 0) in a Japanese sentence.
// set_budget_answer(storage, entry, today): one entry added, or put in place of the entry of its
//   category and fromMonth (absent or null fromMonth: today's month); answers as replace.
//   Both add a last member "notes" when an entry set now (not stored as it was) has a category
//   that is neither listed (model/categories.h, or "未分類") nor carried by any item of the book:
//   no spending would ever count against it. Each note is {"code": "unknown_budget_category",
//   "message", "field" ("category", or "budgets.<index>.category" for replace), "params":
//   {"category", "closestCategory" (the listed one it most probably means, or null)}}. The entry
//   is stored all the same.
// budget_status(storage, month, today): the month "YYYY-MM" (absent or empty: today's month),
//   {"month", "daysInMonth", "daysElapsed", "categories": [...], "unbudgeted": [...],
//    "total": {...}}:
//   - categories: each category with a budget in effect, {"category", "budget", "budgetFrom",
//     "spent", "remaining", "usedPercent", "projected"}, by spent descending, then category;
//   - unbudgeted: {"category", "spent"} of the categories spent on without a budget, likewise;
//   - total: the whole month, the same members, budget and what follows it null without one.
//   spent of a category is the summary's tax-included category total (totalWithTax of
//   summarize_spending, 外税 tax shared out by tax_allocation.h), so it is 集計's figure; spent of
//   the whole month is the receipts' total of the month (receiptsTotal of
//   category_reconciliation), which also holds discounts and receipts without items.
//   remaining = budget - spent; usedPercent = spent / budget in percent to one decimal (null for
//   a budget of 0); projected = spent at the month's pace: spent / daysElapsed x daysInMonth for
//   today's month, spent for a past month (all days elapsed) and for a future month (none yet).
//   A malformed month answers {"error": {"code": "invalid_month", "message"}}.
// month_problem(text): the Japanese refusal of a month text, nothing when it is "YYYY-MM".
//
// today is the local date (local_today() of validation.h in the front ends).
// Errors: StorageError (and amounts beyond 64 bits as the amount_out_of_range envelope).
// Thread-safety: as Storage.
#pragma once

#include <optional>
#include <string>

#include "norimo/model/models.h"
#include "norimo/storage/storage.h"

namespace norimo {

Json budgets_answer(const Storage& storage);
Json replace_budgets_answer(const Storage& storage, const Json& entries);
Json set_budget_answer(const Storage& storage, const Json& entry, const Date& today);
Json budget_status(const Storage& storage, const std::optional<std::string>& month,
                   const Date& today);

std::optional<std::string> month_problem(const std::string& text);

}  // namespace norimo
