// 集計's choice (period, its dates when chosen by hand, grouping) in the page address
// (/summary?period=custom&from=…&to=…&group=category), so that coming back from a row's list with
// the back button shows the same table. Other parameters (platform) are kept.

import type { DateRange, PeriodPreset } from "../lib/periods";
import { EMPTY_ITEM_SEARCH, addressWithItemSearch } from "../items/itemQuery";
import { listPath } from "../lib/listQuery";

export interface SummaryChoice {
  preset: PeriodPreset;
  custom: DateRange;
  groupBy: string;
}

const PRESETS: PeriodPreset[] = ["thisMonth", "lastMonth", "thisYear", "custom"];
const GROUPS = ["store", "category", "payment"];
const DATE = /^\d{4}-\d{2}-\d{2}$/;
const UNCATEGORISED = "未分類";

/** The choice in `search`, each part that is missing or unknown taken from `fallback`. */
export function summaryChoiceFromAddress(search: string, fallback: SummaryChoice): SummaryChoice {
  const params = new URLSearchParams(search);
  const period = params.get("period") as PeriodPreset | null;
  const group = params.get("group");
  const from = params.get("from") ?? "";
  const to = params.get("to") ?? "";
  return {
    preset: period && PRESETS.includes(period) ? period : fallback.preset,
    custom: DATE.test(from) && DATE.test(to) ? { from, to } : fallback.custom,
    groupBy: group && GROUPS.includes(group) ? group : fallback.groupBy,
  };
}

/** `search` with the choice; the opening choice (this month by store) leaves the address bare. */
export function addressWithSummaryChoice(search: string, choice: SummaryChoice): string {
  const params = new URLSearchParams(search);
  if (choice.preset === "thisMonth" && choice.groupBy === "store") {
    for (const name of ["period", "group", "from", "to"]) params.delete(name);
    const text = params.toString();
    return text ? `?${text}` : "";
  }
  params.set("period", choice.preset);
  params.set("group", choice.groupBy);
  if (choice.preset === "custom") {
    params.set("from", choice.custom.from);
    params.set("to", choice.custom.to);
  } else {
    params.delete("from");
    params.delete("to");
  }
  return `?${params.toString()}`;
}

/**
 * Where a row of the table leads, for the period `range`: a store or payment row to the list of
 * its receipts; a category row to the item lines of that category (品目), since a receipt's total
 * mixes categories. The server names lines without a category 未分類; that row, like an empty
 * key, finds the lines without one.
 */
export function summaryRowPath(groupBy: string, key: string, range: DateRange): string {
  if (groupBy === "category") {
    const category = key === UNCATEGORISED ? "" : key;
    return `/items${addressWithItemSearch("", { ...EMPTY_ITEM_SEARCH, category, dateFrom: range.from, dateTo: range.to })}`;
  }
  return listPath({
    dateFrom: range.from,
    dateTo: range.to,
    store: groupBy === "store" ? key : "",
    payment: groupBy === "payment" ? key : "",
  });
}
