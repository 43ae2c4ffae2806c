// The 集計 screen's monthly trend: every month of the period, with the totals that
// GET /api/monthly answers for the months that have receipts and 0 for the others.

import type { MonthTotal } from "../api/itemTypes";
import type { MonthSlice } from "../lib/periods";

export interface TrendMonth {
  /** "2024-05" */
  month: string;
  total: number;
  count: number;
}

export function trendMonths(months: readonly MonthSlice[], totals: readonly MonthTotal[]): TrendMonth[] {
  const byKey = new Map(totals.map((t) => [t.key, t]));
  return months.map(({ month }) => ({
    month,
    total: byKey.get(month)?.total ?? 0,
    count: byKey.get(month)?.count ?? 0,
  }));
}
