// Date ranges for the summary and list filters, in local calendar dates.

import { isoDate, pad2 } from "./format";

export type PeriodPreset = "thisMonth" | "lastMonth" | "thisYear" | "custom";

export const PERIOD_LABELS: Record<PeriodPreset, string> = {
  thisMonth: "今月",
  lastMonth: "先月",
  thisYear: "今年",
  custom: "期間指定",
};

/** The period buttons of the filters, in their order; each fills both dates. */
export const FILTER_PRESETS: Exclude<PeriodPreset, "custom">[] = ["thisMonth", "lastMonth", "thisYear"];

export interface DateRange {
  from: string;
  to: string;
}

export function presetRange(preset: Exclude<PeriodPreset, "custom">, today: Date = new Date()): DateRange {
  const y = today.getFullYear();
  const m = today.getMonth();
  switch (preset) {
    case "thisMonth":
      return { from: isoDate(new Date(y, m, 1)), to: isoDate(new Date(y, m + 1, 0)) };
    case "lastMonth":
      return { from: isoDate(new Date(y, m - 1, 1)), to: isoDate(new Date(y, m, 0)) };
    case "thisYear":
      return { from: `${y}-01-01`, to: `${y}-12-31` };
  }
}

export interface MonthSlice {
  /** "2024-05" */
  month: string;
  from: string;
  to: string;
}

/**
 * The calendar months that a range touches, each clipped to the range; at most `limit` months
 * (the latest ones) so a very long custom range stays a handful of requests.
 */
export function monthsInRange(range: DateRange, limit = 36): MonthSlice[] {
  const start = /^(\d{4})-(\d{2})-(\d{2})$/.exec(range.from);
  const end = /^(\d{4})-(\d{2})-(\d{2})$/.exec(range.to);
  if (!start || !end || range.from > range.to) return [];
  const slices: MonthSlice[] = [];
  let y = Number(start[1]);
  let m = Number(start[2]);
  const endY = Number(end[1]);
  const endM = Number(end[2]);
  while (y < endY || (y === endY && m <= endM)) {
    const month = `${y}-${pad2(m)}`;
    const lastDay = new Date(y, m, 0).getDate();
    const from = `${month}-01` < range.from ? range.from : `${month}-01`;
    const to = `${month}-${pad2(lastDay)}` > range.to ? range.to : `${month}-${pad2(lastDay)}`;
    slices.push({ month, from, to });
    m += 1;
    if (m > 12) {
      m = 1;
      y += 1;
    }
  }
  return slices.slice(-limit);
}
