// The rows of 集計 in the order of the figure they show: by category that is the amount with the
// 外税 tax shared out, which can order rows otherwise than the amount before tax the server sorts by.

import type { SummaryGroup } from "../api/types";

/** What a row shows as its amount. */
export function shownAmount(group: SummaryGroup): number {
  return group.totalWithTax ?? group.total;
}

/** Largest shown amount first; equal amounts by name in code point order, as the server orders them. */
export function byShownAmount(groups: SummaryGroup[]): SummaryGroup[] {
  return [...groups].sort((a, b) => shownAmount(b) - shownAmount(a) || (a.key < b.key ? -1 : a.key > b.key ? 1 : 0));
}
